#include "jt_media_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "jt_sim_options.h"
#include "recordings.h"
#include "vanlink/jt/jt1078_stream.h"
#include "vanlink/wire_socket.h"

namespace {

// Raw codes of a voice frame and their JT/T 1078 payload type: G.711 frames (of 160 or
// 320 samples) as mu-law, the others as G.726.
uint8_t VoiceType(size_t frameBytes) {
  const size_t q = frameBytes >= 4 ? (frameBytes - 4) / 20 : 0;
  return q == 8 || q == 16 ? jt::kG711U : jt::kG726;
}

}  // namespace

CJtMediaSender::CJtMediaSender(const JtSimOptions& options, const CRecordings& recordings, Request request)
    : m_options(options), m_recordings(recordings), m_request(std::move(request)) {
  m_thread = std::thread([this] { Run(); });
}

CJtMediaSender::~CJtMediaSender() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
  m_thread.join();
  if (m_fd >= 0) close(m_fd);
}

void CJtMediaSender::Pause(bool pause) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_paused = pause;
  }
  m_changed.notify_all();
}

void CJtMediaSender::SeekTo(int64_t seconds) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_seekS = seconds;
  }
  m_changed.notify_all();
}

bool CJtMediaSender::Connect() {
  if (m_options.udp && m_request.server.udpPort) {
    uint32_t address = 0;
    if (!vanlink::ResolveIPv4(m_request.server.host, address)) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_fd = fd;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_request.server.udpPort);
    to.sin_addr.s_addr = address;
    return fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  m_fd = vanlink::ConnectTcp(m_request.server.host, m_request.server.tcpPort, 5000);
  return m_fd >= 0;
}

bool CJtMediaSender::SendBytes(const std::vector<uint8_t>& bytes) {
  if (!m_options.udp) return vanlink::SendAll(m_fd, bytes, 5000);
  // One packet a datagram.
  for (size_t at = 0; at < bytes.size();) {
    jt::Packet packet;
    size_t consumed = 0;
    if (jt::ParsePacket(bytes.data() + at, bytes.size() - at, packet, consumed) != jt::PacketCheck::Ok) return false;
    if (send(m_fd, bytes.data() + at, consumed, 0) < 0) return false;
    at += consumed;
  }
  return true;
}

void CJtMediaSender::Run() {
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = true; }
  } done{m_done};
  const Recording* recording = nullptr;
  int fileChannel = m_request.channel - 1;
  if (m_request.playback) {
    // The recording holding the channel whose span covers the start.
    for (const Recording& candidate : m_recordings.All()) {
      if (!(candidate.info.channelMask & (1u << fileChannel))) continue;
      const SYSTEMTIME& s = candidate.info.start;
      const int64_t begin = jt::TimeToEpoch(jt::BcdTime{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond}, 0);
      if (m_request.fromS >= begin && m_request.fromS <= begin + candidate.info.durationMs / 1000) {
        recording = &candidate;
        break;
      }
    }
  } else if (!m_recordings.LiveSource(fileChannel, recording, fileChannel)) {
    return;
  }
  if (!recording || !Connect()) return;
  CFrameReader reader;
  if (!reader.Open(recording->path, 1u << fileChannel)) return;
  const SYSTEMTIME& s = recording->info.start;
  const int64_t recordingStartS =
      jt::TimeToEpoch(jt::BcdTime{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond}, 0);
  const uint8_t videoType = recording->IsH265() ? jt::kH265 : jt::kH264;
  const auto ptsOf = [&](int64_t seconds) {
    return recording->info.firstPts + static_cast<uint64_t>((seconds - recordingStartS) * 1000000);
  };
  if (m_request.playback) reader.Seek(ptsOf(m_request.fromS));
  const uint64_t endPts = m_request.playback ? ptsOf(m_request.toS) : UINT64_MAX;

  jt::Packet head;
  head.sim = m_options.phone;
  head.channel = m_request.channel;
  uint16_t sequence = 0;
  auto origin = std::chrono::steady_clock::now();
  const int64_t wallOriginMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
  uint64_t firstPts = 0, lastPts = 0, loopOffset = 0, counter = 0;
  bool first = true;
  std::vector<uint8_t> copy;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_stop) return;
      if (m_seekS >= 0) {
        reader.Seek(ptsOf(m_seekS));
        m_seekS = -1;
        first = true;
      }
    }
    AVFILE_FRAME frame{};
    const int result = reader.Read(frame);
    if (result == AVFILE_END && !m_request.playback && !first && reader.Seek(firstPts)) {
      loopOffset += lastPts - firstPts + 40000;  // live: the recording again, its clock going on
      continue;
    }
    if (result != AVFILE_OK || frame.pts > endPts) return;  // a playback ends by closing
    if (frame.type != AVFILE_FRAME_VIDEO_KEY && frame.type != AVFILE_FRAME_VIDEO && frame.type != AVFILE_FRAME_AUDIO)
      continue;
    if (first) {
      firstPts = frame.pts;
      first = false;
      origin = std::chrono::steady_clock::now();
      loopOffset = 0;
    }
    if (frame.pts < firstPts) continue;
    lastPts = frame.pts > lastPts ? frame.pts : lastPts;
    const uint64_t offsetUs = frame.pts - firstPts + loopOffset;
    {
      // At the frame's pace; a pause holds the stream and moves its clock on.
      std::unique_lock<std::mutex> lock(m_lock);
      for (;;) {
        if (m_stop) return;
        if (m_seekS >= 0) break;
        if (m_paused) {
          const auto pausedAt = std::chrono::steady_clock::now();
          m_changed.wait(lock, [&] { return m_stop || !m_paused || m_seekS >= 0; });
          origin += std::chrono::steady_clock::now() - pausedAt;
          continue;
        }
        const auto due = origin + std::chrono::microseconds(offsetUs);
        if (std::chrono::steady_clock::now() >= due) break;
        m_changed.wait_until(lock, due);
      }
      if (m_seekS >= 0) continue;
    }
    const uint8_t* data = frame.data;
    size_t length = static_cast<size_t>(frame.length);
    const int every = m_options.faults.damageEvery;
    if (every > 0 && ++counter % static_cast<uint64_t>(every) == 0 && length > 0) {
      copy.assign(data, data + length);
      for (size_t i = copy.size() / 4; i < copy.size(); i += 7) copy[i] ^= 0x5A;
      data = copy.data();
    }
    head.timestampMs = m_request.playback ? frame.pts / 1000 : static_cast<uint64_t>(wallOriginMs) + offsetUs / 1000;
    if (frame.type == AVFILE_FRAME_AUDIO) {
      if (length <= 4) continue;
      head.type = jt::DataType::Audio;
      head.payloadType = VoiceType(length);
      data += 4;  // the codes alone, as the standard sends them
      length -= 4;
    } else {
      head.type = frame.type == AVFILE_FRAME_VIDEO_KEY ? jt::DataType::VideoI : jt::DataType::VideoP;
      head.payloadType = videoType;
    }
    if (!SendBytes(jt::PacketizeFrame(head, data, length, sequence))) return;
  }
}
