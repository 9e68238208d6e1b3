#pragma once

// Remote playback in the grid (view mode 1): a recording of a unit played into free
// grid windows, one engine channel per recorded channel, fed by one playback
// connection of the device library; pause, seek, the progress and time labels, the
// sound of one window, and the connection's events as the main window's text. The
// remote recordings panel decides what plays (its requests come as the signals
// below); the main window hands over its commands, messages and timer ticks.
//
// Threads: GUI thread, but the two callbacks, which run on the library's receiver
// thread of each connection. m_lock guards what they read (m_connections, the ports
// and the stream information of the windows, m_reopen); it is held while a frame is
// routed into its engine channel and while the main thread changes those fields, and
// never while the main thread calls the library: a stop first marks the connection
// closing (a callback waiting for room in a full channel gives up), then removes the
// callbacks (the library waits for a running one), and only then changes the map and
// closes the engine channels. Lock order: m_lock > the engine's own locks.

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lumo/lumo_decode.h"
#include "mainwnd/widget_window.h"
#include "vanlink/vanlink.h"

class ImageButton;
class CPanel;
class CPlayProcCtrl;
class QComboBox;
class QWidget;

constexpr UINT kMsgRemoteEvent = 0x1411;     // wParam: the playback event code, lParam: its parameter
constexpr UINT kMsgRemotePosition = 0x1412;  // wParam: position in ms, lParam: the connection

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
  static constexpr int kWindows = 16;
  static constexpr int kDeviceChannels = 8;
  static constexpr int kStreamInfoBytes = 120;
  static constexpr int kBusyRetryMs = 200;  // a full engine channel is offered a frame again after this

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
  int PortOfWindow(int w) const;
  bool Paused(int w) const { return w >= 0 && w < kWindows && m_paused[w]; }
  VANLINK_HANDLE HandleOfWindow(int w) const { return w >= 0 && w < kWindows ? m_handles[w] : 0; }
  int ProgressMax() const { return m_progressMax; }
  int ShownPosition() const { return m_shownPosition; }
  int CurrentWindow() const { return m_current; }
  int AudioWindow() const { return m_audioWindow; }
  int StartSec() const { return m_startSec; }
  size_t ConnectionCount() const;

 signals:
  // Play (1007) in mode 1: the panel stops what plays and plays its selected row.
  void playRequested();
  // Stop (1008) in mode 1: the panel stops every remote playback.
  void stopRequested();
  // The selected grid window w shows a remote channel: the panel selects its rows.
  void windowSelected(int w);
  // A seek: timer 1 ignores its next two seconds.
  void seeked();

 private:
  // What a connection's callbacks reach (their user value); lives until both are removed.
  struct Connection {
    CRemotePlayback* owner;
    VANLINK_HANDLE handle = 0;
    std::string address;
    RecordFileInfo record{};
    std::map<int, int> windows;        // device channel -> grid window; under owner->m_lock
    std::atomic<bool> closing{false};  // set before the callbacks are removed
    std::mutex waitLock;               // for the busy retry's wait
    std::condition_variable closed;
  };

  static void OnPlaybackEvent(int32_t code, int32_t param, void* user);
  static void OnPlaybackData(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                             uint32_t ptsHigh, void* user);
  // Opens and starts a connection with the given channel map for the span of the
  // current start and end; its handle, 0 when the library refused it.
  VANLINK_HANDLE OpenConnection(const std::string& address, const RecordFileInfo& record,
                                const std::map<int, int>& windows);
  // Stops the connection's delivery and closes it; the map entry is gone afterwards.
  void CloseConnection(VANLINK_HANDLE handle);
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

  mutable std::mutex m_lock;  // see the top of the file
  // --- under m_lock (written by the GUI thread, read by the callbacks)
  std::map<VANLINK_HANDLE, std::unique_ptr<Connection>> m_connections;
  int32_t m_ports[kWindows];                                    // engine channel per window, -1 none
  std::array<std::array<uint8_t, kStreamInfoBytes>, kWindows> m_headers{};  // last stream information
  bool m_reopen = false;  // a seek reopens: the new stream information restarts nothing
  // --- GUI thread only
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
