#pragma once

// The main window's controls by number, and where each one goes for a client area
// of W x H in each view mode.

#include <QRect>
#include <vector>

enum MainControl : int {
  IDC_ABOUT = 165,
  IDC_DEVICE_LABEL = 1000,
  IDC_MODE_FILES = 1001,
  IDC_MODE_LIVE = 1003,
  IDC_MODE_REMOTE = 1004,
  IDC_DEVICE_CONFIG = 1005,
  IDC_SPEAKER = 1006,
  IDC_PLAY = 1007,
  IDC_STOP = 1008,
  IDC_AUDIO_SELECTOR = 1009,
  IDC_CLEAR = 1010,
  IDC_FAST = 1011,
  IDC_PROGRESS = 1012,
  IDC_CAPTURE = 1013,
  IDC_SPLIT4 = 1014,
  IDC_SPLIT9 = 1015,
  IDC_SPLIT16 = 1016,
  IDC_BACKUP = 1017,
  IDC_SLOW = 1018,
  IDC_ADD_FILES = 1019,
  IDC_CLOSE = 1020,
  IDC_STEP = 1022,
  IDC_PAUSE = 1024,
  IDC_FILE_LIST = 1025,
  IDC_SETTINGS = 1026,
  IDC_START_LABEL = 1035,
  IDC_TOTAL_LABEL = 1036,
  IDC_POSITION_LABEL = 1037,
  IDC_THUMB_LABEL = 1038,
  IDC_MINIMIZE = 1039,
  IDC_MAXIMIZE = 1040,
  IDC_SPLIT8 = 1041,
  IDC_FILE_GROUP = 1058,
  IDC_STEP_BACK = 1059,  // single frame back (local files)
  IDC_VOLUME = 1070,     // the sound's volume, beside the sound selector
  IDC_SIZE_GRIP = 1071,  // the corner that resizes the captionless window
  IDC_MAP_VIEW = 1100,  // the Map button: the map beside the grid
  // Places that are not controls of the window itself.
  PLACE_GRID = 5000,           // the grid's root cell
  PLACE_LIVE_PANEL = -165,     // the live view panel
  PLACE_REMOTE_PANEL = -166,   // the remote recordings panel
};

enum ViewMode : int { VIEW_LIVE = 0, VIEW_REMOTE = 1, VIEW_FILES = 2 };

constexpr int kTitleStripHeight = 25;
constexpr int kModeButtonWidth = 168;  // narrower when the window is, so that all five fit
constexpr int kLeftColumnWidth = 280;

struct ControlPlace {
  int id;
  QRect rect;  // x, y, width, height in client pixels
};

// Every place of the layout for view mode `mode` and a client area of W x H, in the
// order the window applies them.
std::vector<ControlPlace> MainLayout(int mode, int width, int height);
// The grid's place alone.
QRect GridPlace(int mode, int width, int height);
