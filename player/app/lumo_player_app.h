#pragma once

// The application object: owns the settings and the language table, brings the
// device library up, runs the main window modally and shuts everything down when it
// closes. Everything below the windows (app/services/) is made here and handed to
// the windows at their construction.

#include <QApplication>
#include <QStringList>
#include <string>

#include "app/services/language_x.h"
#include "app/services/settings.h"

class LiveViewPanel;
class MainWindow;
class MapPanel;

// The user's settings (made from the shipped default on the first start) loaded into
// settings, the language file they name into language and installed as the
// program's texts; the language file's name as the settings give it.
std::string LoadUserSettingsAndTexts(CSettings& settings, CLanguageX& language);

// What a user runs to see whether the program is installed whole: the settings and
// the language file as start-up reads them, the engine loaded and created as the
// main window does, and the map page, each printed on the standard output. It makes
// no window and needs no display (a QCoreApplication serves). 0 when the texts and
// the engine were found, else 1.
int CheckInstallation();

// The map follows the live view's units, and a click on one of their markers
// chooses that unit in the live view.
void ConnectMapToLiveView(MapPanel& map, MainWindow& main, LiveViewPanel& live);

class CLumo_PlayerApp : public QApplication {
  Q_OBJECT

 public:
  CLumo_PlayerApp(int& argc, char** argv);
  ~CLumo_PlayerApp() override;

  // The whole program: Startup, the modal main window with the files named on the
  // command line, Shutdown. The process's exit code: 0, or 1 when the main window
  // could not start.
  int InitInstance(const QStringList& startFiles);
  // The start-up steps before the main window: look and fonts, the user's settings
  // (made from the shipped default on the first start), the language file, the
  // device library and its login service.
  void Startup();
  // Stops the login service and uninitialises the device library.
  void Shutdown();
  // The user's settings (made at need) and the language file they name.
  void LoadSettingsAndTexts();

  CSettings& Settings() { return m_settings; }
  const CLanguageX& Language() const { return m_language; }
  const std::string& LanguageFile() const { return m_languageFile; }

 private:
  CSettings m_settings;
  CLanguageX m_language;       // loaded during Startup
  std::string m_languageFile;  // "Language" of section "LanguageSet", as read
};
