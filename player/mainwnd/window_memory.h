#pragma once

// What the main window keeps from one start to the next: the grid's layout, the
// window whose sound plays, the sound's volume and the window's place and size
// (settings.h, section WindowSet). Values read back are checked: a layout other than
// 4, 8, 9 or 16 or a place smaller than the window may be are replaced by the
// defaults; a place larger than the screen or off it is fitted to the screens there
// are now (window_place.h). GUI thread.

#include <QRect>

class CSettings;

constexpr int kMinimumWindowWidth = 800, kMinimumWindowHeight = 600;

struct KeptWindow {
  int split = 4;    // 4, 8, 9 or 16 windows
  int sound = 0;    // the sound list's entry (0: none); the caller checks it against its list
  int volume = 100; // percent
  QRect place;      // a normal window's place; null: maximised
};

// The kept values, checked as above.
KeptWindow ReadKeptWindow(CSettings& settings);
// Writes them; false (said on standard error: nobody else is left to tell at
// shut-down) when the file could not be written.
bool WriteKeptWindow(CSettings& settings, const KeptWindow& kept);
// The sound's volume in percent for every channel.
void SetSoundVolume(int percent);
