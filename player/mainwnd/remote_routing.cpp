/*
 * Carries frames from the device library's receiver threads to the engine channels of the windows.
 * Open stores a Connection and gives the library its address, and the callbacks use it to get from
 * a device channel to a window and from there to the engine channel. Bind must come before Open,
 * or the first frames find no channel. m_lock guards the channels, the stream information and the
 * connection map, while each connection's waitLock serves only the wait for a busy channel. Close
 * frees a Connection only after its callbacks are removed.
 */
#include "mainwnd/remote_routing.h"

#include <algorithm>
#include <chrono>

namespace {

// The unit's frame types as the engine's ("00dc", "01dc", "02dc" become "00db", "00dc",
// "00wb"); 0 for every other type.
int32_t EngineFrameType(int32_t deviceType) {
  switch (deviceType) {
    case VANLINK_FRAME_VIDEO_KEY: return static_cast<int32_t>(FRAME_CODE_VIDEO_KEY);
    case VANLINK_FRAME_VIDEO: return static_cast<int32_t>(FRAME_CODE_VIDEO);
    case VANLINK_FRAME_AUDIO: return static_cast<int32_t>(FRAME_CODE_AUDIO);
    default: return 0;
  }
}

}  // namespace

RemoteRouting::RemoteRouting(CLumo_Decode& engine, HWND notify) : m_engine(engine), m_notify(notify) {
  // Filled with -1 because 0 is a valid engine channel.
  std::fill(std::begin(m_ports), std::end(m_ports), -1);
}

RemoteRouting::~RemoteRouting() { CloseAll(); }

void RemoteRouting::Bind(int w, int port) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_ports[w] = port;
  m_headers[w].fill(0);
}

int RemoteRouting::Unbind(int w) {
  int port = -1;
  std::lock_guard<std::mutex> guard(m_lock);
  // Frames are handed to the engine under this same lock. Once the swap is done no further frame
  // reaches the channel, and the caller may close it.
  std::swap(port, m_ports[w]);
  return port;
}

int RemoteRouting::PortOfWindow(int w) const {
  if (w < 0 || w >= kWindows) return -1;
  std::lock_guard<std::mutex> guard(m_lock);
  return m_ports[w];
}

RemoteRouting::StreamInfo RemoteRouting::InfoOf(int w) const {
  // Returns a copy taken under the lock, so the caller never reads a record while it is being
  // overwritten. w is not checked here and must be a valid window.
  std::lock_guard<std::mutex> guard(m_lock);
  return m_headers[w];
}

void RemoteRouting::SetReopening(bool reopening) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_reopen = reopening;
}

size_t RemoteRouting::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections.size();
}

bool RemoteRouting::Describe(VANLINK_HANDLE handle, std::string* address, RecordFileInfo* record,
                             std::map<int, int>* windows) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_connections.find(handle);
  if (found == m_connections.end()) return false;
  *address = found->second->address;
  *record = found->second->record;
  *windows = found->second->windows;
  return true;
}

void RemoteRouting::OnPlaybackEvent(int32_t code, int32_t param, void* user) {
  const auto* connection = static_cast<const Connection*>(user);
  // The connection's handle goes along, so that the event reaches its windows' titles.
  static_cast<void>(param);
  // Runs on a library thread, so the event is posted to the window instead of touching the GUI
  // here.
  PostMessage(connection->owner->m_notify, kMsgRemoteEvent, static_cast<WPARAM>(code),
              static_cast<LPARAM>(connection->handle));
}

void RemoteRouting::OnPlaybackData(int32_t channel, const void* data, int32_t length, int32_t type,
                                   uint32_t ptsLow, uint32_t ptsHigh, void* user) {
  auto* connection = static_cast<Connection*>(user);
  RemoteRouting& self = *connection->owner;
  if (!data || length <= 0) return;
  if (type == VANLINK_FRAME_PLAYBACK_INFO) {
    // The copy below takes a fixed number of bytes, so a shorter record is refused.
    if (length < kStreamInfoBytes) return;
    const auto* info = static_cast<const uint8_t*>(data);
    const int32_t headerType = StreamInfoWord(info, 56) == 3 || StreamInfoWord(info, 56) == 4 ? 3 : 2;
    std::lock_guard<std::mutex> guard(self.m_lock);
    // After a seek the first information record stays in force; a new one would replace the start
    // that the clocks count from.
    if (self.m_reopen || connection->closing) return;
    // One information record serves all windows of the connection, and each keeps its own copy.
    for (const auto& [deviceChannel, w] : connection->windows) {
      std::memcpy(self.m_headers[w].data(), info, kStreamInfoBytes);
      if (self.m_ports[w] >= 0) self.m_engine.InputData(self.m_ports[w], headerType, data, length, ptsLow, ptsHigh);
    }
    return;
  }
  const int32_t engineType = EngineFrameType(type);
  if (engineType == 0) return;
  int w = -1;
  uint64_t startPts = 0;
  // Each try looks the window and its channel up again, because the lock is released between tries
  // and the window may have been unbound meanwhile.
  for (;;) {
    int result = 0;
    {
      std::lock_guard<std::mutex> guard(self.m_lock);
      const auto found = connection->windows.find(channel);
      if (connection->closing || found == connection->windows.end()) return;
      w = found->second;
      if (self.m_ports[w] < 0) return;
      result = self.m_engine.InputData(self.m_ports[w], engineType, data, length, ptsLow, ptsHigh);
      // Read under the lock together with the channel, for the position worked out after the loop.
      startPts = uint64_t{StreamInfoWord(self.m_headers[w].data(), 28)} << 32 |
                 StreamInfoWord(self.m_headers[w].data(), 24);
    }
    if (result != 99) break;
    // The channel is full (or paused): offer the frame again later, unless the
    // connection is being stopped meanwhile.
    std::unique_lock<std::mutex> wait(connection->waitLock);
    // The wait also tests the closing flag, so a Close that came just before it ends the loop at
    // once instead of after the full delay.
    if (connection->closed.wait_for(wait, std::chrono::milliseconds(kBusyRetryMs),
                                    [connection] { return connection->closing.load(); }))
      return;
  }
  const uint64_t pts = uint64_t{ptsHigh} << 32 | ptsLow;
  // A time before the start would wrap in the unsigned subtraction. With a start of 5000000, a
  // time of 7500000 posts 2500.
  if (pts != 0 && pts >= startPts)
    PostMessage(self.m_notify, kMsgRemotePosition, static_cast<WPARAM>((pts - startPts) / 1000),
                static_cast<LPARAM>(connection->handle));
}

VANLINK_HANDLE RemoteRouting::Open(const std::string& address, const RecordFileInfo& record,
                                   const std::map<int, int>& windows, int startSec, int endSec) {
  VANLINK_HANDLE handle = 0;
  // A span of 10 to 60 seconds is asked for as 10000 to 59000 ms, and an end of 0 stays 0 instead
  // of turning negative.
  if (VANLINK_OpenPlaybackDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, &record, record.channelMask,
                                        startSec * 1000, std::max(endSec * 1000 - 1000, 0), 0,
                                        &handle) != VANLINK_OK ||
      handle == 0)
    return 0;
  auto connection = std::make_unique<Connection>();
  connection->owner = this;
  connection->handle = handle;
  connection->address = address;
  connection->record = record;
  connection->windows = windows;
  // Moving the unique_ptr into the map does not move the Connection, so this pointer stays valid
  // for the callbacks until Close erases the entry.
  Connection* user = connection.get();
  {
    // In the map before the start: the first frames route at once.
    std::lock_guard<std::mutex> guard(m_lock);
    m_connections[handle] = std::move(connection);
  }
  // Both callbacks are in place before the start, so no early event or frame is missed.
  VANLINK_SetPlaybackMsgCallBack(handle, &RemoteRouting::OnPlaybackEvent, user);
  VANLINK_SetPlaybackDataCallBack(handle, &RemoteRouting::OnPlaybackData, user);
  VANLINK_StartPlayback(handle);
  return handle;
}

void RemoteRouting::Close(VANLINK_HANDLE handle) {
  Connection* connection = nullptr;
  {
    // The lock covers the lookup only. The callbacks take it too, so holding it while the library
    // waits for them would deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_connections.find(handle);
    if (found != m_connections.end()) connection = found->second.get();
  }
  if (connection) {
    {
      // Setting the flag under waitLock means a receiver about to sleep either sees it or is
      // already waiting when the notify comes.
      std::lock_guard<std::mutex> wait(connection->waitLock);
      connection->closing = true;
    }
    connection->closed.notify_all();
  }
  // Each of these returns once no callback of the connection runs any more.
  VANLINK_PausePlayback(handle, 0);
  VANLINK_StopPlayback(handle);
  VANLINK_SetPlaybackDataCallBack(handle, nullptr, nullptr);
  VANLINK_SetPlaybackMsgCallBack(handle, nullptr, nullptr);
  VANLINK_ClosePlayback(handle);
  std::lock_guard<std::mutex> guard(m_lock);
  // Erased last, since a callback may use the Connection until both have been removed.
  m_connections.erase(handle);
}

void RemoteRouting::CloseAll() {
  // Every connection's callbacks are removed by Close (the library waits for them), so
  // nothing routes frames any more once the list is done.
  std::vector<VANLINK_HANDLE> left;
  {
    // The handles are collected first because Close takes this lock itself and erases from the map
    // being walked.
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& entry : m_connections) left.push_back(entry.first);
  }
  for (VANLINK_HANDLE handle : left) Close(handle);
}
