#pragma once

// The routing of remote playback's frames: the playback connections of the device
// library, each feeding the engine channels of its grid windows (one per recorded
// channel), and the last stream information of each window.
//
// Threads: the GUI thread calls every member; the two callbacks run on the library's
// receiver thread of each connection. m_lock guards what they read (m_connections, the
// windows' engine channels and stream information, m_reopen); it is held while a frame
// is routed into its engine channel and while the GUI thread changes those fields, and
// never while the GUI thread calls the library: Close first marks the connection
// closing (a callback waiting for room in a full channel gives up), then removes the
// callbacks (the library waits for a running one), and only then erases it from the
// map. Lock order: m_lock > the engine's own locks.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumo/lumo_decode.h"
#include "platform/byte_order.h"
#include "platform/window.h"
#include "vanlink/vanlink.h"

constexpr UINT kMsgRemoteEvent = 0x1411;     // wParam: the playback event code, lParam: its parameter
constexpr UINT kMsgRemotePosition = 0x1412;  // wParam: position in ms, lParam: the connection

class RemoteRouting {
 public:
  static constexpr int kWindows = 16;
  static constexpr int kStreamInfoBytes = 120;
  static constexpr int kBusyRetryMs = 200;  // a full engine channel is offered a frame again after this
  using StreamInfo = std::array<uint8_t, kStreamInfoBytes>;

  // engine outlives the routing; notify receives kMsgRemoteEvent and kMsgRemotePosition.
  RemoteRouting(CLumo_Decode& engine, HWND notify);
  // Closes every connection still open.
  ~RemoteRouting();

  // Window w's frames go to engine channel port (-1: nowhere); its stream information
  // is cleared.
  void Bind(int w, int port);
  // Window w's frames go nowhere any more; the engine channel they went to, -1 none.
  int Unbind(int w);
  // The engine channel of window w, -1 for none.
  int PortOfWindow(int w) const;
  // Window w's last stream information (zeros before the first).
  StreamInfo InfoOf(int w) const;
  // While reopening for a seek, new stream information restarts nothing.
  void SetReopening(bool reopening);

  // Opens and starts a connection with the given map of device channel to window for
  // the span from startSec to endSec of the recording; its handle, 0 when the library
  // refused it.
  VANLINK_HANDLE Open(const std::string& address, const RecordFileInfo& record, const std::map<int, int>& windows,
                      int startSec, int endSec);
  // Stops the connection's delivery and closes it; it is gone from the map afterwards.
  void Close(VANLINK_HANDLE handle);
  void CloseAll();
  // What connection handle plays; false when there is no such connection.
  bool Describe(VANLINK_HANDLE handle, std::string* address, RecordFileInfo* record,
                std::map<int, int>* windows) const;
  size_t ConnectionCount() const;

 private:
  // What a connection's callbacks reach (their user value); lives until both are removed.
  struct Connection {
    RemoteRouting* owner;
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

  CLumo_Decode& m_engine;
  HWND m_notify;
  mutable std::mutex m_lock;  // see the top of the file
  // --- under m_lock (written by the GUI thread, read by the callbacks)
  std::map<VANLINK_HANDLE, std::unique_ptr<Connection>> m_connections;
  int32_t m_ports[kWindows];                      // engine channel per window, -1 none
  std::array<StreamInfo, kWindows> m_headers{};  // last stream information
  bool m_reopen = false;  // a seek reopens: the new stream information restarts nothing
};

// A 32-bit field of a stream information record at offset.
inline uint32_t StreamInfoWord(const uint8_t* bytes, size_t offset) {
  return lumo::Load32<lumo::ByteOrder::Little>(bytes + offset);
}
