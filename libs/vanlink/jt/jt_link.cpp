/*
 * Translates a session's requests into terminal messages and turns the terminal's answers, packets
 * and positions into messages on one queue, which Receive empties. Send handles requests and,
 * where the terminal must be asked, waits for it with m_lock released. Packets reach the assembler
 * through OnPacket from the service or, after AdoptMedia, through ReadMedia on the receiver's own
 * thread; finished frames go from DeliverFrame to Queue. Starting a stream follows a fixed order:
 * end the previous one, set the state in BeginStream, register with the service, then ask the
 * terminal. Once m_closed is set the link stays closed.
 */
#include "jt_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "jt_audio.h"
#include "jt_service.h"
#include "jt_terminal.h"
#include "jt_translate.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire.h"

using vanlink::Kind;

namespace {

constexpr int kSearchTimeoutMs = 15000;  // a terminal lists a day of recordings from its disks

// Takes the answer by reference, so the Request call written beside it in StartLive has filled it
// before this body reads it, in whatever order the arguments are evaluated.
bool Answered(bool answered, const std::vector<uint8_t>& answer) {
  jt::GeneralReply reply;
  return answered && jt::Decode(answer, reply) && reply.result == jt::kResultOk;
}

}  // namespace

// No receiver is left to close the descriptors, so it happens here, after EndStream has shut the
// connection down. The service is still called from here and must outlive its links.
CJtLink::~CJtLink() {
  EndStream(true);
  if (m_mediaFd >= 0) close(m_mediaFd);
  if (m_wakeFd >= 0) close(m_wakeFd);
}

// The eventfd is written only while the receiver polls; otherwise the condition variable does the
// waking. It is non-blocking, so a write under m_lock cannot stall. A wake-up that comes just
// after poll returned stays in the counter and merely ends the next poll early.
void CJtLink::Wake() {
  if (!m_polling || m_wakeFd < 0) return;
  const uint64_t one = 1;
  if (write(m_wakeFd, &one, sizeof one) < 0) {
    // The counter is full: the receiver wakes anyway.
  }
}

// On false the descriptor stays the caller's. That is also the result while the connection of an
// ended stream has been shut down but not yet closed by the receiver. The splitter may be replaced
// here because the receiver uses it without the lock only while m_mediaFd is set.
bool CJtLink::AdoptMedia(int fd, std::vector<uint8_t> pending) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_closed || m_stream == Stream::None || m_mediaFd >= 0) return false;
  if (m_wakeFd < 0) m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wakeFd < 0) return false;
  m_mediaPackets = jt::PacketSplitter();
  m_mediaPackets.Append(pending.data(), pending.size());
  m_mediaFd = fd;
  m_arrived.notify_all();  // a receiver waiting on the queue polls the connection from now on
  return true;
}

// Entered and left with the lock held, but released around poll and recv so that senders can queue
// meanwhile. Appending to the splitter unlocked is sound because AdoptMedia refuses another
// connection as long as m_mediaFd is set.
void CJtLink::ReadMedia(std::unique_lock<std::mutex>& lock, int timeoutMs) {
  const int fd = m_mediaFd;
  m_polling = true;
  lock.unlock();
  pollfd watched[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  poll(watched, 2, timeoutMs);
  if (watched[1].revents & POLLIN) {
    uint64_t count = 0;
    if (read(m_wakeFd, &count, sizeof count) < 0) {
      // Nothing to drain.
    }
  }
  bool ended = false;
  // Hang-up and error go through recv too, so that bytes still buffered are read before the end
  // shows as 0 or an error.
  if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    uint8_t buffer[64u << 10];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      m_mediaPackets.Append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ended = true;
    }
  }
  lock.lock();
  m_polling = false;
  jt::Packet packet;
  while (m_mediaPackets.Next(packet)) {
    // The plain comparison comes first; the number is brought to canonical form only when the two
    // differ.
    if (packet.channel == m_channel && (packet.sim == m_phone || jt::CanonicalPhone(packet.sim) == m_phone)) {
      TakePacket(packet);
      continue;
    }
    // A packet of another stream on the same connection goes its own way, without this lock.
    lock.unlock();
    // Routing takes the service's lock and then another link's. Two receivers passing packets to
    // each other while holding their own locks would wait for each other forever.
    m_service.RouteForeign(packet);
    lock.lock();
  }
  // Checked after the loop, so packets that came with the last bytes are delivered before PlayEnd.
  // The close is done under the lock because EndStream calls shutdown on m_mediaFd under it;
  // otherwise that could hit a descriptor number already reused.
  if (ended || m_mediaPackets.JunkBytes() > CJtService::kMaxJunkBytes) {
    close(m_mediaFd);
    m_mediaFd = -1;
    // A terminal ends a playback by closing its media connection.
    if (m_stream == Stream::Playback && !m_ended) {
      m_ended = true;
      Queue(Kind::PlayEnd, m_streamRequest, vanlink::Encode(vanlink::Status{}));
    }
  }
}

// The caller holds m_lock. The length is read before the payload is moved away. Bytes are added
// before the limit is tested, so the message that passes 64 MiB is discarded together with the
// whole queue, and later calls return early on m_closed.
void CJtLink::Queue(Kind kind, uint32_t request, std::vector<uint8_t> payload) {
  vanlink::Message message;
  message.head.kind = kind;
  message.head.request = request;
  message.head.length = static_cast<uint32_t>(payload.size());
  message.payload = std::move(payload);
  if (m_closed) return;
  m_queuedBytes += message.payload.size();
  if (m_queuedBytes > kMaxQueuedBytes) {  // the session fell behind: its link is lost
    m_closed = true;
    m_queue.clear();
  } else {
    m_queue.push_back(std::move(message));
  }
  m_arrived.notify_all();
  Wake();
}

// Takes m_lock itself, so code that already holds it must call Queue instead; the mutex is not
// recursive.
void CJtLink::QueueStatus(Kind kind, uint32_t request, int32_t code, const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  Queue(kind, request, vanlink::Encode(vanlink::Status{code, text}, vanlink::kMaxConfigText));
}

// Returns at most one message, and serves queued ones before waiting. Timeout can come well before
// timeoutMs, for example when the bytes read complete no frame, so it means only that nothing is
// ready yet. A closed link takes precedence over messages still queued.
CLink::Result CJtLink::Receive(vanlink::Message& message, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_queue.empty() && !m_closed) {
    // When a connection is adopted during the condition wait, the wait ends with the queue
    // possibly empty; this call then returns Timeout and the next one goes to ReadMedia.
    if (m_mediaFd >= 0)
      ReadMedia(lock, timeoutMs);
    else
      m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return m_closed || !m_queue.empty() || m_mediaFd >= 0;
      });
  }
  if (!m_queue.empty() && !m_closed) {
    message = std::move(m_queue.front());
    m_queue.pop_front();
    m_queuedBytes -= message.payload.size();
    return Result::Message;
  }
  return m_closed ? Result::Closed : Result::Timeout;
}

// EndStream takes m_lock itself and so must run before the guard. Clearing the queue afterwards
// also removes what last packets added in between. A second call finds no stream and tells the
// terminal nothing.
void CJtLink::Shutdown() {
  EndStream(true);
  std::lock_guard<std::mutex> guard(m_lock);
  m_closed = true;
  m_positions = false;
  m_queue.clear();
  m_arrived.notify_all();
  Wake();
}

// Leaves the stream registered; Shutdown or the destructor detaches it later through EndStream.
void CJtLink::TerminalLost() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_closed = true;
  m_arrived.notify_all();
  Wake();
}

// The port is given twice because the service binds its TCP and UDP sockets to the same number.
jt::MediaAddress CJtLink::MediaAddress() {
  const auto port = static_cast<uint16_t>(m_service.Port());
  return jt::MediaAddress{m_service.MediaHost(*m_terminal), port, port};
}

// A start that fails still returns true, since the failure travels as the status in the reply.
// False means a closed link or a pause command that Post did not deliver.
bool CJtLink::Send(Kind kind, uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return false;
  }
  switch (kind) {
    case Kind::Login: QueueStatus(Kind::LoginReply, request, vanlink::kStatusOk); return true;
    case Kind::Config: {
      std::string text;
      vanlink::DecodeText(payload, vanlink::kMaxConfigText, text);
      // Any other configuration request gets an empty success section and never reaches the
      // terminal.
      if (text.find("DEVICE_QUERY") == std::string::npos) {
        QueueStatus(Kind::ConfigReply, request, vanlink::kStatusOk, "<VariCfgSec Result=\"0\"/>");
        return true;
      }
      const CJtTerminal::Identity identity = m_terminal->Snapshot();
      QueueStatus(Kind::ConfigReply, request, vanlink::kStatusOk,
                  JtDeviceQueryAnswer(CJtService::kIdPrefix + m_phone,
                                      identity.haveAttributes ? identity.attributes.maxVideoChannels : 0,
                                      identity.v2019));
      return true;
    }
    case Kind::LiveStart: {
      const int32_t code = StartLive(request, payload, timeoutMs);
      std::lock_guard<std::mutex> guard(m_lock);
      // The reply before anything of the stream that came meanwhile, the header right
      // after it, as a unit sends them: the engine restarts on the header, so it must
      // not come once the pictures (and the sound the player switched on) have begun.
      vanlink::Message reply;
      reply.head.kind = Kind::LiveReply;
      reply.head.request = request;
      reply.payload = vanlink::Encode(vanlink::Status{code, ""});
      reply.head.length = static_cast<uint32_t>(reply.payload.size());
      // If a key frame came while StartLive waited, DeliverFrame has queued the header already.
      // Otherwise it is built from the registered coding, or H.264 while the attributes are
      // unknown, and DeliverFrame replaces it if the pictures prove different. The stream is
      // checked again because a stop on another thread may have ended it meanwhile.
      if (code == vanlink::kStatusOk && m_stream == Stream::Live && !m_headerSent) {
        const CJtTerminal::Identity identity = m_terminal->Snapshot();
        QueueHeader(identity.haveAttributes ? identity.attributes.videoCoding : uint8_t{jt::kH264});
      }
      m_queuedBytes += reply.payload.size();
      // Queue appends, so the reply is put in by hand, with its own byte count and wake-up. A
      // queue of header and key frame becomes reply, header, key frame.
      m_queue.push_front(std::move(reply));
      m_arrived.notify_all();
      Wake();
      return true;
    }
    case Kind::LiveStop:
    case Kind::PlayStop: EndStream(true); return true;
    case Kind::Search: Search(request, payload, timeoutMs); return true;
    case Kind::PlayStart:
      QueueStatus(Kind::PlayReply, request, StartPlayback(request, payload, timeoutMs));
      return true;
    case Kind::PlayPause: {
      uint8_t pause = 0;
      uint8_t channel;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stream != Stream::Playback || !vanlink::DecodeFlag(payload, pause)) return true;
        // Copied under the lock, because Post may wait and must run without it.
        channel = m_channel;
      }
      jt::PlaybackControl control;
      control.channel = channel;
      control.command = pause ? jt::kPlaybackPause : jt::kPlaybackPlay;
      return m_terminal->Post(jt::kPlaybackControl, jt::Encode(control), timeoutMs);
    }
    case Kind::PositionStart: {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_positions = true;
        m_positionRequest = request;
      }
      QueueStatus(Kind::PositionReply, request, vanlink::kStatusOk);
      return true;
    }
    case Kind::PositionStop: {
      std::lock_guard<std::mutex> guard(m_lock);
      m_positions = false;
      return true;
    }
    default: return true;  // keep-alives: the terminal's heartbeats stand for them
  }
}

// Unit channels 0..7 become logical channels 1..8: 7 is sent as 8, and 8 is refused. The check
// precedes EndStream, so a malformed request leaves the running stream alone.
int32_t CJtLink::StartLive(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  vanlink::LiveStart start;
  if (!vanlink::Decode(payload, start) || start.channel > 7) return vanlink::kStatusMalformed;
  EndStream(true);
  const auto channel = static_cast<uint8_t>(start.channel + 1);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    BeginStream(Stream::Live, channel, request);
  }
  // Attached before the request: the first packets may follow the answer at once.
  m_service.AttachStream(m_phone, channel, shared_from_this());
  jt::LiveRequest live{MediaAddress(), channel, 0, start.stream};
  std::vector<uint8_t> answer;
  if (Answered(m_terminal->Request(jt::kLiveRequest, jt::Encode(live), jt::kTerminalReply, answer, timeoutMs), answer))
    return vanlink::kStatusOk;
  // No stop is sent for a start the terminal did not confirm; the stream is only detached here.
  EndStream(false);
  return vanlink::kStatusNotFound;
}

// Each accepted row becomes one SearchFile and a SearchDone closes the list; on failure the
// SearchDone comes alone and carries the status.
void CJtLink::Search(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  vanlink::SearchRequest search;
  if (!vanlink::Decode(payload, search)) {
    QueueStatus(Kind::SearchDone, request, vanlink::kStatusMalformed);
    return;
  }
  jt::ResourceQuery query;
  // Channel 0 asks for the recordings of all channels; the rows are filtered below.
  query.channel = 0;
  query.begin = JtDayTime(search.begin);
  query.end = JtDayTime(search.end);
  std::vector<uint8_t> answer;
  jt::ResourceList list;
  // kSearchTimeoutMs is a lower bound: a session timeout of 5000 waits 15000 ms, one of 20000
  // keeps its 20000.
  if (!m_terminal->Request(jt::kResourceQuery, jt::Encode(query), jt::kResourceList, answer,
                           timeoutMs > kSearchTimeoutMs ? timeoutMs : kSearchTimeoutMs) ||
      !jt::Decode(answer, list)) {
    QueueStatus(Kind::SearchDone, request, vanlink::kStatusNotFound);
    return;
  }
  // One lock over the whole list keeps the rows together in the queue, which is why the closing
  // status goes through Queue and not QueueStatus.
  std::lock_guard<std::mutex> guard(m_lock);
  for (const jt::ResourceItem& item : list.items) {
    if (item.channel < 1 || item.channel > 8) continue;  // the player shows channels 1..8
    Queue(Kind::SearchFile, request, vanlink::Encode(JtRecordEntry(item)));
  }
  Queue(Kind::SearchDone, request, vanlink::Encode(vanlink::Status{}));
}

// The request is checked before EndStream, so a bad one does not disturb the current stream. The
// information frame is queued before the link is attached, so no picture can overtake it; it also
// precedes the PlayReply that Send queues afterwards.
int32_t CJtLink::StartPlayback(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  vanlink::PlayStart start;
  JtPlaybackSpan span;
  if (!vanlink::Decode(payload, start) || !JtPlaybackSpanOf(start, span)) return vanlink::kStatusNotFound;
  const jt::ResourceItem& item = span.item;
  EndStream(true);
  const CJtTerminal::Identity identity = m_terminal->Snapshot();
  const uint8_t videoCoding = identity.haveAttributes ? identity.attributes.videoCoding : uint8_t{jt::kH264};
  {
    std::lock_guard<std::mutex> guard(m_lock);
    BeginStream(Stream::Playback, item.channel, request);
    // Widened before multiplying: 7200 s is 7,200,000,000 microseconds, beyond 32 bits. The span
    // is kept in milliseconds, the unit of the packets' time stamps, so 7200 to 7260 s gives
    // 60000.
    m_basePts = static_cast<uint64_t>(span.fromS) * 1000000u;
    m_firstMs = -1;
    m_spanMs = static_cast<uint64_t>(span.toS - span.fromS) * 1000u;
    // The stream information first, as a unit sends it: the recording's start and its pts.
    const uint64_t startPts = static_cast<uint64_t>(span.beginS) * 1000000u;
    const std::vector<uint8_t> info =
        JtPlaybackInfo(item, startPts, start.beginMs, start.endMs, JtEngineCodec(videoCoding));
    Queue(Kind::Frame, request,
          vanlink::EncodeFrame(static_cast<uint8_t>(item.channel - 1), VANLINK_FRAME_PLAYBACK_INFO, startPts,
                               info.data(), static_cast<uint32_t>(info.size())));
  }
  m_service.AttachStream(m_phone, item.channel, shared_from_this());
  const jt::PlaybackRequest playback = JtPlaybackRequest(span, MediaAddress());
  std::vector<uint8_t> answer;
  // The standard answers 0x9201 with the resource list (0x1205); some terminals send 0x0001.
  jt::ResourceList list;
  if (m_terminal->Request(jt::kPlaybackRequest, jt::Encode(playback), jt::kResourceList, answer, timeoutMs) &&
      jt::Decode(answer, list))
    return vanlink::kStatusOk;
  EndStream(false);
  return vanlink::kStatusNotFound;
}

// A fresh assembler keeps half a frame of the previous stream from being completed by packets of
// this one, and tag 0 matches no earlier connection. The playback clock is not reset here;
// StartPlayback sets it under the same lock.
void CJtLink::BeginStream(Stream stream, uint8_t channel, uint32_t request) {
  m_stream = stream;
  m_channel = channel;
  m_streamRequest = request;
  m_headerSent = m_keySeen = m_ended = false;
  m_mediaTag = 0;
  m_assembler = jt::FrameAssembler();
}

// The stream is read and cleared in one locked step, so of two concurrent callers just one sends
// the stop. Packets that still arrive are dropped by TakePacket. Detaching and posting follow
// without m_lock, since the service's and terminal's locks rank above it.
void CJtLink::EndStream(bool tellTerminal) {
  Stream stream;
  uint8_t channel;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    stream = m_stream;
    channel = m_channel;
    m_stream = Stream::None;
    if (m_mediaFd >= 0) shutdown(m_mediaFd, SHUT_RDWR);  // the receiver sees its end and closes it
  }
  if (stream == Stream::None) return;
  m_service.DetachStream(m_phone, channel, this);
  if (!tellTerminal) return;
  if (stream == Stream::Live) {
    m_terminal->Post(jt::kLiveControl, jt::Encode(jt::LiveControl{channel, 0, 0, 0}), 500);
  } else {
    jt::PlaybackControl control;
    control.channel = channel;
    control.command = jt::kPlaybackEnd;
    m_terminal->Post(jt::kPlaybackControl, jt::Encode(control), 500);
  }
}

void CJtLink::OnPacket(const jt::Packet& packet, uint64_t mediaTag) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Tag 0 marks a datagram or a packet passed on by another link, and leaves the known connection
  // in place.
  if (mediaTag && m_stream != Stream::None) m_mediaTag = mediaTag;
  TakePacket(packet);
}

void CJtLink::TakePacket(const jt::Packet& packet) {
  if (m_stream == Stream::None || m_ended || m_closed) return;
  const jt::FrameAssembler::Frame* frame = nullptr;
  if (m_assembler.Add(packet, frame)) DeliverFrame(*frame);
}

// The caller holds m_lock. Filters the frame, puts it on the right clock and queues it, for live
// pictures behind a header that matches their coding.
void CJtLink::DeliverFrame(const jt::FrameAssembler::Frame& frame) {
  const bool video = frame.type != jt::DataType::Audio;
  const bool key = frame.type == jt::DataType::VideoI;
  if (video && frame.payloadType != jt::kH264 && frame.payloadType != jt::kH265) return;
  if (video && !key && !m_keySeen) return;  // the engine starts on a key frame
  uint64_t pts = frame.timestampMs * 1000u;
  if (m_stream == Stream::Playback) {
    // On the recording's clock: the span's begin plus the time since its first frame.
    if (m_firstMs < 0) m_firstMs = static_cast<int64_t>(frame.timestampMs);
    const int64_t since = static_cast<int64_t>(frame.timestampMs) - m_firstMs;
    pts = m_basePts + static_cast<uint64_t>(since > 0 ? since : 0) * 1000u;
    if (since > 0 && static_cast<uint64_t>(since) > m_spanMs) {
      m_ended = true;
      Queue(Kind::PlayEnd, m_streamRequest, vanlink::Encode(vanlink::Status{}));
      return;
    }
  }
  const auto channel = static_cast<uint8_t>(m_channel - 1);
  if (video) {
    if (key) m_keySeen = true;
    // A stream in another coding than the header said restarts the engine on a new one.
    if (m_stream == Stream::Live && (!m_headerSent || JtEngineCodec(frame.payloadType) != m_headerCodec))
      QueueHeader(frame.payloadType);
    Queue(Kind::Frame, m_streamRequest,
          vanlink::EncodeFrame(channel, key ? VANLINK_FRAME_VIDEO_KEY : VANLINK_FRAME_VIDEO, pts, frame.data.data(),
                               static_cast<uint32_t>(frame.data.size())));
    return;
  }
  if (!m_keySeen) return;  // sound after the pictures' start, as a unit sends it
  // One audio frame may yield several voice frames, which all carry the same pts.
  for (const auto& voice : VoiceFrames(frame.payloadType, frame.data.data(), frame.data.size()))
    Queue(Kind::Frame, m_streamRequest,
          vanlink::EncodeFrame(channel, VANLINK_FRAME_AUDIO, pts, voice.data(), static_cast<uint32_t>(voice.size())));
}

// Remembers the codec it announced, so that DeliverFrame can tell when the pictures no longer
// match.
void CJtLink::QueueHeader(uint8_t videoCoding) {
  m_headerCodec = JtEngineCodec(videoCoding);
  const std::vector<uint8_t> header = JtStreamHeader(m_headerCodec);
  Queue(Kind::Frame, m_streamRequest,
        vanlink::EncodeFrame(static_cast<uint8_t>(m_channel - 1), VANLINK_FRAME_STREAM_HEADER, 0, header.data(),
                             static_cast<uint32_t>(header.size())));
  m_headerSent = true;
}

// Serves connections the service still reads; for an adopted one ReadMedia reports the end. The
// tag comparison keeps the closing of some other connection from ending this playback.
void CJtLink::OnMediaClosed(uint64_t mediaTag) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A terminal ends a playback by closing its media connection.
  if (m_stream != Stream::Playback || m_ended || m_mediaTag != mediaTag) return;
  m_ended = true;
  Queue(Kind::PlayEnd, m_streamRequest, vanlink::Encode(vanlink::Status{}));
}

// The report is built before the lock is taken and goes out under the request number of the latest
// PositionStart.
void CJtLink::OnPosition(const jt::Position& position) {
  const vanlink::PositionReport report = JtPositionReport(position);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_positions || m_closed) return;
  Queue(Kind::Position, m_positionRequest, vanlink::Encode(report));
}
