#include "app/lumo_player_app.h"

#include <QFont>
#include <QStyleFactory>

#include "app/message_box.h"
#include "app/player_config.h"
#include "mainwnd/lumo_player_dlg.h"
#include "vanlink/vanlink.h"

CLumo_PlayerApp* theApp = nullptr;

QString AppText(int id) {
  std::string text;
  if (theApp) theApp->language.GetString(id, text);
  return QString::fromStdString(text);
}

CLumo_PlayerApp::CLumo_PlayerApp(int& argc, char** argv) : QApplication(argc, argv) {
  theApp = this;
  setApplicationName("lumo_player");
  setApplicationDisplayName("Lumo Player");
  // The Chinese face the windows name falls back to an installed CJK font.
  QFont::insertSubstitutions(QString::fromUtf8("宋体"),
                             {"SimSun", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"});
}

CLumo_PlayerApp::~CLumo_PlayerApp() { theApp = nullptr; }

void CLumo_PlayerApp::Startup() {
  // The same look on every desktop.
  if (QStyle* style = QStyleFactory::create("Fusion")) setStyle(style);

  languageFile = ReadConfigText(kLanguageKey, kStartupConfigFile);
  language.Load(languageFile.c_str());
  streamType = ReadConfigInt(kStreamKey, kStartupConfigFile);

  // Neither result is examined: device operations fail one by one later instead.
  VANLINK_Initialize(-1);
  VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT);
}

void CLumo_PlayerApp::Shutdown() {
  VANLINK_StopLoginService();
  VANLINK_UnInitialize();
}

int CLumo_PlayerApp::InitInstance() {
  Startup();
  auto* mainWindow = new CLumo_PlayerDlg();
  mainWindow->startFiles = startFiles;
  if (mainWindow->DoModal() < 0) exitCode = 1;
  Shutdown();
  delete mainWindow;
  return FALSE;
}

int CLumo_PlayerApp::MessageLanguage() const { return MessageBoxLanguageOf(languageFile); }

int CLumo_PlayerApp::ShowMessage(const QString& text, const QString& caption, UINT type) {
  return RunMessageBox(nullptr, text, caption, type, MessageLanguage());
}
