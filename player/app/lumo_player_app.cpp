#include "app/lumo_player_app.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QFont>
#include <QStyleFactory>
#include <cstdio>
#include <memory>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "app/services/unit_logins.h"
#include "device/remote_recordings_panel.h"
#include "device/live_view_panel.h"
#include "app/services/jt_terminals.h"
#include "extra/backup_entry.h"
#include "extra/merge_dialog.h"
#include "extra/map_panel.h"
#include "extra/web_view.h"
#include "mainwnd/engine_library.h"
#include "mainwnd/main_window.h"
#include "vanlink/vanlink.h"

namespace {

// The web engine of the map is set up before the application object exists.
int& WithWebEnginePrepared(int& argc) {
  PrepareWebEngine();
  return argc;
}

// Units that dial in each hold a descriptor: the player takes all the system allows it,
// not the usual 1,024, and the login service stays well below that.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The units' pinned keys, beside the settings file and, like it, the user's alone.
std::string KeyStoreFile(const std::string& settingsFile) {
  const size_t slash = settingsFile.rfind('/');
  return (slash == std::string::npos ? std::string(".") : settingsFile.substr(0, slash)) + "/unit_keys";
}

}  // namespace

CLumo_PlayerApp::CLumo_PlayerApp(int& argc, char** argv)
    : QApplication(WithWebEnginePrepared(argc), argv), m_settings(CSettings::UserFile()) {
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
  LoadSettingsAndTexts();

  // Neither result is examined: device operations fail one by one later instead.
  RaiseOpenFileLimit();
  VANLINK_Initialize(-1);
  if (VANLINK_SetKeyStore(KeyStoreFile(m_settings.File()).c_str()) != VANLINK_OK)
    std::fprintf(stderr, "lumo_player: the units' keys cannot be read; every unit is new to this start\n");
  VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT);
  const LiveLogin login = m_settings.Login();
  VANLINK_SetLogin(login.user.c_str(), login.password.c_str());
  CUnitLogins(m_settings).Start();
  if (ApplyJt808Settings(m_settings) != VANLINK_OK)
    std::fprintf(stderr, "lumo_player: JT/T 808 port %d cannot be opened\n", m_settings.Int(kJt808PortKey));
}

std::string LoadUserSettingsAndTexts(CSettings& settings, CLanguageX& language) {
  settings = CSettings(CSettings::UserFile());
  if (!settings.CreateFrom(ResourceFolder() + "/config.ini"))
    std::fprintf(stderr, "lumo_player: %s; the defaults apply\n", settings.Error().c_str());
  settings.Load();
  const std::string languageFile = settings.Text(kLanguageKey);
  language.Load(ResourcePath(languageFile).c_str());
  InstallAppLanguage(&language, languageFile);
  return languageFile;
}

void CLumo_PlayerApp::LoadSettingsAndTexts() { m_languageFile = LoadUserSettingsAndTexts(m_settings, m_language); }

int CheckInstallation() {
  CSettings settings(CSettings::UserFile());
  CLanguageX language;
  LoadUserSettingsAndTexts(settings, language);
  std::printf("settings: %s\n", settings.File().c_str());
  std::printf("resources: %s\n", ResourceFolder().c_str());
  const QString title = AppText(Text::MainTitle);
  std::printf("texts: %s\n", title.isEmpty() ? "(none)" : qPrintable(title));
  CEngineLibrary library;
  CLumo_Decode* engine = library.Load(EngineFolder()) ? library.CreateEngine() : nullptr;
  if (engine) {
    engine->Release();
    std::printf("engine: %s/liblumo_decode.so\n", EngineFolder().c_str());
  } else {
    std::printf("engine: (none) %s\n", library.Error().c_str());
  }
  const std::string mapPage = ResourceFolder() + "/map/index.html";
  std::printf("map: %s\n", access(mapPage.c_str(), R_OK) == 0 ? mapPage.c_str() : "(none)");
  InstallAppLanguage(nullptr, std::string());
  return !title.isEmpty() && engine ? 0 : 1;
}

void CLumo_PlayerApp::Shutdown() {
  VANLINK_StopLoginService();
  VANLINK_UnInitialize();
}

void ConnectMapToLiveView(MapPanel& map, MainWindow& main, LiveViewPanel& live) {
  // The unit the live view chose goes on the map; a click on another unit's marker
  // makes it the live view's.
  QObject::connect(&main, &MainWindow::deviceChosen, &map, [&map, &live](const QString& id) {
    map.TrackUnit(id, live.DeviceAddress(), live.WebUrl(), live.ChannelCount());
  });
  QObject::connect(&map, &MapPanel::unitClicked, &live, [&live](const MapUnit& unit) {
    live.TakeUnit(unit.id, unit.address, unit.url, unit.channels);
  });
}

int CLumo_PlayerApp::InitInstance(const QStringList& startFiles) {
  Startup();
  auto mainWindow = std::make_unique<MainWindow>(m_settings);
  // The parts above the main window hook in once it has made its own (DoModal then
  // finds it initialised); without an engine it shuts down at once.
  int exitCode = 1;
  if (mainWindow->OnInitDialog()) {
    LiveViewPanel* live = InstallLivePanel(*mainWindow, m_settings);
    InstallRemotePanel(*mainWindow, *live);
    ConnectMapToLiveView(*InstallMapPanel(*mainWindow, m_settings), *mainWindow, *live);
    AttachBackup(*mainWindow);
    InstallMergeMenuEntry(*mainWindow);
    exitCode = mainWindow->DoModal(startFiles) < 0 ? 1 : 0;
  } else {
    mainWindow->OnDestroy();
  }
  Shutdown();
  mainWindow.reset();
  return exitCode;
}
