/*
 * Plays a unit's recording into grid windows: each window gets an engine channel bound in
 * RemoteRouting, then one connection is opened that feeds them all. The per-window arrays are
 * indexed by the number that is also stored as the grid window's value, while the span, the
 * position and the bar's maximum are shared by all windows. Stopping takes the connection down
 * before the channels, and a seek replaces the connection but keeps the channels. Timer ticks
 * refresh the labels, titles and sound choice, and posted messages bring in the connection's
 * events.
 */
#include "mainwnd/remote_playback.h"

#include <QComboBox>
#include <QDateTime>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "mainwnd/file_row.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/title_strip.h"
#include "widgets/image_button.h"

namespace {

// The recording's start in a stream information record; invalid when it holds none.
QDateTime StartOf(const RemoteRouting::StreamInfo& info) {
  const QDate date(static_cast<int>(StreamInfoWord(info.data(), 0)), static_cast<int>(StreamInfoWord(info.data(), 4)),
                   static_cast<int>(StreamInfoWord(info.data(), 8)));
  const QTime time(static_cast<int>(StreamInfoWord(info.data(), 12)), static_cast<int>(StreamInfoWord(info.data(), 16)),
                   static_cast<int>(StreamInfoWord(info.data(), 20)));
  return QDateTime(date, time);
}

QString DateTimeText(const QDateTime& at) { return at.isValid() ? at.toString("yyyy-MM-dd HH:mm:ss") : QString(); }

// The span of a recording in seconds; one that runs past midnight ends the next day.
int32_t SpanSeconds(const RecordFileInfo& record) {
  // From 23:50:00 (85800) to 00:10:00 (600) the difference is -85200, and adding a day gives 1200
  // seconds.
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
      m_controls(controls),
      m_routing(engine, handle) {
  // The user's choice only; the window's own selections do not count.
  connect(m_controls.audioSelector, &QComboBox::activated, this, [this](int index) { m_audioRequest = index; });
}

// Runs while m_routing still exists, so the channels can be unbound and closed through it.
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

int CRemotePlayback::StartRemotePlayback(const std::string& address, int, const RecordFileInfo& record,
                                         std::array<int, kWindows>& windows) {
  windows.fill(-1);
  const uint32_t mask = record.channelMask & 0xFF;  // a unit has channels 0..7 only
  // The loop below takes a window for each channel number up to the highest in the mask. A mask of
  // 16 or more reaches channel 4, which needs at least five windows.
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
    // Windows taken before this point keep their engine channel and stay listed in windows, so the
    // caller can stop each by its number.
    if (w < 0) return -3;
    m_grid.SelectCell(m_grid.GetWindow(w));
    windows[taken++] = w;
    m_records[w] = record;
    const int port = m_engine.OpenChannel(m_grid.GetSurfaceHandle(w), 0);
    // Bound before the connection opens, so the first frames already find their channel. Binding
    // also clears the stream information of the window's previous recording.
    m_routing.Bind(w, port);
    m_paused[w] = false;
    m_channels[w] = c;
    m_states[w].clear();
    channelWindows[c] = w;
    // The value marks the grid window as taken and leads from the grid back to this class's
    // arrays.
    m_grid.SetWindowValue(w, w);
    UpdateProgress(w);
    // The first channel opened gets the sound when no window has it. Setting the request to the
    // same number leaves ApplySoundChoice nothing to switch. Both count windows from 1, so window
    // 0 is stored as 1.
    if (m_audioWindow == -1 && port >= 0) {
      m_audioWindow = m_audioRequest = w + 1;
      if (w + 1 < m_controls.audioSelector->count()) m_controls.audioSelector->setCurrentIndex(w + 1);
      m_sound[w] = true;
      m_engine.Control(port, CONTROL_SOUND, 1);
    }
    m_endSec = m_progressMax = SpanSeconds(record);
  }
  // Lets the unit's information record through, which supplies the start time for the clock
  // labels.
  m_routing.SetReopening(false);
  // StopRemoteWindow puts m_startSec back to 0, so a start after a stop plays from the beginning
  // of the recording.
  const VANLINK_HANDLE handle = m_routing.Open(address, record, channelWindows, m_startSec, m_endSec);
  // All windows of the recording share one handle, and 0 after a failed open reads as no
  // connection.
  for (const auto& entry : channelWindows) m_handles[entry.second] = handle;
  return 0;
}

int CRemotePlayback::StopRemoteWindow(int w) {
  if (w < 0 || w >= kWindows) return 0;
  // The connection first: once its callbacks are gone no frame reaches the channel.
  if (const VANLINK_HANDLE handle = m_handles[w]) {
    m_routing.Close(handle);
    // Sibling windows hold the same handle. Clearing every copy keeps their own stop from closing
    // it a second time; their engine channels stay open until then.
    for (VANLINK_HANDLE& entry : m_handles)
      if (entry == handle) entry = 0;
  }
  // Unbinding comes before CloseChannel, so routing no longer knows the channel number when the
  // engine gives it up.
  if (const int port = m_routing.Unbind(w); port >= 0) {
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
  // The span is shared, so stopping any one window resets it for all.
  m_startSec = m_endSec = m_shownPosition = 0;
  return 0;
}

void CRemotePlayback::StopAllRemote() {
  for (int w = 0; w < kWindows; ++w) StopRemoteWindow(w);
  // StopRemoteWindow frees a grid window only when it had an engine channel. This also frees one
  // whose channel did not open.
  for (int i = 0; i < m_grid.GetWindowCount(); ++i) m_grid.SetWindowValue(i, -1);
  m_routing.CloseAll();
}

void CRemotePlayback::Stop() {
  emit stopRequested();
  m_controls.totalLabel->setText(QString());
  m_controls.positionLabel->setText("00:00:00");
}

void CRemotePlayback::ToggleRemotePause() {
  const int w = m_grid.SelectedValue();
  if (PortOfWindow(w) < 0) return;
  // The new state comes from the selected window and is set on the others rather than toggled, so
  // windows of one connection cannot drift apart.
  const bool pause = !m_paused[w];
  const VANLINK_HANDLE handle = m_handles[w];
  if (handle) VANLINK_PausePlayback(handle, pause ? 1 : 0);
  for (int i = 0; i < kWindows; ++i) {
    // Without a connection only the selected window changes; comparing handles of 0 would
    // otherwise match every idle window.
    if (i != w && (handle == 0 || m_handles[i] != handle)) continue;
    if (const int port = PortOfWindow(i); port >= 0) m_engine.Control(port, CONTROL_PAUSE, pause ? 1 : 0);
    m_paused[i] = pause;
  }
}

void CRemotePlayback::OnProgressReleased() {
  // The last second that can be sought is one before the end: with an end of 1200, letting go at
  // 1200 gives 1199. An empty span gives 0.
  m_startSec = std::clamp(m_controls.progress->value(), 0, std::max(m_endSec - 1, 0));
  SeekRemote();
}

// Seeks by closing the connection and opening a new one from m_startSec, with the engine channels
// and their bindings left in place.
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
  // Copied out before Close, which erases the connection together with its address, record and
  // window map.
  if (!m_routing.Describe(old, &address, &record, &windows)) return;
  m_routing.Close(old);
  std::fill(std::begin(m_handles), std::end(m_handles), 0);
  // The unit sends from the key frame before the new start: each channel shows the
  // picture at the start first (the bar's seconds are the channels' picture time).
  for (int w = 0; w < kWindows; ++w)
    if (const int port = PortOfWindow(w); port >= 0) m_engine.Control(port, CONTROL_POSITION, m_startSec * 1000);
  // The new connection's information record is dropped from here on. The windows keep the one from
  // the first open, so the clock labels still count from the recording's start.
  m_routing.SetReopening(true);
  const VANLINK_HANDLE handle = m_routing.Open(address, record, windows, m_startSec, m_endSec);
  for (const auto& entry : windows) m_handles[entry.second] = handle;
  // Sent again once the new connection is open, because the first signal came before the close and
  // reopen.
  emit seeked();
}

// Bind zeroes the record, so this stays false until the unit's information has arrived.
bool CRemotePlayback::HeaderValid(int w) const { return StreamInfoWord(m_routing.InfoOf(w).data(), 32) != 0; }

bool CRemotePlayback::WindowHasValue(int w) const {
  return w >= 0 && w < m_grid.GetWindowCount() && m_grid.GetWindowValue(w) >= 0;
}

void CRemotePlayback::UpdateProgress(int w) {
  // The bar and labels belong to one window; calls for any other change nothing.
  if (w != m_current || w < 0) return;
  const int port = PortOfWindow(w);
  const int position = port >= 0 ? std::max(m_engine.GetPlayTime(port), 0) : 0;
  m_shownPosition = position;
  CPlayProcCtrl* bar = m_controls.progress;
  // While the user drags the slider its value is left alone, or each tick would pull it back. The
  // labels still follow the playback.
  if (!bar->isSliderDown()) {
    bar->setValue(position);
    bar->update();
  }
  m_controls.totalLabel->setText(
      QString("%1 / %2").arg(DurationText(position), DurationText(m_progressMax)));
  const QDateTime start = StartOf(m_routing.InfoOf(w));
  m_controls.positionLabel->setText(QString("%1 -- %2    %3")
                                        .arg(DateTimeText(start), DateTimeText(start.addSecs(m_progressMax)),
                                             DateTimeText(start.addSecs(position))));
}

void CRemotePlayback::OnTimer() {
  const int w = m_grid.SelectedValue();
  if (w >= 0 && w < kWindows) {
    if (w == m_current) {
      // A newly selected window takes over the bar only once its stream information is there;
      // until then the bar stays with the window shown before.
      UpdateProgress(w);
    } else if (HeaderValid(w)) {
      m_current = w;
      // The range is set first, so that the position lands in the new range.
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
    const RemoteRouting::StreamInfo info = m_routing.InfoOf(w);
    const RecordFileInfo& record = m_records[w];
    // The name may fill its array without a terminating zero, so the length is bounded by the
    // array's size.
    const std::string path(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    QStringList parts{QString::fromStdString(WindowTitleText(FileNameOf(QString::fromStdString(path)), m_channels[w]))};
    if (!m_states[w].isEmpty()) parts << m_states[w];
    // Before the stream information arrives there is no valid start, and the title goes without a
    // clock.
    if (const QDateTime start = StartOf(info); start.isValid())
      parts << DateTimeText(start.addSecs(std::max(m_engine.GetPlayTime(port), 0)));
    m_grid.SetWindowTitle(i, parts.join(" · ").toStdString());
  }
}

void CRemotePlayback::ApplySoundChoice() {
  if (m_audioWindow == m_audioRequest) {
    // The window with the sound no longer shows anything. Forgetting it makes the two numbers
    // differ, so the request is tried again on later ticks and a new playback may claim the sound.
    if (m_audioWindow > 0 && !WindowHasValue(m_audioWindow - 1)) m_audioWindow = -1;
    return;
  }
  // The old window is silenced before the new one is switched on, so the two do not sound
  // together. A request of 0 ends here, with no window sounding.
  if (m_audioWindow > 0 && m_audioWindow <= kWindows && WindowHasValue(m_audioWindow - 1)) {
    m_sound[m_audioWindow - 1] = false;
    m_engine.Control(PortOfWindow(m_audioWindow - 1), CONTROL_SOUND, 0);
    m_audioWindow = -1;
  }
  // A request for an empty window is kept and takes effect on the first tick after that window is
  // filled.
  if (m_audioRequest > 0 && m_audioRequest <= kWindows && WindowHasValue(m_audioRequest - 1)) {
    m_sound[m_audioRequest - 1] = true;
    m_engine.Control(PortOfWindow(m_audioRequest - 1), CONTROL_SOUND, 1);
    m_audioWindow = m_audioRequest;
  }
}

LRESULT CRemotePlayback::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgRemoteEvent) {
    // The code was widened to WPARAM when posted; going back through 32 bits restores a negative
    // one.
    const QString text = EventText(static_cast<int>(static_cast<int32_t>(wParam)));
    if (text.isEmpty()) return 0;
    m_window.setWindowTitle(text);
    const auto handle = static_cast<VANLINK_HANDLE>(lParam);
    // Idle windows hold handle 0, so an event without a handle must not be matched against them.
    for (int w = 0; w < kWindows; ++w)
      if (handle != 0 && m_handles[w] == handle) m_states[w] = text;
    UpdateTitles();
    return 0;
  }
  // Has to return before the cast below, because this message's lParam is a connection handle and
  // not a pointer.
  if (message == kMsgRemotePosition) return 0;  // the timer asks the engine instead
  // The grid's selection: the panel selects the rows playing in that window.
  const auto* notify = reinterpret_cast<const PanelNotify*>(lParam);
  if (notify && notify->code == PANEL_NOTIFY_SELECTED) {
    const int w = m_grid.SelectedValue();
    if (PortOfWindow(w) >= 0) emit windowSelected(w);
  }
  return 0;
}
