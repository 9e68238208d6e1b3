/*
 * Serves one player connection: a single thread reads messages, keeps the table of logged-in
 * sessions and answers, while stream threads send through the same socket. Run makes the handshake
 * if needed, then loops over Receive and Handle until something ends the connection, and last
 * stops the streams that still run. Login must put a session in the table before its other
 * requests are accepted, and each session holds at most one stream. A slot taken from the server
 * at login is given back when the session or the connection ends.
 */
#include "sim_connection.h"

#include <thread>

#include "positions.h"
#include "query_fault.h"
#include "streams.h"
#include "unit_server.h"
#include "vanlink/wire_socket.h"

using vanlink::Kind;

// m_stream is built on *m_channel, so m_channel must stay declared before it. m_begunMs is the
// zero point for both the drop and the stall faults.
CSimConnection::CSimConnection(CUnitServer& server, std::unique_ptr<vanlink::Channel> channel)
    : m_server(server), m_channel(std::move(channel)), m_begunMs(vanlink::NowMs()), m_stream(*m_channel) {}

// Takes no lock, because Send calls it with m_sendLock held. The sessions are left for Run to
// clear.
void CSimConnection::Stop() {
  m_closed = true;
  m_channel->Shutdown();
}

bool CSimConnection::Secure() {
  // A success is remembered, so Run does not repeat a handshake made before it.
  if (!m_secured) m_secured = m_channel->HandshakeWithin(5000, &m_closed);
  return m_secured;
}

bool CSimConnection::Silent() const { return m_server.Stall().Silent(m_begunMs); }

bool CSimConnection::Send(Kind kind, uint32_t session, uint32_t request, const std::vector<uint8_t>& payload) {
  if (m_closed) return false;
  // Reports success, since false would tell the stream threads that the connection is gone.
  // m_lastSentMs stays as it was.
  if (Silent()) return true;
  const std::vector<uint8_t> bytes = vanlink::EncodeMessage(kind, session, request, payload);
  // Held for the whole message, so that messages from the stream threads and from this
  // connection's thread cannot mix on the socket. Encoding is done before it to keep the wait
  // short.
  std::lock_guard<std::mutex> guard(m_sendLock);
  // After a failure part of the message may already be out, and nothing sent later could be told
  // apart from its rest, so the connection ends.
  if (!vanlink::SendAll(*m_channel, bytes, 5000)) {
    Stop();
    return false;
  }
  m_lastSentMs = vanlink::NowMs();
  return true;
}

void CSimConnection::Answer(Kind kind, const vanlink::Message& to, const vanlink::Status& status) {
  // The sleep is on the connection's thread: further requests wait too, while running streams go
  // on sending.
  if (m_server.Options().faults.slowMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_server.Options().faults.slowMs));
  Send(kind, to.head.session, to.head.request,
       vanlink::Encode(status, kind == Kind::ConfigReply ? vanlink::kMaxConfigText : vanlink::kMaxStatusText));
}

void CSimConnection::Run() {
  const int drop = m_server.Options().faults.dropAfterS;
  int64_t lastReceived = m_begunMs;
  // Skips the loop but not the cleanup below it.
  if (!Secure()) m_closed = true;
  while (!m_closed && !m_server.Stopping()) {
    const int64_t now = vanlink::NowMs();
    // With --drop-after 10 the connection ends at the first pass 10000 ms or more after it began.
    if (drop > 0 && now - m_begunMs >= drop * 1000LL) break;
    // The loop keeps turning so that Stop and --drop-after still work in a stall. lastReceived
    // stands still meanwhile: after a stall longer than kLinkLostMs, the connection goes on only
    // if the next Receive brings a message.
    if (Silent()) {  // a unit that vanished: nothing read, nothing sent, the socket kept
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    vanlink::Message message;
    const auto got = m_stream.Receive(message, 100);
    if (got == vanlink::MessageStream::Result::Version || got == vanlink::MessageStream::Result::Malformed) {
      vanlink::SendRefusal(*m_channel, got);
      break;
    }
    if (got == vanlink::MessageStream::Result::Closed) break;
    if (got == vanlink::MessageStream::Result::Message) {
      lastReceived = vanlink::NowMs();
      Handle(message);
    } else if (vanlink::NowMs() - lastReceived > vanlink::kLinkLostMs) {
      break;  // the player is gone
    }
    bool idle;
    {
      std::lock_guard<std::mutex> guard(m_sendLock);
      idle = vanlink::NowMs() - m_lastSentMs >= vanlink::kKeepAliveMs;
    }
    if (idle) Send(Kind::KeepAlive, 0, 0, {});
  }
  // Set before the streams are stopped, so that their next Send returns false.
  m_closed = true;
  m_channel->Shutdown();
  std::map<uint32_t, Session> sessions;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Taking the table out under the lock lets the streams be stopped without it.
    sessions.swap(m_sessions);
  }
  for (auto& [id, session] : sessions) {
    EndStream(session.stream);
    m_server.ReleaseSession();
  }
}

void CSimConnection::EndStream(std::shared_ptr<SimStream>& stream) {
  if (stream) stream->Stop();
  stream.reset();
}

void CSimConnection::EndSession(uint32_t id) {
  Session session{};
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(id);
    // A Close for an unknown session is ignored, so no slot is released twice.
    if (found == m_sessions.end()) return;
    session = std::move(found->second);
    m_sessions.erase(found);
  }
  EndStream(session.stream);
  m_server.ReleaseSession();
}

void CSimConnection::Login(const vanlink::Message& message) {
  vanlink::Login login;
  vanlink::Status status;
  const SimOptions& options = m_server.Options();
  bool exists;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A session number already in use is answered as malformed, and the existing session stays as
    // it is.
    exists = m_sessions.count(message.head.session) > 0;
  }
  if (!vanlink::Decode(message.payload, login) || exists) {
    status.code = vanlink::kStatusMalformed;
  } else if (!options.user.empty() && (login.user != options.user || login.password != options.password)) {
    status = {vanlink::kStatusUser, "wrong user name or password"};
  } else if (options.faults.refuseLogins || !m_server.TakeSession()) {
    status = {vanlink::kStatusFull, "no free connection"};
  } else {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sessions[message.head.session] = Session{login.kind, nullptr};
  }
  Answer(Kind::LoginReply, message, status);
}

void CSimConnection::Handle(vanlink::Message& message) {
  const uint32_t id = message.head.session;
  // Number 0 is the link's own, as in the keep-alives Run sends, so no session can log in under
  // it.
  if (message.head.kind == Kind::KeepAlive || id == 0) return;
  if (message.head.kind == Kind::Login) return Login(message);
  if (message.head.kind == Kind::Close) return EndSession(id);

  vanlink::SessionKind kind;
  std::shared_ptr<SimStream> stream;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end()) {
      // The kind checks below rely on 0 being no real SessionKind: a request for an unknown
      // session is then refused with kStatusState.
      kind = static_cast<vanlink::SessionKind>(0);
    } else {
      kind = found->second.kind;
      stream = found->second.stream;
    }
  }
  const auto refuse = [&](Kind reply, int32_t code) { Answer(reply, message, vanlink::Status{code, "refused"}); };
  // Swaps the session's stream under the lock and stops the old one outside it. If the session is
  // gone, the new stream is the one stopped; with nullptr the current stream just ends.
  const auto setStream = [&](std::shared_ptr<SimStream> started) {
    std::shared_ptr<SimStream> old;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      const auto found = m_sessions.find(id);
      if (found == m_sessions.end()) {
        old = std::move(started);
      } else {
        old = std::move(found->second.stream);
        found->second.stream = std::move(started);
      }
    }
    EndStream(old);
  };

  switch (message.head.kind) {
    case Kind::Config: {
      std::string text;
      if (kind != vanlink::SessionKind::Config) return refuse(Kind::ConfigReply, vanlink::kStatusState);
      if (!vanlink::DecodeText(message.payload, vanlink::kMaxConfigText, text))
        return refuse(Kind::ConfigReply, vanlink::kStatusMalformed);
      std::string answer = WithQueryFault(m_server.Options().faults, text, m_server.Config().Answer(text));
      // An oversized answer is replaced whole by a short document with Result 0.
      if (answer.size() > vanlink::kMaxConfigText) answer = "<VariCfgSec Result=\"0\"/>";
      return Answer(Kind::ConfigReply, message, vanlink::Status{0, answer});
    }
    case Kind::LiveStart: {
      vanlink::LiveStart start;
      if (kind != vanlink::SessionKind::Live) return refuse(Kind::LiveReply, vanlink::kStatusState);
      if (!vanlink::Decode(message.payload, start)) return refuse(Kind::LiveReply, vanlink::kStatusMalformed);
      if (start.channel >= m_server.Channels() || m_server.Recordings().All().empty())
        return refuse(Kind::LiveReply, vanlink::kStatusNotFound);
      // The old stream ends before the reply and the new one starts after it, so the player sees
      // the reply ahead of the new stream's first message.
      setStream(nullptr);
      Answer(Kind::LiveReply, message, vanlink::Status{});
      return setStream(StartLiveStream(m_server, *this, id, message.head.request, start.channel, start.stream));
    }
    case Kind::LiveStop:
    case Kind::PlayStop: return setStream(nullptr);
    case Kind::Search: {
      vanlink::SearchRequest request;
      if (kind != vanlink::SessionKind::Search) return refuse(Kind::SearchDone, vanlink::kStatusState);
      if (!vanlink::Decode(message.payload, request)) return refuse(Kind::SearchDone, vanlink::kStatusMalformed);
      // A search covers one day: only the second is used from request.end, not its date.
      const auto found = m_server.Recordings().OfDay(request.begin.year, request.begin.month, request.begin.day,
                                                     request.begin.second, request.end.second);
      int32_t sent = 0;
      for (const Recording* recording : found) {
        // A maxCount of 0 or less sets no limit. With 5 found and a maxCount of 3, three entries
        // go out and SearchDone carries 3 as its code.
        if (request.maxCount > 0 && sent >= request.maxCount) break;
        vanlink::RecordEntry entry;
        entry.fileName = recording->name;
        entry.channelMask = recording->info.channelMask;
        entry.year = recording->info.start.wYear;
        entry.month = static_cast<uint8_t>(recording->info.start.wMonth);
        entry.day = static_cast<uint8_t>(recording->info.start.wDay);
        entry.startSecond = recording->StartSecondOfDay();
        // Wraps past midnight: a start at 86390 with 30 s of length gives 86420, sent as 20.
        entry.endSecond = (entry.startSecond + recording->info.durationMs / 1000) % 86400;
        Send(Kind::SearchFile, id, message.head.request, vanlink::Encode(entry));
        ++sent;
      }
      return Answer(Kind::SearchDone, message, vanlink::Status{sent, "done"});
    }
    case Kind::PlayStart: {
      vanlink::PlayStart request;
      if (kind != vanlink::SessionKind::Playback) return refuse(Kind::PlayReply, vanlink::kStatusState);
      if (!vanlink::Decode(message.payload, request)) return refuse(Kind::PlayReply, vanlink::kStatusMalformed);
      const Recording* recording = m_server.Recordings().Find(request.fileName);
      // One shared channel is enough. A request for binary 0111 on a file with 0101 plays 0101, as
      // the mask is narrowed below.
      if (!recording || !(request.channelMask & recording->info.channelMask) || request.endMs < request.beginMs)
        return refuse(Kind::PlayReply, vanlink::kStatusNotFound);
      setStream(nullptr);
      Answer(Kind::PlayReply, message, vanlink::Status{});
      return setStream(StartPlayback(m_server, *this, id, message.head.request, *recording,
                                     request.channelMask & recording->info.channelMask, request.beginMs,
                                     request.endMs));
    }
    case Kind::PositionStart: {
      if (kind != vanlink::SessionKind::Position) return refuse(Kind::PositionReply, vanlink::kStatusState);
      if (!message.payload.empty()) return refuse(Kind::PositionReply, vanlink::kStatusMalformed);
      // A route without points, as --gps none leaves it, means the unit has no positions to
      // report.
      if (!m_server.Options().route.PointCount()) return refuse(Kind::PositionReply, vanlink::kStatusNotFound);
      setStream(nullptr);
      Answer(Kind::PositionReply, message, vanlink::Status{});
      return setStream(StartPositionReports(m_server, *this, id, message.head.request));
    }
    case Kind::PositionStop: return setStream(nullptr);
    case Kind::PlayPause: {
      uint8_t pause = 0;
      // A hostile unit keeps sending: the player must hold it back itself.
      if (stream && vanlink::DecodeFlag(message.payload, pause) && !m_server.Options().faults.ignorePause)
        stream->Pause(pause == 1);
      return;
    }
    default: return;  // nothing a unit answers
  }
}
