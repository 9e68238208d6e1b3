#pragma once

// Local file playback in view mode 2: the playback of the files of the file list
// into the grid, pause, speed, single frames forward and back, seeking, dropping a
// row onto a window, and the mode-2 work of the progress tick (progress, sound
// choice, end-of-play check). Its parts: the file list's model (LocalFileList), the
// port records (PortTable), the play band's progress (PlaybackProgress), the sound
// choice (SoundChoice), a file's pause, speed and steps (FileTransport) and the
// list's menu (FileListMenu).
//
// Several files play at once, each in windows of its own and on its own clock (the
// engine gives each file a reader). The play band acts on the file of the selected
// window (else the file the progress bar shows): pause, speed, steps, seeking, Stop;
// Stop All (the clear button) and every stop path of the window stop them all.
//
// Files are checked when they are added and opened when they are played on a worker
// thread (worker_progress.h): a recording may need a scan to open. While that runs
// the GUI thread goes on, and the commands here wait for it (Busy()).
//
// GUI thread, except OnEngineEvent (engine threads), which writes only the records'
// atomic finished flags.

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <memory>
#include <vector>

#include "lumo/lumo_decode.h"
#include "mainwnd/file_opening.h"
#include "mainwnd/file_transport.h"
#include "mainwnd/guard_timer.h"
#include "mainwnd/local_file_list.h"
#include "mainwnd/local_playback_controls.h"
#include "mainwnd/playback_progress.h"
#include "mainwnd/port_table.h"
#include "mainwnd/recent_files.h"
#include "mainwnd/sound_choice.h"

class CPanel;
class CSettings;
class FileListMenu;
struct PanelNotify;
class QWidget;

class LocalPlayback : public QObject {
  Q_OBJECT

 public:
  static constexpr uint32_t kPlayGuardMs = 1000;  // a second press of play this soon plays nothing

  // Sets up the file list and takes the engine's callback. dialogParent owns the file
  // dialog, the progress dialogs and no message box. settings (when given) keeps the
  // folder Add Files opens in and the recent files.
  LocalPlayback(CLumo_Decode& engine, CPanel& grid, const LocalPlaybackControls& controls, QWidget* dialogParent,
                CSettings* settings = nullptr);
  // Gives the engine's callback back: no event reaches a playback that is gone.
  ~LocalPlayback() override;

  // The files named on the command line: added, and the first one played.
  void OpenFiles(const QStringList& paths);
  // The row counts as playing when a port record plays its item data.
  bool IsRowPlaying(int row) const;

  // Stop All: closes every channel shown in the grid, stops the file readers and
  // selects the first window.
  void Stop();
  // Stop: the file of the selected window, its windows freed; the others play on.
  void StopSelected();
  // Closes the channels of the file of list item item and frees its windows.
  void StopFile(int item);
  // Plays the selected rows that do not play yet beside what plays, into free windows
  // from the selected one on. With no window free, files played to their end give
  // theirs; with none of those either, a message says so.
  void PlaySelected();
  // The first free grid window is selected, for a play from there; false when none is free.
  bool SelectFirstFreeWindow();
  // These act on the selected file (SelectedFile).
  void Pause();
  void Slow();
  void Fast();
  // The next picture / the one before in every window of the file, pausing it first.
  void StepForward();
  void StepBack();
  // The user let go of the progress bar: the file jumps there.
  void Seek();
  // Moves the progress bar by delta seconds within its range and seeks there.
  void Jump(int deltaSeconds);
  // A list row let go at a screen point: played from the grid window there on (the
  // file playing there stopped first).
  void OnListDrop(int row, const QPoint& screenPoint);
  // A recording played before, added to the list when it is not there, played, and
  // taken to where it was left.
  void OpenRecent(const RecentFile& file);
  // The grid's layout changed: no window's sound is known to be on.
  void OnSplitChanged() { m_sound.Forget(); }
  // The mode-2 part of a progress tick that passed the guard; while the window is
  // being dragged only the end-of-play check runs.
  void OnTimer(bool windowDragging);
  // Another window was selected: the progress bar, labels and speed captions follow its file.
  void OnSelectionChanged();
  // The engine's callback: event 1 (end of play) marks records 0..7 finished.
  static int OnEngineEvent(int index, int event, int value1, int value2, void* user);
  // The grid's second receiver: selections.
  static void OnGridNotify(CPanel* panel, PanelNotify* notify, void* user);

  // The first grid window whose value is -1; -1 when every window is busy.
  int FirstFreeWindow() const;
  // The list item of the file the play band acts on: the selected window's, else the
  // one the progress bar shows, else the first playing; -1 when nothing plays.
  int SelectedFile() const;
  // A worker is opening or checking files.
  bool Busy() const { return m_busy; }

  LocalFileList& Files() { return m_files; }
  PortTable& Ports() { return m_ports; }
  PlaybackProgress& Progress() { return m_progress; }
  SoundChoice& Sound() { return m_sound; }
  FileListMenu& Menu() { return *m_menu; }

 signals:
  // The user jumped in the recording: the progress tick ignores its next two seconds.
  void seeked();
  // Playing changed the grid's layout to count windows (the sound list follows it).
  void gridSplit(int count);

 private:
  // Plays sources into the free windows from window first on; the first window used, or -1.
  int PlaySources(const std::vector<PlaySource>& sources, int first);
  // What PlaySources opened, into the grid and the records.
  void ShowPlayed(const std::vector<PlaySource>& sources, const std::vector<OpenedChannel>& played, bool soundOpen,
                  bool wasEmpty);
  // The row as a source to play; false for a row that cannot be played or plays already.
  bool SourceOfRow(int row, PlaySource* source) const;
  // The visible windows whose value is -1, from first on (then those before it).
  std::vector<int> FreeWindowsFrom(int first) const;
  // The grid's layout for playing, told to the window.
  void SetSplit(int count);
  // Keeps where the files of these items are, among the recent files.
  void RememberPositions(const std::vector<int>& items);
  bool EndOfPlaySeen() const;

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  LocalPlaybackControls m_controls;
  QWidget* m_dialogParent;
  CSettings* m_settings;  // the recent files; may be null
  bool m_busy = false;    // a worker is opening or checking files (the list's too)
  LocalFileList m_files;
  PortTable m_ports;
  PlaybackProgress m_progress;
  SoundChoice m_sound;
  FileTransport m_transport;
  std::unique_ptr<FileListMenu> m_menu;
  GuardTimer m_playGuard{kPlayGuardMs};  // from the last time PlaySelected began
  int m_finishCheckCount = 0;            // counts the ticks 0..6 between end-of-play checks
};
