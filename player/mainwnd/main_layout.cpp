/*
 * Works out pixel rectangles for the main window's controls and panels from the view mode and
 * client size, without touching a widget or keeping state. GridPlace gives the video area, and
 * MainLayout lists it with the rest, anchored to the left, right or bottom edge. An id can occur
 * twice, the base entry first and a mode's own entry later, so the list must be applied in order
 * for the later one to win.
 */
#include "mainwnd/main_layout.h"

#include <algorithm>

// Outside live view the grid stops 150 pixels above the bottom to leave room for the playback
// rows: at 1200 x 800 it ends at y = 650, and the split buttons start at 660.
QRect GridPlace(int mode, int W, int H) {
  return mode == VIEW_LIVE ? QRect(300, 100, W - 300, H - 100) : QRect(300, 100, W - 300, H - 250);
}

// At W = 1000 a mode button is 700 / 6 = 116 wide and the row ends at x = 996; the full 168 is
// reached from W = 1308.
std::vector<ControlPlace> MainLayout(int mode, int W, int H) {
  // The six buttons of the mode row share what the window has right of the left column.
  const int M = std::clamp((W - 300) / 6, 0, kModeButtonWidth);
  std::vector<ControlPlace> places = {
      {IDC_CLOSE, {W - 25, 0, 25, 25}},
      {IDC_MAXIMIZE, {W - 50, 0, 25, 25}},
      {IDC_MINIMIZE, {W - 75, 0, 25, 25}},
      {IDC_ABOUT, {0, 0, 25, 25}},
      {IDC_DEVICE_LABEL, {0, 30, 280, 72}},
      {IDC_MODE_LIVE, {300, 30, M, 70}},
      {IDC_MODE_REMOTE, {300 + M, 30, M, 70}},
      {IDC_MODE_FILES, {300 + 2 * M, 30, M, 70}},
      {IDC_DEVICE_CONFIG, {300 + 3 * M, 30, M, 70}},
      {IDC_SETTINGS, {300 + 4 * M, 30, M, 70}},
      {IDC_MAP_VIEW, {300 + 5 * M, 30, M, 70}},
      {IDC_FILE_LIST, {20, 185, 245, H - 200}},
      {IDC_ADD_FILES, {20, 145, 80, 20}},
      {IDC_FILE_GROUP, {10, 105, 265, H - 110}},
      {PLACE_LIVE_PANEL, {0, 100, 280, H - 100}},
      {PLACE_REMOTE_PANEL, {0, 100, 280, H - 100}},
      {IDC_SPLIT4, {300, H - 140, 38, 38}},
      {IDC_SPLIT8, {340, H - 140, 38, 38}},
      {IDC_SPLIT9, {380, H - 140, 38, 38}},
      {IDC_SPLIT16, {420, H - 140, 38, 38}},
      {IDC_SPEAKER, {470, H - 130, 24, 16}},
      {IDC_AUDIO_SELECTOR, {500, H - 132, 70, 100}},
      {IDC_VOLUME, {578, H - 130, 66, 18}},
      {IDC_POSITION_LABEL, {650, H - 130, 55, 18}},
      {IDC_PROGRESS, {300, H - 100, W - 300, 18}},
      {IDC_START_LABEL, {300, H - 75, 55, 18}},
      {IDC_TOTAL_LABEL, {W - 55, H - 75, 55, 18}},
      {IDC_THUMB_LABEL, {350, H - 75, 55, 18}},
      {IDC_PLAY, {300, H - 50, 65, 43}},
      {IDC_STOP, {370, H - 50, 65, 43}},
      {IDC_PAUSE, {440, H - 50, 65, 43}},
      {IDC_CLEAR, {510, H - 50, 65, 43}},
      {IDC_FAST, {580, H - 50, 65, 43}},
      {IDC_SLOW, {650, H - 50, 65, 43}},
      {IDC_STEP, {720, H - 50, 65, 43}},
      {IDC_CAPTURE, {790, H - 50, 65, 43}},
      {IDC_BACKUP, {860, H - 50, 65, 43}},
      {IDC_STEP_BACK, {860, H - 50, 65, 43}},  // where the backup button, never shown, would be
      {PLACE_GRID, GridPlace(mode, W, H)},
      {IDC_SIZE_GRIP, {W - 16, H - 16, 16, 16}},
  };
  // Files and remote recordings: the position label carries the recording's clock time too.
  if (mode == VIEW_FILES || mode == VIEW_REMOTE) places.push_back({IDC_POSITION_LABEL, {650, H - 130, 395, 18}});
  // These entries replace the base ones above. Fast takes the rectangle of IDC_CLEAR, and capture
  // the one that fast has left.
  if (mode == VIEW_REMOTE) {
    places.push_back({IDC_TOTAL_LABEL, {W - 155, H - 75, 155, 18}});
    places.push_back({IDC_FAST, {510, H - 50, 65, 43}});
    places.push_back({IDC_CAPTURE, {580, H - 50, 65, 43}});
  }
  return places;
}
