#pragma once

// Local file playback in view mode 2: the file list's rows, playing the selected
// files into the grid, pause, speed, single frame, seeking, dropping a row onto a
// window, and the mode-2 work of timer 1 (progress, time labels, sound choice,
// end-of-play check). It works on the main window's fields (engine, grid,
// portRecords, audioWindow ...). GUI thread only.

#include <QPoint>
#include <QStringList>
#include <vector>

#include "platform/types.h"

class CLumo_PlayerDlg;

class CLocalPlayback {
 public:
  static constexpr int kListColumns = 6;
  static constexpr int kMaxRowsBeforeAdding = 2000;  // a file is added while the list holds at most this many rows
  static constexpr int kControlledWindows = 8;       // pause, speed, step and seek act on windows 0..7

  explicit CLocalPlayback(CLumo_PlayerDlg& window);

  // Full-row selection, the six columns and their titles, the placeholder row.
  void InitFileList();
  // Adds one row per path, in order, until the row limit; the rows they took.
  std::vector<int> AddPaths(const QStringList& paths);
  // Deletes one row, or all; an empty list gets its placeholder row again.
  void RemoveRow(int row);
  void ClearList();
  // The row counts as playing when a port record plays its item data.
  bool IsRowPlaying(int row) const;
  // The path of the file in row; empty for the placeholder.
  QString RowPath(int row) const;

  // Stops what plays and plays the selected rows from the selected window on.
  void PlaySelected();
  void Pause();
  void Slow();
  void Fast();
  void SingleFrame();
  // The user let go of the progress bar: every controlled window jumps there.
  void Seek();
  // Moves the progress bar by delta seconds within its range and seeks there.
  void Jump(int deltaSeconds);
  // A list row let go at a screen point: played in the grid window there.
  void OnListDrop(int row, const QPoint& screenPoint);
  // The mode-2 part of a timer tick that passed the guard.
  void OnTimer();

  // "hh:mm:ss" of a number of seconds, as the time labels show it.
  static QString ClockText(int seconds);

  // The engine channel window w shows, -1 when it shows none or does not exist.
  int ChannelOfWindow(int window) const;
  // The first grid window whose value is -1; -1 when every window is busy.
  int FirstFreeWindow() const;

 private:
  void AddRow(int row, int itemData, const struct FileRow& file, bool replacePlaceholder);
  void InsertPlaceholder();
  // Opens the file's channels into windows w, w+1 ... while the grid has them; the
  // window after the last one filled.
  int PlayFile(int row, int window, int count);
  // The speed step shared by slow (direction -1) and fast (+1).
  void ChangeSpeed(int direction);
  void UpdateProgress();
  void ApplySoundChoice();
  bool EndOfPlaySeen() const;

  CLumo_PlayerDlg& m_window;
  bool m_played = false;      // PlaySelected has begun once
  DWORD m_lastPlayTick = 0;   // when it last began
  int m_finishCheckCount = 0; // counts the timer ticks 0..6 between end-of-play checks
};
