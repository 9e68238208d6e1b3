#pragma once

// The application object: owns the language table and the settings other windows
// read at run time, brings the device library up, runs the main window modally and
// shuts everything down when it closes. One instance per process (theApp).

#include <QApplication>
#include <QStringList>
#include <string>

#include "app/language_x.h"
#include "platform/types.h"

class CLumo_PlayerApp : public QApplication {
  Q_OBJECT

 public:
  CLumo_PlayerApp(int& argc, char** argv);
  ~CLumo_PlayerApp() override;

  // The whole program: Startup, the modal main window, Shutdown. Returns FALSE, the
  // process's exit code being 0 unless the main window could not start.
  int InitInstance();
  // The start-up steps before the main window: look and fonts, the settings of
  // "./config.ini", the language file, the device library and its login service.
  void Startup();
  // Stops the login service and uninitialises the device library.
  void Shutdown();

  // A message box on the desktop (no owner) with button texts in the language the
  // language file selects; type is a MB_* style. Returns the ID* of the button.
  int ShowMessage(const QString& text, const QString& caption, UINT type);
  // LANGUAGE_CHINESE or LANGUAGE_ENGLISH, by languageFile.
  int MessageLanguage() const;

  CLanguageX language;       // loaded during Startup
  std::string languageFile;  // "Language" of section "LanguageSet", as read
  int32_t streamType = 0;    // "Stream": 0 the first live stream, else the second
  int exitCode = 0;          // 1 when the main window could not start
  QStringList startFiles;    // recordings named on the command line, played at start
};

// The application object, from its construction to its destruction.
extern CLumo_PlayerApp* theApp;

// Text id of the language table, empty when it has none (or before the application exists).
QString AppText(int id);
