#pragma once

// What the play band shows of local playback: the progress bar's range and
// position, the total and position labels (the elapsed time, the recorder's clock at
// the picture and the speed) and the speed captions of the fast and slow buttons,
// for the file of the selected window (else the one shown last, else the first
// channel with a position). GUI thread.

#include "mainwnd/local_playback_controls.h"

class CLumo_Decode;
class CPanel;
class PortTable;

class PlaybackProgress {
 public:
  static constexpr int kDefaultRange = 3600;  // seconds, before any file plays

  PlaybackProgress(CLumo_Decode& engine, CPanel& grid, PortTable& ports, const LocalPlaybackControls& controls);

  // The bar and labels for the channel shown (ShownPort), when one is.
  void Update();
  // The fast and slow buttons name the speed of the file of list item item (none: x1).
  void ShowSpeedCaptions(int item);
  // The labels are written again on the next Update (the speed or the picture changed).
  void Invalidate() { m_shownPosition = -1; }
  // No channel shown (everything stopped); the speed captions go.
  void Reset();
  // The channel shown stopped: the next Update chooses another.
  void ForgetStoppedPort();

  // The engine channel whose progress the bar shows; -1 none.
  int CurrentPort() const { return m_currentPort; }
  int ProgressMax() const { return m_progressMax; }
  int ShownPosition() const { return m_shownPosition; }

 private:
  // The channel whose progress the bar is to show.
  int ShownPort();

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  PortTable& m_ports;
  LocalPlaybackControls m_controls;
  int m_progressMax = kDefaultRange;  // the progress bar's range in seconds
  int m_shownPosition = 0;            // last position written to the labels: seconds playing, ms paused; -1 none
  bool m_shownPaused = false;         // the label was written paused
  int m_currentPort = -1;             // engine channel whose progress is shown
};
