#include "jt_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jt_audio.h"
#include "jt_service.h"
#include "jt_terminal.h"
#include "nmea/nmea.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire.h"

using vanlink::Kind;

namespace {

constexpr int kSearchTimeoutMs = 15000;  // a terminal lists a day of recordings from its disks

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Codec(uint8_t payloadType) { return payloadType == jt::kH265 ? 3 : 1; }

// A day and second of the day as the terminal's own clock reads them.
jt::BcdTime DayTime(const vanlink::DayTime& day) {
  const int64_t midnight = jt::TimeToEpoch(jt::BcdTime{day.year, day.month, day.day, 0, 0, 0}, 0);
  return jt::EpochToTime(midnight + day.second, 0);
}

bool Answered(bool answered, const std::vector<uint8_t>& answer) {
  jt::GeneralReply reply;
  return answered && jt::Decode(answer, reply) && reply.result == jt::kResultOk;
}

}  // namespace

std::string JtRecordName(const jt::ResourceItem& item) {
  char name[96];
  std::snprintf(name, sizeof name, "jt-ch%02u-%04d%02d%02d%02d%02d%02d-%04d%02d%02d%02d%02d%02d-k%us%ut%u.264",
                item.channel, item.begin.year, item.begin.month, item.begin.day, item.begin.hour, item.begin.minute,
                item.begin.second, item.end.year, item.end.month, item.end.day, item.end.hour, item.end.minute,
                item.end.second, item.mediaKind, item.stream, item.storage);
  return name;
}

bool ParseJtRecordName(const std::string& name, jt::ResourceItem& item) {
  unsigned channel = 0, kind = 0, stream = 0, storage = 0;
  jt::BcdTime begin, end;
  char tail[8] = {};
  if (name.size() > 80 ||
      std::sscanf(name.c_str(), "jt-ch%2u-%4d%2d%2d%2d%2d%2d-%4d%2d%2d%2d%2d%2d-k%1us%1ut%1u.%3s", &channel,
                  &begin.year, &begin.month, &begin.day, &begin.hour, &begin.minute, &begin.second, &end.year,
                  &end.month, &end.day, &end.hour, &end.minute, &end.second, &kind, &stream, &storage, tail) != 17 ||
      std::strcmp(tail, "264") != 0 || channel < 1 || channel > 8)
    return false;
  // Through the epoch and back: a time that does not exist is refused.
  if (jt::EpochToTime(jt::TimeToEpoch(begin, 0), 0) != begin || jt::EpochToTime(jt::TimeToEpoch(end, 0), 0) != end)
    return false;
  item.channel = static_cast<uint8_t>(channel);
  item.begin = begin;
  item.end = end;
  item.mediaKind = static_cast<uint8_t>(kind);
  item.stream = static_cast<uint8_t>(stream);
  item.storage = static_cast<uint8_t>(storage);
  return true;
}

CJtLink::~CJtLink() {
  EndStream(true);
  if (m_mediaFd >= 0) close(m_mediaFd);
  if (m_wakeFd >= 0) close(m_wakeFd);
}

void CJtLink::Wake() {
  if (!m_polling || m_wakeFd < 0) return;
  const uint64_t one = 1;
  if (write(m_wakeFd, &one, sizeof one) < 0) {
    // The counter is full: the receiver wakes anyway.
  }
}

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
    if (packet.channel == m_channel && (packet.sim == m_phone || jt::CanonicalPhone(packet.sim) == m_phone)) {
      TakePacket(packet);
      continue;
    }
    // A packet of another stream on the same connection goes its own way, without this lock.
    lock.unlock();
    m_service.RouteForeign(packet);
    lock.lock();
  }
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

void CJtLink::QueueStatus(Kind kind, uint32_t request, int32_t code, const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  Queue(kind, request, vanlink::Encode(vanlink::Status{code, text}, vanlink::kMaxConfigText));
}

CLink::Result CJtLink::Receive(vanlink::Message& message, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_queue.empty() && !m_closed) {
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

void CJtLink::Shutdown() {
  EndStream(true);
  std::lock_guard<std::mutex> guard(m_lock);
  m_closed = true;
  m_positions = false;
  m_queue.clear();
  m_arrived.notify_all();
  Wake();
}

void CJtLink::TerminalLost() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_closed = true;
  m_arrived.notify_all();
  Wake();
}

jt::MediaAddress CJtLink::MediaAddress() {
  const auto port = static_cast<uint16_t>(m_service.Port());
  return jt::MediaAddress{m_service.MediaHost(*m_terminal), port, port};
}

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
      if (text.find("DEVICE_QUERY") == std::string::npos) {
        QueueStatus(Kind::ConfigReply, request, vanlink::kStatusOk, "<VariCfgSec Result=\"0\"/>");
        return true;
      }
      const CJtTerminal::Identity identity = m_terminal->Snapshot();
      char answer[256];
      std::snprintf(answer, sizeof answer,
                    "<VariCfgSec Action=\"DEVICE_QUERY\" Result=\"1\"><stVersion DeviceId=\"%s%s\" Channels=\"%d\" "
                    "Version=\"JT/T 808-%s\"/></VariCfgSec>",
                    CJtService::kIdPrefix, m_phone.c_str(),
                    identity.haveAttributes ? identity.attributes.maxVideoChannels : 0,
                    identity.v2019 ? "2019" : "2013");
      QueueStatus(Kind::ConfigReply, request, vanlink::kStatusOk, answer);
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
      if (code == vanlink::kStatusOk && m_stream == Stream::Live && !m_headerSent) {
        const CJtTerminal::Identity identity = m_terminal->Snapshot();
        QueueHeader(identity.haveAttributes ? identity.attributes.videoCoding : uint8_t{jt::kH264});
      }
      m_queuedBytes += reply.payload.size();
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

int32_t CJtLink::StartLive(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  vanlink::LiveStart start;
  if (!vanlink::Decode(payload, start) || start.channel > 7) return vanlink::kStatusMalformed;
  EndStream(true);
  const auto channel = static_cast<uint8_t>(start.channel + 1);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stream = Stream::Live;
    m_channel = channel;
    m_streamRequest = request;
    m_headerSent = m_keySeen = m_ended = false;
    m_mediaTag = 0;
    m_assembler = jt::FrameAssembler();
  }
  // Attached before the request: the first packets may follow the answer at once.
  m_service.AttachStream(m_phone, channel, shared_from_this());
  jt::LiveRequest live{MediaAddress(), channel, 0, start.stream};
  std::vector<uint8_t> answer;
  if (Answered(m_terminal->Request(jt::kLiveRequest, jt::Encode(live), jt::kTerminalReply, answer, timeoutMs), answer))
    return vanlink::kStatusOk;
  EndStream(false);
  return vanlink::kStatusNotFound;
}

void CJtLink::Search(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  vanlink::SearchRequest search;
  if (!vanlink::Decode(payload, search)) {
    QueueStatus(Kind::SearchDone, request, vanlink::kStatusMalformed);
    return;
  }
  jt::ResourceQuery query;
  query.channel = 0;
  query.begin = DayTime(search.begin);
  query.end = DayTime(search.end);
  std::vector<uint8_t> answer;
  jt::ResourceList list;
  if (!m_terminal->Request(jt::kResourceQuery, jt::Encode(query), jt::kResourceList, answer,
                           timeoutMs > kSearchTimeoutMs ? timeoutMs : kSearchTimeoutMs) ||
      !jt::Decode(answer, list)) {
    QueueStatus(Kind::SearchDone, request, vanlink::kStatusNotFound);
    return;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  for (const jt::ResourceItem& item : list.items) {
    if (item.channel < 1 || item.channel > 8) continue;  // the player shows channels 1..8
    vanlink::RecordEntry entry;
    entry.fileName = JtRecordName(item);
    entry.channelMask = 1u << (item.channel - 1);
    entry.year = static_cast<uint16_t>(item.begin.year);
    entry.month = static_cast<uint8_t>(item.begin.month);
    entry.day = static_cast<uint8_t>(item.begin.day);
    entry.startSecond = static_cast<uint32_t>(item.begin.hour * 3600 + item.begin.minute * 60 + item.begin.second);
    entry.endSecond = static_cast<uint32_t>(item.end.hour * 3600 + item.end.minute * 60 + item.end.second);
    Queue(Kind::SearchFile, request, vanlink::Encode(entry));
  }
  Queue(Kind::SearchDone, request, vanlink::Encode(vanlink::Status{}));
}

int32_t CJtLink::StartPlayback(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  vanlink::PlayStart start;
  jt::ResourceItem item;
  if (!vanlink::Decode(payload, start) || !ParseJtRecordName(start.fileName, item)) return vanlink::kStatusNotFound;
  if (!(start.channelMask & (1u << (item.channel - 1)))) return vanlink::kStatusNotFound;
  const int64_t beginS = jt::TimeToEpoch(item.begin, 0);
  const int64_t recordEndS = jt::TimeToEpoch(item.end, 0);
  const int64_t fromS = beginS + start.beginMs / 1000;
  int64_t toS = beginS + (start.endMs + 999) / 1000;
  if (toS > recordEndS) toS = recordEndS;
  if (fromS >= toS && recordEndS > beginS) return vanlink::kStatusNotFound;
  EndStream(true);
  const CJtTerminal::Identity identity = m_terminal->Snapshot();
  const uint8_t videoCoding = identity.haveAttributes ? identity.attributes.videoCoding : uint8_t{jt::kH264};
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stream = Stream::Playback;
    m_channel = item.channel;
    m_streamRequest = request;
    m_headerSent = m_keySeen = m_ended = false;
    m_mediaTag = 0;
    m_assembler = jt::FrameAssembler();
    m_basePts = static_cast<uint64_t>(fromS) * 1000000u;
    m_firstMs = -1;
    m_spanMs = static_cast<uint64_t>(toS - fromS) * 1000u;
    // The stream information first, as a unit sends it: the recording's start and its pts.
    std::vector<uint8_t> info(120, 0);
    const int fields[6] = {item.begin.year, item.begin.month, item.begin.day,
                           item.begin.hour, item.begin.minute, item.begin.second};
    for (size_t i = 0; i < 6; ++i) Put32(info, i * 4, static_cast<uint32_t>(fields[i]));
    const uint64_t startPts = static_cast<uint64_t>(beginS) * 1000000u;
    Put32(info, 24, static_cast<uint32_t>(startPts));
    Put32(info, 28, static_cast<uint32_t>(startPts >> 32));
    Put32(info, 32, 1);
    Put32(info, 36, 1u << (item.channel - 1));
    Put32(info, 40, start.beginMs);
    Put32(info, 44, start.endMs);
    Put32(info, 56, Codec(videoCoding));
    Queue(Kind::Frame, request,
          vanlink::EncodeFrame(static_cast<uint8_t>(item.channel - 1), VANLINK_FRAME_PLAYBACK_INFO, startPts,
                               info.data(), static_cast<uint32_t>(info.size())));
  }
  m_service.AttachStream(m_phone, item.channel, shared_from_this());
  jt::PlaybackRequest playback;
  playback.server = MediaAddress();
  playback.channel = item.channel;
  playback.mediaKind = item.mediaKind;
  playback.stream = item.stream;
  playback.storage = item.storage;
  playback.begin = jt::EpochToTime(fromS, 0);
  playback.end = jt::EpochToTime(toS, 0);
  std::vector<uint8_t> answer;
  // The standard answers 0x9201 with the resource list (0x1205); some terminals send 0x0001.
  jt::ResourceList list;
  if (m_terminal->Request(jt::kPlaybackRequest, jt::Encode(playback), jt::kResourceList, answer, timeoutMs) &&
      jt::Decode(answer, list))
    return vanlink::kStatusOk;
  EndStream(false);
  return vanlink::kStatusNotFound;
}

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
  if (mediaTag && m_stream != Stream::None) m_mediaTag = mediaTag;
  TakePacket(packet);
}

void CJtLink::TakePacket(const jt::Packet& packet) {
  if (m_stream == Stream::None || m_ended || m_closed) return;
  const jt::FrameAssembler::Frame* frame = nullptr;
  if (m_assembler.Add(packet, frame)) DeliverFrame(*frame);
}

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
    if (m_stream == Stream::Live && (!m_headerSent || Codec(frame.payloadType) != m_headerCodec))
      QueueHeader(frame.payloadType);
    Queue(Kind::Frame, m_streamRequest,
          vanlink::EncodeFrame(channel, key ? VANLINK_FRAME_VIDEO_KEY : VANLINK_FRAME_VIDEO, pts, frame.data.data(),
                               static_cast<uint32_t>(frame.data.size())));
    return;
  }
  if (!m_keySeen) return;  // sound after the pictures' start, as a unit sends it
  for (const auto& voice : VoiceFrames(frame.payloadType, frame.data.data(), frame.data.size()))
    Queue(Kind::Frame, m_streamRequest,
          vanlink::EncodeFrame(channel, VANLINK_FRAME_AUDIO, pts, voice.data(), static_cast<uint32_t>(voice.size())));
}

void CJtLink::QueueHeader(uint8_t videoCoding) {
  std::vector<uint8_t> header(32, 0);
  Put32(header, 0, 1);
  m_headerCodec = Codec(videoCoding);
  Put32(header, 4, m_headerCodec);
  Queue(Kind::Frame, m_streamRequest,
        vanlink::EncodeFrame(static_cast<uint8_t>(m_channel - 1), VANLINK_FRAME_STREAM_HEADER, 0, header.data(),
                             static_cast<uint32_t>(header.size())));
  m_headerSent = true;
}

void CJtLink::OnMediaClosed(uint64_t mediaTag) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A terminal ends a playback by closing its media connection.
  if (m_stream != Stream::Playback || m_ended || m_mediaTag != mediaTag) return;
  m_ended = true;
  Queue(Kind::PlayEnd, m_streamRequest, vanlink::Encode(vanlink::Status{}));
}

void CJtLink::OnPosition(const jt::Position& position) {
  NmeaFix fix;
  fix.valid = position.Located();
  fix.latitude = position.Latitude();
  fix.longitude = position.Longitude();
  fix.minuteDecimals = 5;  // the terminal gives a millionth of a degree
  fix.utcMs = jt::TimeToEpoch(position.time, jt::kStandardZoneHours) * 1000;
  fix.speedKnots = position.speed / 10.0 / 1.852;
  fix.courseDeg = position.direction <= 360 ? position.direction : 0;
  fix.altitudeM = position.altitude;
  fix.quality = 1;
  vanlink::PositionReport report;
  report.pts = static_cast<uint64_t>(*fix.utcMs) * 1000u;
  report.sentences = FormatNmeaPosition(fix);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_positions || m_closed) return;
  Queue(Kind::Position, m_positionRequest, vanlink::Encode(report));
}
