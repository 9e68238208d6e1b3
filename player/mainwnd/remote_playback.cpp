#include "mainwnd/remote_playback.h"

#include <QComboBox>
#include <QDateTime>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "mainwnd/file_row.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/title_strip.h"
#include "widgets/image_button.h"

namespace {

uint32_t Read32(const uint8_t* bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// The recording's start in a stream information record; invalid when it holds none.
QDateTime StartOf(const std::array<uint8_t, CRemotePlayback::kStreamInfoBytes>& info) {
  const QDate date(static_cast<int>(Read32(info.data(), 0)), static_cast<int>(Read32(info.data(), 4)),
                   static_cast<int>(Read32(info.data(), 8)));
  const QTime time(static_cast<int>(Read32(info.data(), 12)), static_cast<int>(Read32(info.data(), 16)),
                   static_cast<int>(Read32(info.data(), 20)));
  return QDateTime(date, time);
}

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

QString DateTimeText(const QDateTime& at) { return at.isValid() ? at.toString("yyyy-MM-dd HH:mm:ss") : QString(); }

// The span of a recording in seconds; one that runs past midnight ends the next day.
int32_t SpanSeconds(const RecordFileInfo& record) {
  const int64_t span = int64_t{record.endSecondOfDay} - int64_t{record.startSecondOfDay};
  return static_cast<int32_t>(span >= 0 ? span : span + 86400);
}

}  // namespace

CRemotePlayback::CRemotePlayback(CLumo_Decode& engine, CPanel& grid, QWidget& window, HWND handle,
                                 std::function<void(int)> setSplit, const RemotePlaybackControls& controls)
    : QObject(&window),
      m_engine(engine),
      m_grid(grid),
      m_window(window),
      m_handle(handle),
      m_setSplit(std::move(setSplit)),
      m_controls(controls) {
  std::fill(std::begin(m_ports), std::end(m_ports), -1);
  // The user's choice only; the window's own selections do not count.
  connect(m_controls.audioSelector, &QComboBox::activated, this, [this](int index) { m_audioRequest = index; });
}

CRemotePlayback::~CRemotePlayback() { StopAllRemote(); }

QString CRemotePlayback::EventText(int code) {
  switch (code) {
    case VANLINK_EVENT_CONNECTED: return "Video connect success";
    case VANLINK_EVENT_CONNECT_FAILED: return "Video connect failed";
    case VANLINK_EVENT_DISCONNECTED: return "Video Disconnect";
    case VANLINK_EVENT_FINISHED: return "Video Finished";
    case VANLINK_EVENT_END_FAILED: return "Video ended early";  // the unit could not send all of it
    case VANLINK_EVENT_FULL: return "Full User Error";
    case VANLINK_EVENT_USER_ERROR: return "User Error";
    case VANLINK_EVENT_KEY_REFUSED: return "Key Refused";
    default: return QString();
  }
}

int CRemotePlayback::PortOfWindow(int w) const {
  if (w < 0 || w >= kWindows) return -1;
  std::lock_guard<std::mutex> guard(m_lock);
  return m_ports[w];
}

size_t CRemotePlayback::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections.size();
}

void CRemotePlayback::OnPlaybackEvent(int32_t code, int32_t param, void* user) {
  const auto* connection = static_cast<const Connection*>(user);
  // The connection's handle goes along, so that the event reaches its windows' titles.
  static_cast<void>(param);
  PostMessage(connection->owner->m_handle, kMsgRemoteEvent, static_cast<WPARAM>(code),
              static_cast<LPARAM>(connection->handle));
}

void CRemotePlayback::OnPlaybackData(int32_t channel, const void* data, int32_t length, int32_t type,
                                     uint32_t ptsLow, uint32_t ptsHigh, void* user) {
  auto* connection = static_cast<Connection*>(user);
  CRemotePlayback& self = *connection->owner;
  if (!data || length <= 0) return;
  if (type == VANLINK_FRAME_PLAYBACK_INFO) {
    if (length < kStreamInfoBytes) return;
    const auto* info = static_cast<const uint8_t*>(data);
    const int32_t headerType = Read32(info, 56) == 3 || Read32(info, 56) == 4 ? 3 : 2;
    std::lock_guard<std::mutex> guard(self.m_lock);
    if (self.m_reopen || connection->closing) return;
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
  for (;;) {
    int result = 0;
    {
      std::lock_guard<std::mutex> guard(self.m_lock);
      const auto found = connection->windows.find(channel);
      if (connection->closing || found == connection->windows.end()) return;
      w = found->second;
      if (self.m_ports[w] < 0) return;
      result = self.m_engine.InputData(self.m_ports[w], engineType, data, length, ptsLow, ptsHigh);
      startPts = uint64_t{Read32(self.m_headers[w].data(), 28)} << 32 | Read32(self.m_headers[w].data(), 24);
    }
    if (result != 99) break;
    // The channel is full (or paused): offer the frame again later, unless the
    // connection is being stopped meanwhile.
    std::unique_lock<std::mutex> wait(connection->waitLock);
    if (connection->closed.wait_for(wait, std::chrono::milliseconds(kBusyRetryMs),
                                    [connection] { return connection->closing.load(); }))
      return;
  }
  const uint64_t pts = uint64_t{ptsHigh} << 32 | ptsLow;
  if (pts != 0 && pts >= startPts)
    PostMessage(self.m_handle, kMsgRemotePosition, static_cast<WPARAM>((pts - startPts) / 1000),
                static_cast<LPARAM>(connection->handle));
}

VANLINK_HANDLE CRemotePlayback::OpenConnection(const std::string& address, const RecordFileInfo& record,
                                               const std::map<int, int>& windows) {
  VANLINK_HANDLE handle = 0;
  if (VANLINK_OpenPlaybackDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, &record, record.channelMask,
                                        m_startSec * 1000, std::max(m_endSec * 1000 - 1000, 0), 0,
                                        &handle) != VANLINK_OK ||
      handle == 0)
    return 0;
  auto connection = std::make_unique<Connection>();
  connection->owner = this;
  connection->handle = handle;
  connection->address = address;
  connection->record = record;
  connection->windows = windows;
  Connection* user = connection.get();
  {
    // In the map before the start: the first frames route at once.
    std::lock_guard<std::mutex> guard(m_lock);
    m_connections[handle] = std::move(connection);
  }
  VANLINK_SetPlaybackMsgCallBack(handle, &CRemotePlayback::OnPlaybackEvent, user);
  VANLINK_SetPlaybackDataCallBack(handle, &CRemotePlayback::OnPlaybackData, user);
  VANLINK_StartPlayback(handle);
  return handle;
}

void CRemotePlayback::CloseConnection(VANLINK_HANDLE handle) {
  Connection* connection = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_connections.find(handle);
    if (found != m_connections.end()) connection = found->second.get();
  }
  if (connection) {
    {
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
  m_connections.erase(handle);
}

int CRemotePlayback::StartRemotePlayback(const std::string& address, int, const RecordFileInfo& record,
                                         std::array<int, kWindows>& windows) {
  windows.fill(-1);
  const uint32_t mask = record.channelMask & 0xFF;  // a unit has channels 0..7 only
  m_setSplit(mask >= 16 ? 9 : 4);
  std::map<int, int> channelWindows;
  size_t taken = 0;
  for (int c = 0; c < kDeviceChannels && (mask >> c) != 0; ++c) {
    int w = -1;
    for (int i = 0; i < std::min(m_grid.GetWindowCount(), kWindows); ++i)
      if (m_grid.GetWindowValue(i) < 0) {
        w = i;
        break;
      }
    if (w < 0) return -3;
    m_grid.SelectCell(m_grid.GetWindow(w));
    windows[taken++] = w;
    m_records[w] = record;
    const int port = m_engine.OpenChannel(m_grid.GetSurfaceHandle(w), 0);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_ports[w] = port;
      m_headers[w].fill(0);
    }
    m_paused[w] = false;
    m_channels[w] = c;
    m_states[w].clear();
    channelWindows[c] = w;
    m_grid.SetWindowValue(w, w);
    UpdateProgress(w);
    if (m_audioWindow == -1 && port >= 0) {
      m_audioWindow = m_audioRequest = w + 1;
      if (w + 1 < m_controls.audioSelector->count()) m_controls.audioSelector->setCurrentIndex(w + 1);
      m_sound[w] = true;
      m_engine.Control(port, CONTROL_SOUND, 1);
    }
    m_endSec = m_progressMax = SpanSeconds(record);
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reopen = false;
  }
  const VANLINK_HANDLE handle = OpenConnection(address, record, channelWindows);
  for (const auto& entry : channelWindows) m_handles[entry.second] = handle;
  return 0;
}

int CRemotePlayback::StopRemoteWindow(int w) {
  if (w < 0 || w >= kWindows) return 0;
  // The connection first: once its callbacks are gone no frame reaches the channel.
  if (const VANLINK_HANDLE handle = m_handles[w]) {
    CloseConnection(handle);
    for (VANLINK_HANDLE& entry : m_handles)
      if (entry == handle) entry = 0;
  }
  int port = -1;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::swap(port, m_ports[w]);
  }
  if (port >= 0) {
    m_engine.Control(port, CONTROL_PAUSE, 0);
    m_engine.CloseChannel(port);
    for (int i = 0; i < m_grid.GetWindowCount(); ++i)
      if (m_grid.GetWindowValue(i) == w) {
        m_grid.SetWindowValue(i, -1);
        break;
      }
  }
  m_paused[w] = false;
  m_sound[w] = false;
  m_startSec = m_endSec = m_shownPosition = 0;
  return 0;
}

void CRemotePlayback::StopAllRemote() {
  for (int w = 0; w < kWindows; ++w) StopRemoteWindow(w);
  for (int i = 0; i < m_grid.GetWindowCount(); ++i) m_grid.SetWindowValue(i, -1);
  // Every connection's callbacks are removed by now (the library waited for them), so
  // nothing routes frames any more: no wait is needed before the map empties.
  std::vector<VANLINK_HANDLE> left;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& entry : m_connections) left.push_back(entry.first);
  }
  for (VANLINK_HANDLE handle : left) CloseConnection(handle);
}

void CRemotePlayback::Stop() {
  emit stopRequested();
  m_controls.totalLabel->setText(QString());
  m_controls.positionLabel->setText("00:00:00");
}

void CRemotePlayback::ToggleRemotePause() {
  const int w = m_grid.SelectedValue();
  if (PortOfWindow(w) < 0) return;
  const bool pause = !m_paused[w];
  const VANLINK_HANDLE handle = m_handles[w];
  if (handle) VANLINK_PausePlayback(handle, pause ? 1 : 0);
  for (int i = 0; i < kWindows; ++i) {
    if (i != w && (handle == 0 || m_handles[i] != handle)) continue;
    if (const int port = PortOfWindow(i); port >= 0) m_engine.Control(port, CONTROL_PAUSE, pause ? 1 : 0);
    m_paused[i] = pause;
  }
}

void CRemotePlayback::OnProgressReleased() {
  m_startSec = std::clamp(m_controls.progress->value(), 0, std::max(m_endSec - 1, 0));
  SeekRemote();
}

void CRemotePlayback::SeekRemote() {
  emit seeked();
  VANLINK_HANDLE old = 0;
  for (VANLINK_HANDLE handle : m_handles)
    if (handle) {
      old = handle;
      break;
    }
  if (!old) return;
  std::string address;
  RecordFileInfo record{};
  std::map<int, int> windows;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_connections.find(old);
    if (found == m_connections.end()) return;
    address = found->second->address;
    record = found->second->record;
    windows = found->second->windows;
  }
  CloseConnection(old);
  std::fill(std::begin(m_handles), std::end(m_handles), 0);
  // The unit sends from the key frame before the new start: each channel shows the
  // picture at the start first (the bar's seconds are the channels' picture time).
  for (int w = 0; w < kWindows; ++w)
    if (const int port = PortOfWindow(w); port >= 0) m_engine.Control(port, CONTROL_POSITION, m_startSec * 1000);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reopen = true;
  }
  const VANLINK_HANDLE handle = OpenConnection(address, record, windows);
  for (const auto& entry : windows) m_handles[entry.second] = handle;
  emit seeked();
}

bool CRemotePlayback::HeaderValid(int w) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return Read32(m_headers[w].data(), 32) != 0;
}

bool CRemotePlayback::WindowHasValue(int w) const {
  return w >= 0 && w < m_grid.GetWindowCount() && m_grid.GetWindowValue(w) >= 0;
}

void CRemotePlayback::UpdateProgress(int w) {
  if (w != m_current || w < 0) return;
  const int port = PortOfWindow(w);
  const int position = port >= 0 ? std::max(m_engine.GetPlayTime(port), 0) : 0;
  m_shownPosition = position;
  CPlayProcCtrl* bar = m_controls.progress;
  if (!bar->isSliderDown()) {
    bar->setValue(position);
    bar->update();
  }
  m_controls.totalLabel->setText(
      QString("%1 / %2").arg(DurationText(position), DurationText(m_progressMax)));
  std::array<uint8_t, kStreamInfoBytes> info;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    info = m_headers[w];
  }
  const QDateTime start = StartOf(info);
  m_controls.positionLabel->setText(QString("%1 -- %2    %3")
                                        .arg(DateTimeText(start), DateTimeText(start.addSecs(m_progressMax)),
                                             DateTimeText(start.addSecs(position))));
}

void CRemotePlayback::OnTimer() {
  const int w = m_grid.SelectedValue();
  if (w >= 0 && w < kWindows) {
    if (w == m_current) {
      UpdateProgress(w);
    } else if (HeaderValid(w)) {
      m_current = w;
      m_controls.progress->setRange(0, m_progressMax);
      UpdateProgress(w);
    }
  }
  ApplySoundChoice();
  UpdateTitles();
}

void CRemotePlayback::UpdateTitles() {
  for (int i = 0; i < m_grid.GetWindowCount(); ++i) {
    const int w = m_grid.GetWindowValue(i);
    const int port = PortOfWindow(w);
    if (port < 0) continue;
    std::array<uint8_t, kStreamInfoBytes> info;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      info = m_headers[w];
    }
    const RecordFileInfo& record = m_records[w];
    const std::string path(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    QStringList parts{QString::fromStdString(WindowTitleText(FileNameOf(QString::fromStdString(path)), m_channels[w]))};
    if (!m_states[w].isEmpty()) parts << m_states[w];
    if (const QDateTime start = StartOf(info); start.isValid())
      parts << DateTimeText(start.addSecs(std::max(m_engine.GetPlayTime(port), 0)));
    m_grid.SetWindowTitle(i, parts.join(" · ").toStdString());
  }
}

void CRemotePlayback::ApplySoundChoice() {
  if (m_audioWindow == m_audioRequest) {
    if (m_audioWindow > 0 && !WindowHasValue(m_audioWindow - 1)) m_audioWindow = -1;
    return;
  }
  if (m_audioWindow > 0 && m_audioWindow <= kWindows && WindowHasValue(m_audioWindow - 1)) {
    m_sound[m_audioWindow - 1] = false;
    m_engine.Control(PortOfWindow(m_audioWindow - 1), CONTROL_SOUND, 0);
    m_audioWindow = -1;
  }
  if (m_audioRequest > 0 && m_audioRequest <= kWindows && WindowHasValue(m_audioRequest - 1)) {
    m_sound[m_audioRequest - 1] = true;
    m_engine.Control(PortOfWindow(m_audioRequest - 1), CONTROL_SOUND, 1);
    m_audioWindow = m_audioRequest;
  }
}

LRESULT CRemotePlayback::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgRemoteEvent) {
    const QString text = EventText(static_cast<int>(static_cast<int32_t>(wParam)));
    if (text.isEmpty()) return 0;
    m_window.setWindowTitle(text);
    const auto handle = static_cast<VANLINK_HANDLE>(lParam);
    for (int w = 0; w < kWindows; ++w)
      if (handle != 0 && m_handles[w] == handle) m_states[w] = text;
    UpdateTitles();
    return 0;
  }
  if (message == kMsgRemotePosition) return 0;  // the timer asks the engine instead
  // The grid's selection: the panel selects the rows playing in that window.
  const auto* notify = reinterpret_cast<const PanelNotify*>(lParam);
  if (notify && notify->code == PANEL_NOTIFY_SELECTED) {
    const int w = m_grid.SelectedValue();
    if (PortOfWindow(w) >= 0) emit windowSelected(w);
  }
  return 0;
}
