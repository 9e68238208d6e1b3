#include "sessions.h"

#include <cstring>

using vanlink::Kind;

int32_t CSetupSession::Exchange(const ConfigBuffer& request, ConfigBuffer& response) {
  if (request.length < 1 || request.length > static_cast<int32_t>(sizeof request.text)) return VANLINK_ERR_ARGUMENT;
  // The terminating zero is optional: "abc" gives 3 whether the length passed is 3 or, with the
  // zero counted, 4.
  const size_t length = strnlen(request.text, static_cast<size_t>(request.length));
  if (length > vanlink::kMaxConfigText) return VANLINK_ERR_ARGUMENT;
  vanlink::Status status;
  if (!Request(Kind::Config, vanlink::EncodeText(std::string_view(request.text, length), vanlink::kMaxConfigText),
               Kind::ConfigReply, status, TimeoutMs()))
    return Closing() ? VANLINK_ERR_STATE : VANLINK_ERR_DISCONNECTED;
  if (status.code != vanlink::kStatusOk) return VANLINK_ERR_REFUSED;
  // The answer travels as the status text; a longer one than the buffer takes is refused.
  if (status.text.size() >= sizeof response.text) return VANLINK_ERR_REFUSED;
  std::memset(response.text, 0, sizeof response.text);
  std::memcpy(response.text, status.text.data(), status.text.size());
  // The length counts the zero: a text of 10 bytes reports 11.
  response.length = static_cast<int32_t>(status.text.size() + 1);
  return VANLINK_OK;
}

int32_t CLiveSession::Start() {
  const uint32_t request = NewRequestId();
  {
    // Started before the request goes out: the header follows the reply at once.
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    m_started = true;
    m_startRequest = request;
    m_headerHeld = false;
  }
  vanlink::Status status;
  const bool answered = Request(Kind::LiveStart, vanlink::Encode(vanlink::LiveStart{m_channel, m_stream}),
                                Kind::LiveReply, status, TimeoutMs(), request);
  if (answered && status.code == vanlink::kStatusOk) return VANLINK_OK;
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  m_started = false;
  return answered ? VANLINK_ERR_REFUSED : VANLINK_ERR_DISCONNECTED;
}

void CLiveSession::SetCallback(VANLINK_RealDataCallBack callback, void* user) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  m_callback = callback;
  m_user = user;
}

int32_t CLiveSession::Stop() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    if (!m_started) return VANLINK_OK;
    // Lowered under the lock, so no frame is delivered once Stop returns, even if the unit is
    // still sending.
    m_started = false;
  }
  Send(Kind::LiveStop, {});
  return VANLINK_OK;
}

void CLiveSession::OnMessage(const vanlink::Message& message) {
  vanlink::FrameView frame;
  if (message.head.kind != Kind::Frame || !vanlink::Decode(message.payload, frame)) return;
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (!m_started || Closing() || message.head.request != m_startRequest) return;
  if (frame.type == VANLINK_FRAME_STREAM_HEADER) {
    // The header follows the start's reply at once, often before the caller has set
    // its callback: kept for it, so that a callback's first frame is always a header.
    m_headerHeld = !m_callback;
    if (m_headerHeld) m_heldHeader.assign(frame.data, frame.data + frame.length);
  }
  if (!m_callback) return;
  DeliverHeldHeader();
  m_callback(frame.data, static_cast<int32_t>(frame.length), frame.type, static_cast<uint32_t>(frame.pts),
             static_cast<uint32_t>(frame.pts >> 32), m_user);
}

void CLiveSession::OnTick() {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (m_started && !Closing() && m_callback) DeliverHeldHeader();
}

void CLiveSession::DeliverHeldHeader() {
  if (!m_headerHeld) return;
  m_headerHeld = false;
  m_callback(m_heldHeader.data(), static_cast<int32_t>(m_heldHeader.size()), VANLINK_FRAME_STREAM_HEADER, 0, 0,
             m_user);
}

void CEventSession::SetEventCallback(VANLINK_EventCallBack callback, void* user) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  m_eventCallback = callback;
  m_eventUser = user;
}

int32_t CEventSession::Start() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    if (m_started) return VANLINK_ERR_STATE;
    // Raised before the receiver exists, as its first event may come before OpenInBackground
    // returns. If that call fails, the flag is taken back.
    m_started = true;
  }
  const int32_t result = OpenInBackground();
  if (result != VANLINK_OK) {
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    m_started = false;
  }
  return result;
}

int32_t CEventSession::Stop() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    if (!m_started) return VANLINK_OK;
    // Just the flag changes here; the link and the receiver stay until Close.
    m_started = false;
  }
  return VANLINK_OK;
}

void CEventSession::Event(int32_t code) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (Delivering() && m_eventCallback) m_eventCallback(code, 0, m_eventUser);
}

void CEventSession::OnEnded(int32_t code) {
  // The first end wins. After a finished search the unit may drop the link, and the disconnect
  // that Run then reports is swallowed here.
  if (m_done) return;
  m_done = true;
  Event(code);
}

void CSearchSession::SetFileCallback(VANLINK_SearchFileCallBack callback, void* user) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  m_fileCallback = callback;
  m_fileUser = user;
}

void CSearchSession::OnLoggedIn() {
  // Reported before the request goes out, so the user hears of the connection before the first
  // file.
  Event(VANLINK_EVENT_CONNECTED);
  if (!Send(Kind::Search, vanlink::Encode(m_request))) OnEnded(VANLINK_EVENT_DISCONNECTED);
}

void CSearchSession::OnMessage(const vanlink::Message& message) {
  if (m_done) return;
  if (message.head.kind == Kind::SearchDone) {
    vanlink::Status status;
    // A negative code or an unreadable status is reported as a disconnect, not as a finished
    // search.
    const bool valid = vanlink::Decode(message.payload, status) && status.code >= 0;
    OnEnded(valid ? VANLINK_EVENT_FINISHED : VANLINK_EVENT_DISCONNECTED);
    return;
  }
  vanlink::RecordEntry entry;
  if (message.head.kind != Kind::SearchFile || !vanlink::Decode(message.payload, entry)) return;
  // A maxCount of 0 or less sets no limit. With 2, the third entry is dropped, but the search
  // still ends with SearchDone.
  if (m_request.maxCount > 0 && m_reported >= m_request.maxCount) return;
  ++m_reported;
  // Lives on this stack frame, so the callback must copy what it wants to keep.
  RecordFileInfo record{};
  std::memcpy(record.fileName, entry.fileName.data(), entry.fileName.size());  // at most 231 bytes
  record.channelMask = entry.channelMask;
  record.year = entry.year;
  record.month = entry.month;
  record.day = entry.day;
  record.startSecondOfDay = entry.startSecond;
  record.endSecondOfDay = entry.endSecond;
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (Delivering() && m_fileCallback) m_fileCallback(&record, m_fileUser);
}

void CPlaybackSession::SetDataCallback(VANLINK_PlaybackDataCallBack callback, void* user) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  m_dataCallback = callback;
  m_dataUser = user;
}

int32_t CPlaybackSession::Pause(bool pause) {
  // Stored before m_playRequest is read, while OnLoggedIn stores m_playRequest before it reads the
  // flag. Swapping either pair could lose a pause made during the login.
  m_paused = pause;
  // Before the login the request is sent with the start (OnLoggedIn).
  if (m_playRequest) Send(Kind::PlayPause, {static_cast<uint8_t>(pause ? 1 : 0)});
  return VANLINK_OK;
}

void CPlaybackSession::OnLoggedIn() {
  Event(VANLINK_EVENT_CONNECTED);
  const uint32_t request = NewRequestId();
  m_playRequest = request;
  bool sent = Send(Kind::PlayStart, vanlink::Encode(m_request), request);
  if (sent && m_paused) sent = Send(Kind::PlayPause, {1});
  if (!sent) OnEnded(VANLINK_EVENT_DISCONNECTED);
}

void CPlaybackSession::Deliver(const vanlink::FrameView& frame) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (Delivering() && m_dataCallback)
    m_dataCallback(frame.channel, frame.data, static_cast<int32_t>(frame.length), frame.type,
                   static_cast<uint32_t>(frame.pts), static_cast<uint32_t>(frame.pts >> 32), m_dataUser);
}

void CPlaybackSession::OnMessage(const vanlink::Message& message) {
  if (m_done || message.head.request != m_playRequest) return;
  switch (message.head.kind) {
    case Kind::PlayReply: {
      vanlink::Status status;
      if (!vanlink::Decode(message.payload, status) || status.code != vanlink::kStatusOk)
        OnEnded(VANLINK_EVENT_CONNECT_FAILED);
      return;
    }
    case Kind::Frame: {
      vanlink::FrameView frame;
      if (!vanlink::Decode(message.payload, frame)) return;
      if (m_paused || !m_held.empty()) {
        m_heldBytes += message.payload.size();
        m_held.push_back(message);
      } else
        Deliver(frame);
      return;
    }
    case Kind::PlayEnd: {
      // Only a unit that says it sent the span whole has finished it.
      vanlink::Status status;
      const bool whole = vanlink::Decode(message.payload, status) && status.code == vanlink::kStatusOk;
      m_endEvent = whole ? VANLINK_EVENT_FINISHED : VANLINK_EVENT_END_FAILED;
      if (m_paused || !m_held.empty())
        m_endHeld = true;
      else
        OnEnded(m_endEvent);
      return;
    }
    default: return;
  }
}

void CPlaybackSession::OnTick() {
  while (!m_paused && !m_held.empty() && !Closing()) {
    vanlink::FrameView frame;
    if (vanlink::Decode(m_held.front().payload, frame)) Deliver(frame);
    m_heldBytes -= m_held.front().payload.size();
    m_held.pop_front();
  }
  if (!m_paused && m_held.empty() && m_endHeld) {
    m_endHeld = false;
    OnEnded(m_endEvent);
  }
}

int32_t CPositionSession::Start(VANLINK_HANDLE handle) {
  const uint32_t request = NewRequestId();
  {
    // Started before the request goes out: the first report may follow the reply at once.
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    m_handle = handle;
    m_started = true;
    m_startRequest = request;
  }
  vanlink::Status status;
  const bool answered = Request(Kind::PositionStart, {}, Kind::PositionReply, status, TimeoutMs(), request);
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  // The unit may agree and the link still end before this lock is taken. OnEnded then set
  // m_endedEarly, and the end is reported by the return value instead of the callback.
  if (answered && status.code == vanlink::kStatusOk && !m_endedEarly) {
    m_agreed = true;
    return VANLINK_OK;
  }
  m_started = false;
  // Refused means an answer with a bad status; no answer, or an agreed start that ended early,
  // counts as disconnected.
  return answered && status.code != vanlink::kStatusOk ? VANLINK_ERR_REFUSED : VANLINK_ERR_DISCONNECTED;
}

void CPositionSession::Stop() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    if (!m_started) return;
    // Lowered before the stop is sent, so reports still on their way are dropped by OnMessage.
    m_started = false;
  }
  Send(Kind::PositionStop, {});
}

void CPositionSession::OnMessage(const vanlink::Message& message) {
  vanlink::PositionReport report;
  if (message.head.kind != Kind::Position || !vanlink::Decode(message.payload, report)) return;
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (!m_started || Closing() || message.head.request != m_startRequest) return;
  // Both strings are lent for the duration of the call; report is a local and goes when this
  // method returns.
  m_callback(m_handle, m_unit.c_str(), report.sentences.c_str(), 0, m_user);
}

void CPositionSession::OnEnded(int32_t) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (!m_agreed) m_endedEarly = true;  // the start has not returned yet: it reports the end itself
  // After Stop, or before the start was agreed, the end is not passed to the callback.
  if (!m_started || !m_agreed || Closing()) return;
  m_started = false;  // the last call of this start
  m_callback(m_handle, m_unit.c_str(), nullptr, VANLINK_EVENT_DISCONNECTED, m_user);
}
