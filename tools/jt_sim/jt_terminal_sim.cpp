/*
 * Run repeats Session, one TCP connection after another, until it is stopped, refused or out of
 * contact for too long. Session is one loop: it makes the timed sends (registration, heartbeat,
 * position), drops finished streams, then waits briefly for input and passes whole frames to
 * Handle. Handle answers on the same socket and starts or steers the media senders. The loop and
 * Handle meet in m_online, m_code and m_refused: replies set them and the next pass acts on them.
 * m_serial and m_code outlive a connection, the streams do not.
 */
#include "jt_terminal_sim.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "recordings.h"
#include "vanlink/jt/jt808_messages.h"
#include "vanlink/wire_socket.h"

namespace {

// Wall clock time, because position reports carry a date. Intervals in this code use steady_clock,
// which a clock change cannot disturb.
int64_t UtcNowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

jt::BcdTime StartOf(const Recording& recording) {
  const SYSTEMTIME& s = recording.info.start;
  return jt::BcdTime{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
}

void Say(const char* text, const std::string& detail = "") {
  std::printf("lumo_jt_sim: %s%s\n", text, detail.c_str());
  std::fflush(stdout);
}

}  // namespace

// Without a channels option this is the highest channel used, not how many are used: masks 0x01
// and 0x08 combine to 0x09 and give 4. With no recordings it is 0, and Handle then refuses every
// live request.
int CJtTerminalSim::Channels() const {
  if (m_options.channels > 0) return m_options.channels;
  uint32_t mask = 0;
  for (const Recording& recording : m_recordings.All()) mask |= recording.info.channelMask;
  int channels = 0;
  for (int c = 0; c < 8; ++c)
    if (mask & (1u << c)) channels = c + 1;
  return channels;
}

// One body can become several frames, each taking a serial number, so the counter moves by the
// number of frames and wraps at 16 bits: 65535 plus 2 frames gives 1. It moves before anything is
// sent, so a failed send uses up its numbers too.
bool CJtTerminalSim::Send(uint16_t id, const std::vector<uint8_t>& body) {
  jt::Head head;
  head.id = id;
  head.v2019 = m_options.v2019;
  head.phone = m_options.phone;
  head.serial = m_serial;
  const auto frames = jt::EncodeFrames(head, body);
  m_serial = static_cast<uint16_t>(m_serial + frames.size());
  for (const auto& frame : frames)
    if (!vanlink::SendAll(m_fd, frame, 5000)) return false;
  return true;
}

// Repeats the serial and id of the request, which is how the platform matches the reply to it. A
// failed send is not reported to the caller.
void CJtTerminalSim::Answer(const jt::Message& message, uint8_t result) {
  Send(jt::kTerminalReply, jt::Encode(jt::GeneralReply{message.head.serial, message.head.id, result}));
}

// Gives one item per recording and channel that touches the span, where channel 0 means every
// channel. Mask 0x05 with channel 0 gives items for channels 1 and 3. Both ends are inclusive: a
// recording from 100 to 160 is listed for a query from 160 to 200.
std::vector<jt::ResourceItem> CJtTerminalSim::Resources(uint8_t channel, int64_t fromS, int64_t toS) const {
  std::vector<jt::ResourceItem> items;
  for (const Recording& recording : m_recordings.All()) {
    // Zone 0 here and for the times in the platform's requests puts both on one scale, so they
    // compare without a shift.
    const int64_t beginS = jt::TimeToEpoch(StartOf(recording), 0);
    const int64_t endS = beginS + recording.info.durationMs / 1000;
    if (endS < fromS || beginS > toS) continue;
    for (int c = 0; c < 8; ++c) {
      if (!(recording.info.channelMask & (1u << c)) || (channel != 0 && channel != c + 1)) continue;
      jt::ResourceItem item;
      item.channel = static_cast<uint8_t>(c + 1);
      item.begin = jt::EpochToTime(beginS, 0);
      item.end = jt::EpochToTime(endS, 0);
      // 1 Mbit/s is 125 bytes a millisecond, so 60000 ms is given as 7500000 bytes.
      item.size = static_cast<uint32_t>(recording.info.durationMs * 125);  // about 1 Mbit/s
      items.push_back(item);
    }
  }
  return items;
}

void CJtTerminalSim::SendPosition(int64_t elapsedMs) {
  const int64_t utcMs = UtcNowMs();
  const NmeaFix fix = m_options.route.FixAt(elapsedMs, utcMs);
  jt::Position position;
  // The coordinates below are sent as unsigned sizes, so the signs travel here: a valid fix at
  // latitude -33.5, longitude 151 gives status 0x7 and latitude 33500000.
  position.status = 0x1 | (fix.valid ? 0x2 : 0) | (fix.latitude < 0 ? 0x4 : 0) | (fix.longitude < 0 ? 0x8 : 0);
  position.latitude = static_cast<uint32_t>(std::llround(std::fabs(fix.latitude) * 1e6));
  position.longitude = static_cast<uint32_t>(std::llround(std::fabs(fix.longitude) * 1e6));
  position.altitude = 35;
  // Knots to tenths of a km/h: 20 knots is 37.04 km/h and is sent as 370.
  position.speed = static_cast<uint16_t>(std::lround(fix.speedKnots.value_or(0) * 1.852 * 10));
  // The remainder is taken after rounding, because 359.6 rounds to 360 and has to be sent as 0.
  position.direction = static_cast<uint16_t>(std::lround(fix.courseDeg.value_or(0))) % 360;
  position.time = jt::EpochToTime(utcMs / 1000, jt::kStandardZoneHours);
  Send(jt::kPosition, jt::Encode(position));
}

void CJtTerminalSim::Handle(const jt::Message& message) {
  // This sleeps on the thread that runs the whole connection, so heartbeats and positions are
  // delayed along with the answer.
  if (m_options.faults.slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_options.faults.slowMs));
  const std::vector<uint8_t>& body = message.body;
  switch (message.head.id) {
    case jt::kRegisterReply: {
      jt::RegistrationReply reply;
      if (!jt::Decode(body, reply)) return;
      if (reply.result != jt::kRegisterOk) {
        Say("refused by the platform");
        // Nothing sets this back: Session's loop ends on it and Run returns Refused without
        // dialling again.
        m_refused = true;
        return;
      }
      m_code = reply.authCode;
      // The code stays in m_code, so the next connection can authenticate without registering
      // first.
      Send(jt::kAuthenticate, jt::Encode(jt::Authentication{m_code, "860000000000001", "LUMO-SIM 1.0"}, m_options.v2019));
      return;
    }
    case jt::kPlatformReply: {
      jt::GeneralReply reply;
      // Replies to heartbeats and positions arrive here too and are ignored; only the one to
      // authentication decides whether the terminal is online.
      if (!jt::Decode(body, reply) || reply.id != jt::kAuthenticate) return;
      if (reply.result == jt::kResultOk && !m_online) {
        m_online = true;
        Say("online as JT:", m_options.phone);
      } else if (reply.result != jt::kResultOk) {
        m_code.clear();  // the platform forgot the code: register again
        m_online = false;
      }
      return;
    }
    case jt::kAvAttributesQuery: {
      jt::AvAttributes attributes;
      attributes.audioCoding = jt::kG711U;
      attributes.audioFrameLength = 320;
      // The first recording alone decides the coding reported, and H.264 is reported when there
      // are none.
      attributes.videoCoding = !m_recordings.All().empty() && m_recordings.All()[0].IsH265() ? jt::kH265 : jt::kH264;
      attributes.maxAudioChannels = attributes.maxVideoChannels = static_cast<uint8_t>(Channels());
      Send(jt::kAvAttributes, jt::Encode(attributes));
      return;
    }
    case jt::kLiveRequest: {
      jt::LiveRequest request;
      if (!jt::Decode(body, request)) return Answer(message, jt::kResultBadMessage);
      if (m_options.faults.refuseMedia || request.channel < 1 || request.channel > Channels())
        return Answer(message, jt::kResultFailed);
      Answer(message, jt::kResultOk);
      // The assignment below builds the new sender before it releases the old one, so without this
      // reset both would exist for a moment.
      m_live[request.channel].reset();  // one stream a channel
      m_live[request.channel] = std::make_unique<CJtMediaSender>(
          m_options, m_recordings, CJtMediaSender::Request{request.server, request.channel, false, 0, 0});
      return;
    }
    case jt::kLiveControl: {
      jt::LiveControl control;
      if (!jt::Decode(body, control)) return Answer(message, jt::kResultBadMessage);
      const auto found = m_live.find(control.channel);
      if (found != m_live.end() && found->second) {
        // Erasing destroys the sender and invalidates found, so nothing may use it afterwards.
        // Other commands change nothing, and they are still answered with OK, as is a channel
        // without a stream.
        if (control.command == 0) m_live.erase(found);
        else if (control.command == 2) found->second->Pause(true);
        else if (control.command == 3) found->second->Pause(false);
      }
      return Answer(message, jt::kResultOk);
    }
    case jt::kResourceQuery: {
      jt::ResourceQuery query;
      if (!jt::Decode(body, query)) return Answer(message, jt::kResultBadMessage);
      jt::ResourceList list{message.head.serial,
                            Resources(query.channel, jt::TimeToEpoch(query.begin, 0), jt::TimeToEpoch(query.end, 0))};
      Send(jt::kResourceList, jt::Encode(list));
      return;
    }
    case jt::kPlaybackRequest: {
      jt::PlaybackRequest request;
      if (!jt::Decode(body, request)) return Answer(message, jt::kResultBadMessage);
      const int64_t fromS = jt::TimeToEpoch(request.begin, 0), toS = jt::TimeToEpoch(request.end, 0);
      jt::ResourceList list{message.head.serial, Resources(request.channel, fromS, toS)};
      // Only a refusal gets a general reply. A request that is accepted is answered with the
      // resource list, which carries the request's serial.
      if (m_options.faults.refuseMedia || list.items.empty()) return Answer(message, jt::kResultFailed);
      Send(jt::kResourceList, jt::Encode(list));
      m_playback[request.channel].reset();
      m_playback[request.channel] = std::make_unique<CJtMediaSender>(
          m_options, m_recordings, CJtMediaSender::Request{request.server, request.channel, true, fromS, toS});
      return;
    }
    case jt::kPlaybackControl: {
      jt::PlaybackControl control;
      if (!jt::Decode(body, control)) return Answer(message, jt::kResultBadMessage);
      const auto found = m_playback.find(control.channel);
      if (found != m_playback.end() && found->second) {
        if (control.command == jt::kPlaybackEnd) m_playback.erase(found);
        else if (control.command == jt::kPlaybackPause) found->second->Pause(true);
        else if (control.command == jt::kPlaybackPlay) found->second->Pause(false);
        else if (control.command == jt::kPlaybackSeek) found->second->SeekTo(jt::TimeToEpoch(control.seekTo, 0));
      }
      return Answer(message, jt::kResultOk);
    }
    default: return;
  }
}

bool CJtTerminalSim::Session(const std::atomic<bool>& stop, Outcome& outcome) {
  m_fd = vanlink::ConnectTcp(m_options.host, m_options.port, 5000, &stop);
  // No frame was encoded, so m_serial is unchanged and Run counts this attempt as not reaching the
  // platform.
  if (m_fd < 0) return true;
  m_online = false;
  // A code from the options wins at each dial, even if the platform rejected it on the last
  // connection; otherwise the code earned earlier is used.
  m_code = m_options.authCode.empty() ? m_code : m_options.authCode;
  jt::Registration registration;
  registration.maker = m_options.maker;
  registration.model = m_options.model;
  registration.terminalId = m_options.terminalId;
  registration.plateColour = 1;
  registration.plate = m_options.plate;
  const auto begun = std::chrono::steady_clock::now();
  // Set an hour back so that the first registration goes out at once for intervals up to 3600 s,
  // while the first heartbeat waits its full interval.
  auto lastRegister = begun - std::chrono::hours(1), lastHeartbeat = begun;
  auto nextPosition = begun;
  jt::FrameSplitter splitter;
  bool alive = true;
  if (!m_code.empty()) Send(jt::kAuthenticate, jt::Encode(jt::Authentication{m_code, "", ""}, m_options.v2019));
  while (alive && !stop && !m_refused) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsedS = std::chrono::duration_cast<std::chrono::seconds>(now - begun).count();
    if (m_options.faults.dropAfterS && elapsedS >= m_options.faults.dropAfterS) break;
    // The socket stays open during a stall. The drop is tested first, so a stall after 5 s and a
    // drop after 20 s work together.
    if (m_options.faults.stallAfterS && elapsedS >= m_options.faults.stallAfterS) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // silent: nothing read, nothing sent
      continue;
    }
    // Registers only while there is no code. Once one is held, the loop waits for the answer to
    // the authentication, and a rejection clears the code and brings it back here.
    if (!m_online && m_code.empty() && now - lastRegister >= std::chrono::seconds(m_options.registerEveryS)) {
      alive = Send(jt::kRegister, jt::Encode(registration, m_options.v2019));
      lastRegister = now;
    }
    if (now - lastHeartbeat >= std::chrono::seconds(m_options.heartbeatS)) {
      // Testing alive first keeps a failed registration in this pass from being overwritten by a
      // heartbeat that succeeds.
      alive = alive && Send(jt::kHeartbeat, {});
      lastHeartbeat = now;
    }
    if (m_online && m_options.route.PointCount() > 0 && now >= nextPosition) {
      SendPosition(std::chrono::duration_cast<std::chrono::milliseconds>(now - begun).count());
      // Adding to the due time, not to now, keeps a late pass from shifting the schedule. Reports
      // that fell due earlier, also before the terminal was online, follow one a pass.
      nextPosition += std::chrono::milliseconds(m_options.positionMs);
    }
    for (auto* streams : {&m_live, &m_playback})
      std::erase_if(*streams, [](const auto& entry) { return !entry.second || entry.second->Done(); });
    pollfd watched{m_fd, POLLIN, 0};
    // The timeout brings the loop back to its timers and to stop even when the platform sends
    // nothing.
    if (poll(&watched, 1, 100) <= 0) continue;
    uint8_t buffer[4096];
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    // 0 means the platform closed the connection and a negative value is an error; either way Run
    // dials again.
    if (got <= 0) break;
    // A read may end inside a frame or hold several, so the splitter lives outside the loop and
    // keeps the rest for the next read.
    splitter.Append(buffer, static_cast<size_t>(got));
    std::vector<uint8_t> frame;
    while (splitter.Next(frame)) {
      jt::Message message;
      if (jt::DecodeFrame(frame.data(), frame.size(), message) == jt::FrameCheck::Ok) Handle(message);
    }
  }
  // Every way out of the loop comes through here, so no stream outlives the connection that asked
  // for it.
  m_live.clear();
  m_playback.clear();
  close(m_fd);
  m_fd = -1;
  if (m_refused) {
    outcome = Outcome::Refused;
    return false;
  }
  if (m_online) Say("connection ended, dialling again");
  m_online = false;
  return true;
}

CJtTerminalSim::Outcome CJtTerminalSim::Run(const std::atomic<bool>& stop) {
  Outcome outcome = Outcome::Stopped;
  auto lastReached = std::chrono::steady_clock::now();
  while (!stop) {
    // Only Send moves the serial, so a change across Session shows that a connection was made and
    // a frame was tried on it.
    const int before = m_serial;
    if (!Session(stop, outcome)) return outcome;
    // Taken after Session returns, so the 30 s run from the end of the last working connection,
    // however long it lasted.
    if (m_serial != before) lastReached = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - lastReached > std::chrono::seconds(30)) return Outcome::Unreachable;
    // Waits a second between dials, in slices so that stop is noticed within about 100 ms.
    for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return outcome;
}
