#pragma once

// The places of the main window's layout (a control or a panel each), and where each
// one goes for a client area of W x H in each view mode.

#include <QRect>
#include <vector>

enum MainPlace : int {
  PLACE_ABOUT,
  PLACE_DEVICE_LABEL,
  PLACE_CLOSE,
  PLACE_MINIMIZE,
  PLACE_MAXIMIZE,
  PLACE_MODE_LIVE,
  PLACE_MODE_REMOTE,
  PLACE_MODE_FILES,
  PLACE_DEVICE_CONFIG,
  PLACE_SETTINGS,
  PLACE_MAP_BUTTON,  // the Map button: the map beside the grid
  PLACE_FILE_GROUP,
  PLACE_ADD_FILES,
  PLACE_FILE_LIST,
  PLACE_SPLIT4,
  PLACE_SPLIT8,
  PLACE_SPLIT9,
  PLACE_SPLIT16,
  PLACE_SPEAKER,
  PLACE_AUDIO_SELECTOR,
  PLACE_VOLUME,     // the sound's volume, beside the sound selector
  PLACE_SIZE_GRIP,  // the corner that resizes the captionless window
  PLACE_PROGRESS,
  PLACE_START_LABEL,
  PLACE_TOTAL_LABEL,
  PLACE_POSITION_LABEL,
  PLACE_THUMB_LABEL,
  PLACE_PLAY,
  PLACE_STOP,
  PLACE_PAUSE,
  PLACE_CLEAR,
  PLACE_FAST,
  PLACE_SLOW,
  PLACE_STEP,
  PLACE_CAPTURE,
  PLACE_BACKUP,
  PLACE_STEP_BACK,  // single frame back (local files)
  // Places that are not controls of the window itself.
  PLACE_GRID,          // the grid's root cell
  PLACE_LIVE_PANEL,    // the live view panel
  PLACE_REMOTE_PANEL,  // the remote recordings panel
  kMainPlaceCount
};

enum ViewMode : int { VIEW_LIVE = 0, VIEW_REMOTE = 1, VIEW_FILES = 2 };

constexpr int kTitleStripHeight = 25;
constexpr int kModeButtonWidth = 168;  // narrower when the window is, so that all five fit
constexpr int kLeftColumnWidth = 280;

struct ControlPlace {
  MainPlace place;
  QRect rect;  // x, y, width, height in client pixels
};

// Every place of the layout for view mode `mode` and a client area of W x H, in the
// order the window applies them.
std::vector<ControlPlace> MainLayout(int mode, int width, int height);
// The grid's place alone.
QRect GridPlace(int mode, int width, int height);
