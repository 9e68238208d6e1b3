#pragma once

// The main window's commands: its buttons and keys, the mode switches and the
// caption buttons. The play band acts on local playback in view mode 2 and on remote
// playback in mode 1; while local playback's worker opens or checks files, the
// buttons wait for it. GUI thread.

#include <QObject>

class MainWindow;

class MainCommands : public QObject {
  Q_OBJECT

 public:
  // Connects the window's buttons and keys; window outlives the commands.
  explicit MainCommands(MainWindow& window);

  // The mode buttons: the mode left stops its work first. Remote playback opens only
  // for a unit the live view has chosen.
  void ShowLive();
  void ShowFiles();
  void ShowRemote();
  void ShowAbout();

 private:
  void ConnectButtons();
  void ConnectRemoteButtons();
  void InitShortcuts();
  void OnMaximizeButton();
  // The `0` key: the selected window's picture unzoomed.
  void ResetSelectedZoom();

  MainWindow& m_window;
};
