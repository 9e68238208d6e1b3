/*
 * Accepts the connections that units dial in, takes each through its handshake and Hello, and then
 * routes its messages to its sessions. One epoll thread in Run does all this: AcceptWaiting adds
 * connections, Serve advances the one that has an event, Greet enters it in m_units under its
 * device ID, and Sweep drops the silent ones. m_connections belongs to that thread, and Stop
 * touches it only after the join, so it needs no lock; m_units is read by other threads and is
 * guarded by m_lock. Forget is the way out of both maps while the thread runs.
 */
#include "login_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "library_clock.h"
#include "session.h"
#include "vanlink/vanlink.h"

using vanlink::Kind;

namespace {

// Leaves -1 behind, so a second call does nothing.
void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A non-blocking listening socket on every address, IPv6 with IPv4 mapped in where
// the system has IPv6, IPv4 alone otherwise. -1 when the port cannot be bound.
int ListenOn(uint16_t port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0) {
    const int off = 0, on = 1;
    // Set explicitly because the system's default may be IPv6 only, which would shut out units
    // that dial over IPv4.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 256) == 0) return fd;
    // Read before close, which may change errno. A port in use is a final answer for this port;
    // the IPv4 attempt below is for other failures, such as a system without IPv6.
    const bool inUse = errno == EADDRINUSE;
    close(fd);
    if (inUse) return -1;
  }
  fd = vanlink::ListenTcp("", port, 256);
  return fd;
}

// Asks the socket itself, because with port 0 the system picks the number. Returns 0 when the
// query fails.
int32_t BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// The source address of an accepted connection, IPv4 ones in their dotted form.
std::string SourceOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    // A mapped IPv4 address sits in the last 4 of the 16 bytes, hence the offset of 12. The dotted
    // form gives one source the same text whichever kind of socket accepted it.
    if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr))
      inet_ntop(AF_INET, &six.sin6_addr.s6_addr[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

CLoginService::~CLoginService() { Stop(); }

int32_t CLoginService::Start(int32_t firstPort, int32_t lastPort) {
  if (firstPort < 0 || firstPort > 65535) return VANLINK_ERR_ARGUMENT;
  // A last port below the first means the first alone: 7000 and 0 try just 7000, while 7000 and
  // 7002 take the first of the three that can be bound.
  if (lastPort < firstPort) lastPort = firstPort;
  if (lastPort > 65535) return VANLINK_ERR_ARGUMENT;

  std::lock_guard<std::mutex> guard(m_lock);
  if (m_loop.Running()) return VANLINK_ERR_BUSY;
  int fd = -1;
  for (int32_t port = firstPort; port <= lastPort && fd < 0; ++port) fd = ListenOn(static_cast<uint16_t>(port));
  if (fd < 0) return VANLINK_ERR_SOCKET;
  m_socket = fd;
  m_port = BoundPort(fd);
  m_accepted = 0;
  rlimit limit{};
  // With no limit, or none to be read, the figure is large enough not to be what matters first.
  const size_t descriptors = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                 ? static_cast<size_t>(limit.rlim_cur)
                                 : kMaxConnections * 2;
  // The comparison keeps the unsigned subtraction from wrapping round to a huge number. The result
  // stays between 16 and kMaxConnections, however few descriptors there are.
  m_maxConnections = std::clamp<size_t>(descriptors > kReservedDescriptors ? descriptors - kReservedDescriptors : 0,
                                        16, kMaxConnections);
  // Connections that have not said Hello may fill at most a quarter of the places: with a limit of
  // 16 that is 4 at most.
  m_maxWaiting = std::min(kMaxWaiting, m_maxConnections / 4);
  m_wakes = 0;
  // Chosen before the thread starts, which hands this clock to each connection it makes.
  m_clock = &LibraryClock();
  if (!m_loop.Start([this] { Run(); })) {
    CloseQuietly(m_socket);
    m_port = 0;
    return VANLINK_ERR_SOCKET;
  }
  return VANLINK_OK;
}

void CLoginService::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_loop.Running()) return;
    thread = m_loop.Stop();
  }
  thread.join();  // outside the lock: the thread takes it to count connections
  // The thread has ended, so its map may be used here. Callers of FindUnit may still hold a
  // connection, so each is closed explicitly instead of waiting for its last holder.
  for (auto& [raw, unit] : m_connections) unit->Close();
  m_connections.clear();
  std::lock_guard<std::mutex> guard(m_lock);
  m_units.clear();
  CloseQuietly(m_socket);
  m_loop.Close();
  m_port = 0;
}

bool CLoginService::IsRunning() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_loop.Running();
}

int32_t CLoginService::Port() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_port;
}

size_t CLoginService::ConnectionLimit() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_maxConnections;
}

size_t CLoginService::WaitingLimit() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_maxWaiting;
}

uint64_t CLoginService::AcceptedCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_accepted;
}

// The shared pointer keeps the connection's object alive for the caller even if the service
// forgets it meanwhile; it may then already be closed.
std::shared_ptr<CUnitConnection> CLoginService::FindUnit(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_units.find(deviceId);
  return found == m_units.end() ? nullptr : found->second;
}

std::vector<vanlink::UnitInfo> CLoginService::Units() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<vanlink::UnitInfo> units;
  for (const auto& [id, unit] : m_units) {
    units.push_back(unit->info);
    // The fingerprint seen in the handshake replaces whatever the unit said about its own key.
    units.back().keyFingerprint = unit->keyFingerprint;
  }
  return units;
}

// Accepts until accept4 fails, usually because the queue is empty. When descriptors or memory run
// out, the listening socket is left unwatched until backoffUntil, when Run watches it again.
void CLoginService::AcceptWaiting(int listenFd, int64_t& backoffUntil) {
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        backoffUntil = vanlink::NowMs() + kAcceptBackoffMs;  // real time: it spares the processor
        m_loop.Watch(listenFd, kListenTag, 0);  // the waiting connection would wake the thread at once
      }
      return;
    }
    size_t maxConnections;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      ++m_accepted;
      maxConnections = m_maxConnections;
    }
    const std::string source = SourceOf(from);
    // Accepted and closed at once, since left in the queue it would keep waking the thread. This
    // comes before MakeRoomToWait, so a full service does not drop a waiting connection for a
    // newcomer it cannot take.
    if (m_connections.size() >= maxConnections) {
      close(fd);
      continue;
    }
    MakeRoomToWait(source);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::unique_ptr<vanlink::Channel> channel = vanlink::Channel::Client(fd);
    if (!channel) continue;
    auto unit = std::make_shared<CUnitConnection>(std::move(channel), source, *m_clock);
    // The time allowed for a Hello runs from here; Sweep compares it with acceptedMs.
    unit->acceptedMs = unit->lastReceivedMs = NowMs();
    // The key is the same pointer that Serve gives epoll as the tag, which is how Run finds the
    // connection of an event.
    m_connections.emplace(unit.get(), unit);
    if (!Serve(unit)) Forget(unit);  // the player speaks first in the handshake
  }
}

// Counts the connections that have no device ID yet and drops at most one of them. Greeted units
// are passed over, so newcomers cannot push them out. The source's own limit is tested first, so a
// busy source loses its own connection before another's is touched.
void CLoginService::MakeRoomToWait(const std::string& source) {
  size_t waiting = 0, fromSource = 0;
  std::shared_ptr<CUnitConnection> oldest, oldestOfSource;
  for (const auto& [raw, unit] : m_connections) {
    if (!unit->info.deviceId.empty()) continue;
    ++waiting;
    if (!oldest || unit->acceptedMs < oldest->acceptedMs) oldest = unit;
    if (unit->peerAddress == source) {
      ++fromSource;
      if (!oldestOfSource || unit->acceptedMs < oldestOfSource->acceptedMs) oldestOfSource = unit;
    }
  }
  size_t maxWaiting;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    maxWaiting = m_maxWaiting;
  }
  // The oldest waiting connection gives way: a flood pushes out its own first.
  if (fromSource >= kMaxWaitingPerSource) Forget(oldestOfSource);
  else if (waiting >= maxWaiting && oldest) Forget(oldest);
}

// Returns 0 when the unit may use the ID, otherwise the status to refuse it with.
int32_t CLoginService::RefusalOf(CUnitConnection& unit, const vanlink::UnitInfo& info) {
  // An ID spelled as an address would take the sessions meant for that address.
  if (IsAddressShaped(info.deviceId)) return vanlink::kStatusIdRefused;
  if (!unit.Channel().Encrypted()) return 0;  // the benchmark's plain peer
  bool heldByAnother;
  {
    // Even with its pin forgotten, a connected unit keeps its ID against another key.
    std::lock_guard<std::mutex> guard(m_lock);
    // Looked up before the pins are asked, because Check would pin this key if the ID had no pin
    // left.
    const auto connected = m_units.find(info.deviceId);
    heldByAnother = connected != m_units.end() && connected->second->keyFingerprint != unit.keyFingerprint;
  }
  if (heldByAnother) {
    if (m_pins) m_pins->NoteRefused(info.deviceId, unit.keyFingerprint);
    return vanlink::kStatusKey;
  }
  // A first use passes like a known key, as Check has just pinned it.
  if (m_pins && m_pins->Check(info.deviceId, unit.keyFingerprint) == CKeyPins::Verdict::Changed)
    return vanlink::kStatusKey;
  return 0;
}

// Handles the first message of a connection, which must be a Hello in session 0. An empty ID is
// refused because an empty deviceId marks a connection as not yet greeted. False tells Serve's
// caller to drop the connection.
bool CLoginService::Greet(const std::shared_ptr<CUnitConnection>& unit, const vanlink::Message& hello) {
  vanlink::UnitInfo info;
  if (hello.head.kind != Kind::Hello || hello.head.session != 0 || !vanlink::Decode(hello.payload, info) ||
      info.deviceId.empty()) {
    vanlink::SendRefusal(unit->Channel(), vanlink::MessageStream::Result::Malformed);
    return false;
  }
  if (const int32_t refusal = RefusalOf(*unit, info)) {
    const vanlink::Status status{refusal, refusal == vanlink::kStatusKey ? "another key holds this ID"
                                                                         : "an address is no device ID"};
    // A refused unit gets a shorter wait than an accepted one, because sending here holds up the
    // thread that serves all the connections.
    unit->Send(vanlink::EncodeMessage(Kind::HelloReply, 0, hello.head.request, vanlink::Encode(status)), 100);
    return false;
  }
  // Filled in before the unit enters m_units, from where other threads read it through Units.
  unit->info = info;
  std::shared_ptr<CUnitConnection> replaced;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Creates an empty entry for a new ID, so replaced is null unless the ID was already
    // connected. The new connection must be in the slot before the old one is forgotten, so that a
    // lookup in between finds the unit.
    auto& slot = m_units[info.deviceId];
    replaced = std::move(slot);
    slot = unit;
  }
  if (replaced) Forget(replaced);  // the unit dialled again with its key: its old connection is dead to it
  return unit->Send(vanlink::EncodeMessage(Kind::HelloReply, 0, hello.head.request, vanlink::Encode(vanlink::Status{})),
                    1000);
}

// Moves a connection on as far as its input allows, without waiting for more. False means that it
// is finished, and the caller must then call Forget.
bool CLoginService::Serve(const std::shared_ptr<CUnitConnection>& unit) {
  const uint64_t tag = reinterpret_cast<uint64_t>(unit.get());
  if (!unit->secured) {
    // The handshake goes on in steps, one call per event; the watch follows the direction it asks
    // for next.
    switch (unit->Channel().Handshake()) {
      case vanlink::Channel::Io::Closed: return false;
      case vanlink::Channel::Io::WantRead: m_loop.Watch(unit->Fd(), tag, EPOLLIN); return true;
      case vanlink::Channel::Io::WantWrite: m_loop.Watch(unit->Fd(), tag, EPOLLOUT); return true;
      case vanlink::Channel::Io::Done: break;
    }
    unit->secured = true;
    unit->keyFingerprint = unit->Channel().PeerFingerprint();
    // Without a fingerprint there is nothing to pin or compare, so an encrypted peer that shows no
    // key is dropped.
    if (unit->Channel().Encrypted() && unit->keyFingerprint.empty()) return false;
    // Back to reading: a watch left on EPOLLOUT would wake the thread whenever the socket can be
    // written. The first read follows at once, because bytes the TLS layer has already taken in
    // would raise no new event.
    m_loop.Watch(unit->Fd(), tag, EPOLLIN);
  }
  // The result is kept rather than acted on, so messages that arrived just before the peer closed
  // are still handled.
  const bool open = unit->Stream().Fill();
  unit->lastReceivedMs = NowMs();
  vanlink::Message message;
  for (;;) {
    switch (unit->Stream().Next(message)) {
      case vanlink::MessageAssembler::Result::NeedMore: return open;
      case vanlink::MessageAssembler::Result::Version:
        vanlink::SendRefusal(unit->Channel(), vanlink::MessageStream::Result::Version);
        return false;
      case vanlink::MessageAssembler::Result::Malformed:
        vanlink::SendRefusal(unit->Channel(), vanlink::MessageStream::Result::Malformed);
        return false;
      case vanlink::MessageAssembler::Result::Message: break;
    }
    if (unit->info.deviceId.empty()) {
      if (!Greet(unit, message)) return false;
    } else if (message.head.session != 0) {
      unit->Route(std::move(message));
    }
  }
}

// Does nothing for a connection that was already forgotten, so a second call is harmless.
void CLoginService::Forget(const std::shared_ptr<CUnitConnection>& unit) {
  const auto found = m_connections.find(unit.get());
  if (found == m_connections.end()) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto named = m_units.find(unit->info.deviceId);
    // The ID may already belong to a newer connection of the same unit, as after Greet has
    // replaced this one; that entry must stay.
    if (named != m_units.end() && named->second == unit) m_units.erase(named);
  }
  // Unwatched while the descriptor is still open, since a closed one's number can be given to
  // another socket.
  m_loop.Unwatch(unit->Fd());
  unit->Close();
  m_retired.push_back(std::move(found->second));  // alive until the events that name it are handled
  m_connections.erase(found);
}

void CLoginService::Sweep(int64_t now) {
  // Collected first and forgotten after the loop, because Forget erases from the map being walked.
  std::vector<std::shared_ptr<CUnitConnection>> dropped;
  for (const auto& [raw, unit] : m_connections) {
    const bool greeted = !unit->info.deviceId.empty();
    // Before the Hello the time counts from the accept, so sending a few bytes now and then does
    // not extend it. After it, the time counts from the last input.
    if ((!greeted && now - unit->acceptedMs > kHelloTimeoutMs) ||
        (greeted && now - unit->lastReceivedMs > vanlink::kLinkLostMs))
      dropped.push_back(unit);
    else if (greeted)
      unit->KeepAliveIfIdle(now);
  }
  for (const auto& unit : dropped) Forget(unit);
}

void CLoginService::Run() {
  int listenFd;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    listenFd = m_socket;
  }
  m_loop.Watch(listenFd, kListenTag, EPOLLIN);
  int64_t backoffUntil = 0;
  int64_t nextSweep = NowMs() + kSweepMs;
  epoll_event events[64];
  for (bool running = true; running;) {
    int64_t now = NowMs();
    // An overdue sweep gives a wait of 0, not a negative one, which epoll would take as no limit.
    int64_t waitMs = std::clamp<int64_t>(nextSweep - now, 0, kSweepMs);
    // The two deadlines use different clocks: the sweep runs on the library's, the pause in
    // accepting on real time.
    if (backoffUntil) waitMs = std::min(waitMs, std::max<int64_t>(0, backoffUntil - vanlink::NowMs()));
    const int ready = m_loop.Wait(events, 64, static_cast<int>(waitMs));
    ++m_wakes;
    // An interrupted wait leaves ready at -1, so the event loop below is skipped and the sweep
    // still gets its turn.
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < ready; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == ServiceLoop::kWakeTag) {
        // The rest of this batch is still handled before the loop ends.
        running = false;
      } else if (tag == kListenTag) {
        AcceptWaiting(listenFd, backoffUntil);
      } else {
        // The tag serves just as a key here: it may name a connection that is gone, so it is not
        // followed before the lookup succeeds.
        const auto found = m_connections.find(reinterpret_cast<CUnitConnection*>(tag));
        if (found == m_connections.end()) continue;  // forgotten earlier in this batch
        // A copy of its own, because Forget removes the map's entry while the connection is still
        // in use.
        const std::shared_ptr<CUnitConnection> unit = found->second;
        if (!Serve(unit)) Forget(unit);
      }
    }
    // Released only now: while a forgotten connection is held, a new one cannot get its address,
    // so a late event in the batch cannot be taken for the new one's.
    m_retired.clear();
    now = NowMs();
    if (backoffUntil && vanlink::NowMs() >= backoffUntil) {
      backoffUntil = 0;
      m_loop.Watch(listenFd, kListenTag, EPOLLIN);
    }
    if (now >= nextSweep) {
      Sweep(now);
      m_retired.clear();
      // Counted from now, not from the missed time, so a delayed thread does not run several
      // sweeps in a row.
      nextSweep = now + kSweepMs;
    }
  }
}
