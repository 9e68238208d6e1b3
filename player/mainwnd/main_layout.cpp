/*
 * Turns a view mode and a client size into one rectangle per place, from fixed distances to the
 * window's edges. MainLayout starts from a table common to the modes and appends further rows for
 * places that differ in a mode, so rows must be applied in order, the last one winning. GridPlace
 * gives the grid's rectangle alone, and the table takes it from there, so both agree.
 */
#include "mainwnd/main_layout.h"

#include <algorithm>

// Outside live view 150 pixels more stay free below for the play band. With H = 800 the grid is
// 700 high in live view and 550 otherwise, ending at y 650, 10 above the split buttons.
QRect GridPlace(int mode, int W, int H) {
  return mode == VIEW_LIVE ? QRect(300, 100, W - 300, H - 100) : QRect(300, 100, W - 300, H - 250);
}

// The mode buttons' width M follows the window: W = 1000 gives 700 / 6 = 116, and from W = 1308 on
// it stays at 168. Below W = 300 the clamp gives 0, not a negative width.
std::vector<ControlPlace> MainLayout(int mode, int W, int H) {
  // The six buttons of the mode row share what the window has right of the left column.
  const int M = std::clamp((W - 300) / 6, 0, kModeButtonWidth);
  std::vector<ControlPlace> places = {
      {PLACE_CLOSE, {W - 25, 0, 25, 25}},
      {PLACE_MAXIMIZE, {W - 50, 0, 25, 25}},
      {PLACE_MINIMIZE, {W - 75, 0, 25, 25}},
      {PLACE_ABOUT, {0, 0, 25, 25}},
      {PLACE_DEVICE_LABEL, {0, 30, 280, 72}},
      {PLACE_MODE_LIVE, {300, 30, M, 70}},
      {PLACE_MODE_REMOTE, {300 + M, 30, M, 70}},
      {PLACE_MODE_FILES, {300 + 2 * M, 30, M, 70}},
      {PLACE_DEVICE_CONFIG, {300 + 3 * M, 30, M, 70}},
      {PLACE_SETTINGS, {300 + 4 * M, 30, M, 70}},
      {PLACE_MAP_BUTTON, {300 + 5 * M, 30, M, 70}},
      {PLACE_FILE_LIST, {20, 185, 245, H - 200}},
      {PLACE_ADD_FILES, {20, 145, 80, 20}},
      {PLACE_FILE_GROUP, {10, 105, 265, H - 110}},
      {PLACE_LIVE_PANEL, {0, 100, 280, H - 100}},
      {PLACE_REMOTE_PANEL, {0, 100, 280, H - 100}},
      {PLACE_SPLIT4, {300, H - 140, 38, 38}},
      {PLACE_SPLIT8, {340, H - 140, 38, 38}},
      {PLACE_SPLIT9, {380, H - 140, 38, 38}},
      {PLACE_SPLIT16, {420, H - 140, 38, 38}},
      {PLACE_SPEAKER, {470, H - 130, 24, 16}},
      {PLACE_AUDIO_SELECTOR, {500, H - 132, 70, 100}},
      {PLACE_VOLUME, {578, H - 130, 66, 18}},
      {PLACE_POSITION_LABEL, {650, H - 130, 55, 18}},
      {PLACE_PROGRESS, {300, H - 100, W - 300, 18}},
      {PLACE_START_LABEL, {300, H - 75, 55, 18}},
      {PLACE_TOTAL_LABEL, {W - 55, H - 75, 55, 18}},
      {PLACE_THUMB_LABEL, {350, H - 75, 55, 18}},
      {PLACE_PLAY, {300, H - 50, 65, 43}},
      {PLACE_STOP, {370, H - 50, 65, 43}},
      {PLACE_PAUSE, {440, H - 50, 65, 43}},
      {PLACE_CLEAR, {510, H - 50, 65, 43}},
      {PLACE_FAST, {580, H - 50, 65, 43}},
      {PLACE_SLOW, {650, H - 50, 65, 43}},
      {PLACE_STEP, {720, H - 50, 65, 43}},
      {PLACE_CAPTURE, {790, H - 50, 65, 43}},
      {PLACE_BACKUP, {860, H - 50, 65, 43}},
      {PLACE_STEP_BACK, {860, H - 50, 65, 43}},  // where the backup button, never shown, would be
      {PLACE_GRID, GridPlace(mode, W, H)},
      {PLACE_SIZE_GRIP, {W - 16, H - 16, 16, 16}},
  };
  // Files and remote recordings: the position label carries the recording's clock time too.
  if (mode == VIEW_FILES || mode == VIEW_REMOTE) places.push_back({PLACE_POSITION_LABEL, {650, H - 130, 395, 18}});
  // Fast and capture close up behind pause.
  if (mode == VIEW_REMOTE) {
    places.push_back({PLACE_TOTAL_LABEL, {W - 155, H - 75, 155, 18}});
    places.push_back({PLACE_FAST, {510, H - 50, 65, 43}});
    places.push_back({PLACE_CAPTURE, {580, H - 50, 65, 43}});
  }
  return places;
}
