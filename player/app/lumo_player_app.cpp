#include "app/lumo_player_app.h"

#include <QFont>
#include <QStyleFactory>
#include <cstdio>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "mainwnd/lumo_player_dlg.h"
#include "vanlink/vanlink.h"

CLumo_PlayerApp::CLumo_PlayerApp(int& argc, char** argv)
    : QApplication(argc, argv), m_settings(CSettings::UserFile()) {
  setApplicationName("lumo_player");
  setApplicationDisplayName("Lumo Player");
  // The Chinese face the windows name falls back to an installed CJK font.
  QFont::insertSubstitutions(QString::fromUtf8("宋体"),
                             {"SimSun", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"});
}

CLumo_PlayerApp::~CLumo_PlayerApp() { InstallAppLanguage(nullptr, std::string()); }

void CLumo_PlayerApp::Startup() {
  // The same look on every desktop.
  if (QStyle* style = QStyleFactory::create("Fusion")) setStyle(style);

  m_settings = CSettings(CSettings::UserFile());
  if (!m_settings.CreateFrom(ResourceFolder() + "/config.ini"))
    std::fprintf(stderr, "lumo_player: %s; the defaults apply\n", m_settings.Error().c_str());
  m_settings.Load();
  m_languageFile = m_settings.Text(kLanguageKey);
  m_language.Load(ResourcePath(m_languageFile).c_str());
  InstallAppLanguage(&m_language, m_languageFile);

  // Neither result is examined: device operations fail one by one later instead.
  VANLINK_Initialize(-1);
  VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT);
}

void CLumo_PlayerApp::Shutdown() {
  VANLINK_StopLoginService();
  VANLINK_UnInitialize();
}

int CLumo_PlayerApp::InitInstance(const QStringList& startFiles) {
  Startup();
  int exitCode = 0;
  {
    CLumo_PlayerDlg mainWindow(m_settings);
    if (mainWindow.DoModal(startFiles) < 0) exitCode = 1;
  }
  Shutdown();
  return exitCode;
}
