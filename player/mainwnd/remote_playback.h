#pragma once

// Remote playback in the grid (view mode 1): a recording of a unit played into free
// grid windows, one engine channel per recorded channel, fed by one playback
// connection of the device library; pause, seek, the progress and time labels, the
// sound of one window, and the connection's events as the main window's text. The
// remote recordings panel decides what plays (its requests come as the signals
// below); the main window hands over its commands, messages and timer ticks.
//
// Threads: GUI thread; the frames go from the library's receiver threads to the
// engine through RemoteRouting, which keeps the connections and their lock.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "lumo/lumo_decode.h"
#include "mainwnd/remote_routing.h"
#include "mainwnd/widget_window.h"
#include "vanlink/vanlink.h"

class ImageButton;
class CPanel;
class CPlayProcCtrl;
class QComboBox;
class QWidget;


// The controls of the main window that remote playback works with.
struct RemotePlaybackControls {
  CPlayProcCtrl* progress;
  QComboBox* audioSelector;
  ImageButton* totalLabel;
  ImageButton* positionLabel;
};

class CRemotePlayback : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWindows = RemoteRouting::kWindows;
  static constexpr int kDeviceChannels = 8;

  // window is the main window (its text shows the events, messages are posted to
  // handle); setSplit lays the grid out for a window count. All outlive this object.
  CRemotePlayback(CLumo_Decode& engine, CPanel& grid, QWidget& window, HWND handle,
                  std::function<void(int)> setSplit, const RemotePlaybackControls& controls);
  // Stops every remote playback.
  ~CRemotePlayback() override;

  // Plays record of the unit at address into free windows (their numbers into
  // windows, at most eight; the rest stay -1): 0, or -3 when a channel found no free
  // window (no connection is opened then).
  int StartRemotePlayback(const std::string& address, int reserved, const RecordFileInfo& record,
                          std::array<int, kWindows>& windows);
  // Closes window w's engine channel and the connection feeding it. 0.
  int StopRemoteWindow(int w);
  // Every window and connection stopped; every grid window free.
  void StopAllRemote();
  // Pause or resume the connection of the selected window, with all its windows.
  void ToggleRemotePause();
  // The progress bar was let go: the playback reopened at its position.
  void OnProgressReleased();
  void SeekRemote();
  // The play and stop buttons: the panel acts (signals below); stop also clears the labels.
  void Play() { emit playRequested(); }
  void Stop();
  // The mode-1 part of a timer tick that passed the guard.
  void OnTimer();
  // kMsgRemoteEvent, kMsgRemotePosition and the grid's notifications. 0.
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // The main window's text for a playback event code; empty for a code without one.
  static QString EventText(int code);

  // The engine channel of window w, -1 for none.
  int PortOfWindow(int w) const { return m_routing.PortOfWindow(w); }
  bool Paused(int w) const { return w >= 0 && w < kWindows && m_paused[w]; }
  VANLINK_HANDLE HandleOfWindow(int w) const { return w >= 0 && w < kWindows ? m_handles[w] : 0; }
  int ProgressMax() const { return m_progressMax; }
  int ShownPosition() const { return m_shownPosition; }
  int CurrentWindow() const { return m_current; }
  int AudioWindow() const { return m_audioWindow; }
  int StartSec() const { return m_startSec; }
  size_t ConnectionCount() const { return m_routing.ConnectionCount(); }

 signals:
  // Play (1007) in mode 1: the panel stops what plays and plays its selected row.
  void playRequested();
  // Stop (1008) in mode 1: the panel stops every remote playback.
  void stopRequested();
  // The selected grid window w shows a remote channel: the panel selects its rows.
  void windowSelected(int w);
  // A seek: the progress tick ignores its next two seconds.
  void seeked();

 private:
  bool HeaderValid(int w) const;
  void UpdateProgress(int w);
  // Every remote window's title strip: its recording and channel, its connection's
  // state and the clock time of its picture.
  void UpdateTitles();
  void ApplySoundChoice();
  bool WindowHasValue(int w) const;

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  QWidget& m_window;
  HWND m_handle;
  std::function<void(int)> m_setSplit;
  RemotePlaybackControls m_controls;

  RemoteRouting m_routing;
  VANLINK_HANDLE m_handles[kWindows] = {};
  RecordFileInfo m_records[kWindows]{};
  int m_channels[kWindows] = {};   // the device channel each window shows
  QString m_states[kWindows];      // its connection's last event, in words
  bool m_paused[kWindows] = {};
  bool m_sound[kWindows] = {};
  int32_t m_current = -1;      // window whose progress is shown
  int32_t m_audioWindow = -1;  // window (from 1) whose sound is on
  int32_t m_audioRequest = -1; // the sound list's choice
  int32_t m_startSec = 0, m_endSec = 0;  // the span asked for, s from the recording's start
  int32_t m_progressMax = 0;
  int32_t m_shownPosition = 0;
};
