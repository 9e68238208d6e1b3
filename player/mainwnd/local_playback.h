#pragma once

// Local file playback in view mode 2: the file list and its rows, the port records
// of the engine channels it opens, playing the selected files into the grid, pause,
// speed, single frames forward and back, seeking, dropping a row onto a window, the
// list's context menu, and the mode-2 work of timer 1 (progress, time labels with the
// recording's clock time, sound choice, end-of-play check).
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
#include <vector>

#include "lumo/lumo_decode.h"
#include "mainwnd/port_record.h"
#include "mainwnd/recent_files.h"

class ImageButton;
class ReportList;
class CPanel;
class CSettings;
struct PanelNotify;
class CPlayProcCtrl;
class QComboBox;
class QMenu;
class QTreeWidgetItem;
class QWidget;

// The controls of the main window that local playback works with.
struct LocalPlaybackControls {
  ReportList* fileList;
  CPlayProcCtrl* progress;
  QComboBox* audioSelector;
  ImageButton* fastButton;
  ImageButton* slowButton;
  ImageButton* totalLabel;
  ImageButton* positionLabel;
  ImageButton* thumbLabel;
};

class CLocalPlayback : public QObject {
  Q_OBJECT

 public:
  static constexpr int kListColumns = 7;
  static constexpr int kMaxRowsBeforeAdding = 2000;  // a file is added while the list holds at most this many rows
  static constexpr int kControlledWindows = 8;       // the end-of-play event marks records 0..7
  static constexpr int kSpeedSteps = 5;              // the speed steps go from x1/32 to x32

  // The commands of the file list's context menu (the action's data).
  enum ListCommand : int {
    ID_LIST_ADD_FILES = 32770,
    ID_LIST_PLAY = 32771,
    ID_LIST_STOP = 32772,
    ID_LIST_CAPTURE_ALL = 32773,
    ID_LIST_CLEAR = 32774,
    ID_LIST_REMOVE = 32779,
    ID_LIST_RECENT_MENU = 32780,  // the menu of the recent files
    ID_LIST_RECENT = 32781,       // its first entry; the next ones follow
  };

  // Sets up the file list (columns, placeholder row) and takes the engine's callback.
  // dialogParent owns the file dialog, the progress dialogs and no message box.
  // settings (when given) keeps the folder Add Files opens in.
  CLocalPlayback(CLumo_Decode& engine, CPanel& grid, const LocalPlaybackControls& controls, QWidget* dialogParent,
                 CSettings* settings = nullptr);
  // Gives the engine's callback back: no event reaches a playback that is gone.
  ~CLocalPlayback() override;

  // The file dialog (recordings or all files, in the folder last used), then the
  // chosen files into the list.
  void AddFiles();
  // Checks each path (on a worker) and adds a row per file, in order, until the row
  // limit; the files that cannot be played are named in one message with the reason,
  // and only those of a type the player does not play are listed (grey, not
  // playable). The rows added.
  std::vector<int> AddPaths(const QStringList& paths);
  // The files named on the command line: added, and the first one played.
  void OpenFiles(const QStringList& paths);
  // Deletes one row, or all; an empty list gets its placeholder row again.
  void RemoveRow(int row);
  void ClearList();
  // The full path of a row's file; empty for the placeholder or no such row.
  QString PathOfRow(int row) const;
  // The row counts as playing when a port record plays its item data.
  bool IsRowPlaying(int row) const;

  // Stop All: closes every channel shown in the grid, stops the file readers and
  // selects the first window.
  void Stop();
  // Stop: the file of the selected window, its windows freed; the others play on.
  void StopSelected();
  // Plays the selected rows that do not play yet beside what plays, into free windows
  // from the selected one on. With no window free, files played to their end give
  // theirs; with none of those either, a message says so.
  void PlaySelected();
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
  // A command of the list's context menu, on the row it was opened on.
  void OnListCommand(int command);
  // A recording played before, added to the list when it is not there, played, and
  // taken to where it was left.
  void OpenRecent(const RecentFile& file);
  // The grid's layout changed: no window's sound is known to be on.
  void OnSplitChanged() { m_audioWindow = -1; }
  // The mode-2 part of a timer tick that passed the guard; while the window is being
  // dragged only the end-of-play check runs.
  void OnTimer(bool windowDragging);
  // Another window was selected: the progress bar, labels and speed captions follow its file.
  void OnSelectionChanged();
  // The engine's callback: event 1 (end of play) marks records 0..7 finished.
  static int OnEngineEvent(int index, int event, int value1, int value2, void* user);
  // The grid's second receiver: selections.
  static void OnGridNotify(CPanel* panel, PanelNotify* notify, void* user);

  // The engine channel window w shows, -1 when it shows none or does not exist.
  int ChannelOfWindow(int window) const;
  // The first grid window whose value is -1; -1 when every window is busy.
  int FirstFreeWindow() const;
  // The list item of the file the play band acts on: the selected window's, else the
  // one the progress bar shows, else the first playing; -1 when nothing plays.
  int SelectedFile() const;
  // The engine channels playing the file of list item item, in the order opened.
  std::vector<int> PortsOfFile(int item) const;
  // The file was played to its end: not paused, at its last second, still for a while.
  bool PlayedToEnd(int item) const;
  // A worker is opening or checking files.
  bool Busy() const { return m_busy; }

  PortRecord& Record(int port) { return m_records[port]; }
  int CurrentPort() const { return m_currentPort; }
  int ProgressMax() const { return m_progressMax; }
  int ShownPosition() const { return m_shownPosition; }
  int AudioWindow() const { return m_audioWindow; }
  int AudioRequest() const { return m_audioRequest; }
  // The sound list's choice kept from the last run (0: none, n: window n); the first
  // file played then sounds from that window, not from the first one it fills.
  void SetSoundChoice(int index) { m_audioRequest = index; }

 signals:
  // The user jumped in the recording: timer 1 ignores its next two seconds.
  void seeked();
  // Playing changed the grid's layout to count windows (the sound list follows it).
  void gridSplit(int count);
  // "Capture" of the list's menu: every window's picture is to be saved.
  void captureAllRequested();
  // The list's context menu is about to show for row, with the standard entries in
  // it: a receiver may add entries of its own.
  void contextMenuAboutToShow(QMenu* menu, int row);

 private:
  struct PlayedChannel;
  struct Source;
  void InitFileList();
  // Plays sources into the free windows from window first on; the first window used, or -1.
  int PlaySources(const std::vector<Source>& sources, int first);
  // The row as a source to play; false for a row that cannot be played or plays already.
  bool SourceOfRow(int row, Source* source) const;
  // The visible windows whose value is -1, from first on (then those before it).
  std::vector<int> FreeWindowsFrom(int first) const;
  // The grid's layout for playing, told to the window.
  void SetSplit(int count);
  // Closes the channels of one file and frees its windows.
  void StopFile(int item);
  // Keeps where the files of these items are, among the recent files.
  void RememberPositions(const std::vector<int>& items);
  bool IsPlayingPort(int port) const;
  bool AnythingPlays() const;
  // The channel whose progress the bar shows.
  int ShownPort() const;
  void ShowSpeedCaptions(int item);
  // The file's channels pause (when playing), then step.
  void Step(int direction);
  // Every playing channel's position, and when it last moved.
  void NotePositions();
  void AddRow(int row, int itemData, const struct FileRow& file, int channels, bool replacePlaceholder);
  // The folder Add Files opens in next, kept in the settings.
  void RememberAddFolder(const QString& folder);
  void MarkUnplayable(QTreeWidgetItem* item, const QString& reason);
  void InsertPlaceholder();
  void OnDoubleClick(QTreeWidgetItem* item);
  void OnContextMenu(const QPoint& at);
  // The speed step shared by slow (direction -1) and fast (+1).
  void ChangeSpeed(int direction);
  // Sends the port's speed to its engine channel, and to its file's reader when toReader.
  void SendSpeed(int port, bool toReader);
  // A file that plays goes back to normal speed, playing; false when item plays nothing.
  bool ResumeAtNormalSpeed(int item);
  void UpdateProgress();
  void ApplySoundChoice();
  bool EndOfPlaySeen() const;
  // Shows what could not be played, one line per file.
  void TellNotPlayable(const QStringList& lines) const;

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  LocalPlaybackControls m_controls;
  QWidget* m_dialogParent;
  PortRecord m_records[kPortRecordCount];
  int32_t m_progressMax = 3600;  // the progress bar's range in seconds
  int32_t m_shownPosition = 0;   // last position written to the labels: seconds playing, ms paused; -1 none
  bool m_shownPaused = false;    // the label was written paused
  int32_t m_currentPort = -1;    // engine channel whose progress is shown
  int32_t m_audioWindow = -1;    // window (1-based) whose sound is on, -1 none
  int32_t m_audioRequest = -1;   // the one chosen in the sound list
  bool m_busy = false;           // a worker is opening or checking files
  bool m_played = false;         // PlaySelected has begun once
  DWORD m_lastPlayTick = 0;      // when it last began
  int m_finishCheckCount = 0;    // counts the timer ticks 0..6 between end-of-play checks
  int m_menuRow = -1;            // the row the context menu was opened on
  QString m_addFolder;           // where the file dialog opens: the folder last used
  CSettings* m_settings;         // keeps m_addFolder across starts; may be null
};
