#pragma once

// The parts of the main window that play in its view modes, made once the engine is
// loaded: local playback (mode 2), remote playback (mode 1) and the capture commands,
// which find the engine channel and the source behind a window's value by the mode
// (local files keep the engine channel itself, remote playback its own port, the
// live view a slot its panel looks up). GUI thread.

#include <memory>

#include "mainwnd/capture_commands.h"

class CLumo_Decode;
class MainWindow;
class MainControls;
class CPanel;
class CRemotePlayback;
class CSettings;
class LocalPlayback;
struct PlayerFolders;

class ModeParts {
 public:
  // window, engine, grid, controls, settings and folders outlive the parts; the parts
  // tell window of their seeks and layouts.
  ModeParts(MainWindow& window, CLumo_Decode& engine, CPanel& grid, MainControls& controls,
            CSettings& settings, const PlayerFolders& folders);
  // Capture first, then remote and local playback: nothing is left using the engine.
  ~ModeParts();

  LocalPlayback& Playback() { return *m_playback; }
  CCaptureCommands& Capture() { return *m_capture; }
  CRemotePlayback& Remote() { return *m_remote; }

 private:
  MainWindow& m_window;
  std::unique_ptr<LocalPlayback> m_playback;
  std::unique_ptr<CRemotePlayback> m_remote;
  std::unique_ptr<CCaptureCommands> m_capture;
};
