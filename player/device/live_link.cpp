/*
 * Keeps one channel's pictures flowing into its engine channel across connections that come and
 * go. The watch thread waits on m_changed in short ticks and polls a CReconnectSchedule, while the
 * library's callback passes frames on and leaves only a time behind, so the schedule is touched by
 * a single thread. A connection's ownership goes through m_handle: whoever swaps it out under
 * m_lock must close it afterwards. State, attempt count and the next attempt's time are atomics
 * that other threads read without the lock.
 */
#include "device/live_link.h"

#include <algorithm>

#include "device/live_channels.h"
#include "device/reconnect_schedule.h"
#include "lumo/lumo_decode.h"
#include "platform/clock.h"
#include "platform/clock_wait.h"

int CLiveLink::Connect(const LiveTarget& target, VANLINK_HANDLE& handle) {
  handle = 0;
  const int32_t opened = VANLINK_OpenRealPlayDevServerMode(target.address.c_str(), VANLINK_DEVICE_PORT, target.channel,
                                                           target.stream, 1, 0, target.login.user.c_str(),
                                                           target.login.password.c_str(), &handle);
  if (opened != 0 || handle == 0) {
    handle = 0;
    switch (opened) {
      case VANLINK_ERR_USER: return LIVE_LOGIN_REFUSED;
      case VANLINK_ERR_KEY: return LIVE_KEY_REFUSED;
      case VANLINK_ERR_FULL: return LIVE_UNIT_BUSY;
      default: return LIVE_REFUSED;
    }
  }
  // The connection is already open here, so a failed start has to close it before the handle is
  // zeroed; the caller gets a started connection or none.
  if (VANLINK_StartRealPlay(handle, 0) != 0) {
    VANLINK_CloseRealPlay(handle);
    handle = 0;
    return LIVE_REFUSED;
  }
  return LIVE_OK;
}

CLiveLink::CLiveLink(LiveTarget target, CLumo_Decode& engine, int port, lumo::Clock& clock)
    : m_target(std::move(target)), m_engine(engine), m_port(port), m_clock(clock) {
  m_watch = std::thread([this] { Run(); });
}

int64_t CLiveLink::NowMs() const { return static_cast<int64_t>(m_clock.NowMs()); }

int64_t CLiveLink::NextAttemptInMs() const {
  if (!NoSignal()) return 0;
  // m_nextAttemptMs is a point on the link's clock: 12000 read at 9500 gives 2500, and once that
  // point has passed the answer is 0, not a negative wait.
  return std::max<int64_t>(0, m_nextAttemptMs - NowMs());
}

CLiveLink::~CLiveLink() {
  Stop();
  if (m_watch.joinable()) m_watch.join();
}

void CLiveLink::OnData(const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh,
                       void* user) {
  auto* link = static_cast<CLiveLink*>(user);
  const int32_t engineType = CLiveChannels::EngineFrameType(type);
  if (!link || engineType == 0 || !data || length <= 0) return;
  link->m_engine.InputData(link->m_port, engineType, data, length, ptsLow, ptsHigh);
  // Pictures are the signal: a header or sound alone does not end a "no signal".
  if (type == VANLINK_FRAME_VIDEO_KEY || type == VANLINK_FRAME_VIDEO) link->m_lastFrameMs = link->NowMs();
}

void CLiveLink::Silence(VANLINK_HANDLE handle) { VANLINK_SetRealDataCallBack(handle, nullptr, nullptr); }

void CLiveLink::Close(VANLINK_HANDLE handle) {
  VANLINK_StopRealPlay(handle);
  VANLINK_CloseRealPlay(handle);
}

void CLiveLink::Stop() {
  VANLINK_HANDLE handle = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return;
    m_stopping = true;
    // Taking the handle out under the lock makes this call its only owner: a Reconnect that comes
    // later finds 0, so no connection is closed twice.
    std::swap(handle, m_handle);
    if (handle) Silence(handle);
  }
  m_changed.notify_all();
  if (handle) Close(handle);
}

int CLiveLink::Reconnect() {
  VANLINK_HANDLE old = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return LIVE_REFUSED;
    std::swap(old, m_handle);
    if (old) Silence(old);
  }
  if (old) Close(old);
  VANLINK_HANDLE fresh = 0;
  if (const int connected = Connect(m_target, fresh); connected != LIVE_OK) return connected;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Stop may have run while Connect was blocking. It found m_handle at 0 and had nothing to
    // close, so the fresh connection is this thread's to close unless it is published here.
    if (!m_stopping) {
      m_handle = fresh;
      VANLINK_SetRealDataCallBack(fresh, &CLiveLink::OnData, this);
      return LIVE_OK;
    }
  }
  Close(fresh);  // stopped meanwhile: it never had a callback
  return LIVE_REFUSED;
}

bool CLiveLink::Refused(int result) {
  m_busy = result == LIVE_UNIT_BUSY;
  if (result == LIVE_LOGIN_REFUSED) m_state = LiveState::LoginRefused;
  if (result == LIVE_KEY_REFUSED) m_state = LiveState::KeyRefused;
  return result == LIVE_LOGIN_REFUSED || result == LIVE_KEY_REFUSED;
}

void CLiveLink::Run() {
  // The first connection: a unit that does not answer (or is busy) is retried like one
  // whose pictures stopped; one that refuses the login or shows another key is not
  // asked again.
  if (Refused(Reconnect())) {
    m_ended = true;
    return;
  }
  CReconnectSchedule schedule(NowMs());
  int64_t seenFrameMs = 0;
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stopping) {
    if (lumo::WaitFor(m_clock, m_changed, lock, kTickMs, [this] { return m_stopping; })) break;
    lock.unlock();
    // Read once, because OnData may store a newer time at any moment; FrameArrived and seenFrameMs
    // must get the same value, or a frame could go unreported.
    const int64_t lastFrameMs = m_lastFrameMs;
    if (lastFrameMs != seenFrameMs) {
      schedule.FrameArrived(lastFrameMs);
      seenFrameMs = lastFrameMs;
      m_busy = false;
    }
    if (schedule.Poll(NowMs()) == CReconnectSchedule::Step::Reconnect) {
      ++m_attempts;
      m_nextAttemptMs = NowMs();
      const int result = Reconnect();
      // Leaves before the state is worked out below, which would overwrite the LoginRefused or
      // KeyRefused just stored.
      if (Refused(result)) break;
      schedule.Attempted(NowMs(), result == LIVE_OK);
    }
    m_nextAttemptMs = schedule.NextAttemptMs();
    // The order matters: seenFrameMs stays non-zero after the first picture, so a link that fell
    // silent would still count as Live if NoSignal were not tested first.
    m_state = schedule.NoSignal() ? (m_busy ? LiveState::Busy : LiveState::NoSignal)
              : seenFrameMs       ? LiveState::Live
              : m_busy            ? LiveState::Busy
                                  : LiveState::Connecting;
    lock.lock();
  }
  m_ended = true;
}
