/*
 * One loop thread accepts connections, reads datagrams on the same port number and tells terminals
 * from media connections by their first byte. Terminal messages are reassembled and given to
 * m_desk, while stream packets go to the link registered for their phone and channel. A connection
 * that feeds a single link is handed to that link, whose receiver then reads it. The peers belong
 * to the loop thread, and Stop touches them only after joining it; m_lock guards what other
 * threads share, such as the stream table, the port and the media host. Dropped peers wait in
 * m_retired until nothing refers to them.
 */
#include "jt_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "jt_link.h"
#include "jt_terminal.h"
#include "library_clock.h"
#include "vanlink/wire_socket.h"

namespace {

// An event's 64-bit field holds either a fixed tag or the address of a Peer; numbers this small do
// not collide with heap addresses.
constexpr uint64_t kListenTag = 1, kUdpTag = 2;
constexpr size_t kReadBytes = 64u << 10;

// Resets the descriptor to -1, so a repeated call does not close a number that has since been
// reused.
void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

// Its address serves as map key, event tag and media tag, so it must stay allocated as long as an
// event of the current batch may name it. The links are held weakly, so a connection does not keep
// a session alive.
struct CJtService::Peer {
  enum class Kind { Unknown, Terminal, Media };
  int fd = -1;  // a terminal's is owned by the terminal, the others' by the peer
  Kind kind = Kind::Unknown;
  std::string localAddress;
  int64_t acceptedMs = 0, lastMs = 0;
  std::shared_ptr<CJtTerminal> terminal;
  // Media:
  jt::PacketSplitter packets;
  uint64_t routedBytes = 0, unroutedBytes = 0;
  std::vector<std::weak_ptr<CJtLink>> fed;  // links this connection's packets went to
};

CJtService::CJtService() = default;
CJtService::~CJtService() { Stop(); }

bool CJtService::IsTerminalId(const std::string& address) { return address.rfind(kIdPrefix, 0) == 0; }

// Port 0 lets the system choose. The number is then read back with getsockname and used for UDP as
// well: if TCP got 40000, UDP must get 40000 too. If that bind or the thread's start fails, both
// sockets are closed and Start can be tried again.
int32_t CJtService::Start(int32_t port) {
  if (port < 0 || port > 65535) return VANLINK_ERR_ARGUMENT;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_loop.Running()) return VANLINK_ERR_BUSY;
  m_listen = vanlink::ListenTcp("", static_cast<uint16_t>(port), 256);
  if (m_listen < 0) return VANLINK_ERR_SOCKET;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &length);
  m_port = ntohs(bound.sin_port);
  m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<uint16_t>(m_port));
  m_stop = false;
  m_clock = &LibraryClock();
  if (m_udp < 0 || bind(m_udp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      !m_loop.Start([this] { Run(); }, {{m_listen, kListenTag}, {m_udp, kUdpTag}})) {
    CloseQuietly(m_listen);
    CloseQuietly(m_udp);
    m_port = 0;
    return VANLINK_ERR_SOCKET;
  }
  return VANLINK_OK;
}

// The thread is taken out under m_lock but joined without it, because the loop takes that lock to
// route packets and could otherwise never finish. For the same reason this must not run on the
// loop thread itself. After the join the peers can be cleared without a lock.
void CJtService::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_loop.Running()) return;
    m_stop = true;
    thread = m_loop.Stop();
  }
  thread.join();
  for (auto& [raw, peer] : m_peers) {
    if (peer->terminal) {
      peer->terminal->Close();
    } else {
      CloseQuietly(peer->fd);
    }
    for (const auto& weak : peer->fed)
      if (auto link = weak.lock()) link->OnMediaClosed(reinterpret_cast<uint64_t>(raw));
  }
  m_peers.clear();
  m_retired.clear();
  m_terminals.Clear();
  std::lock_guard<std::mutex> guard(m_lock);
  m_streams.clear();
  CloseQuietly(m_listen);
  CloseQuietly(m_udp);
  m_loop.Close();
  m_port = 0;
}

int32_t CJtService::Port() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_port;
}

// Peers belong to the loop thread, so this sets a flag and wakes the loop, which judges the
// connected terminals again. A list that is refused triggers nothing.
int32_t CJtService::SetAccepted(const std::string& list) {
  const int32_t result = m_admission.Set(list);
  if (result != VANLINK_OK) return result;
  std::lock_guard<std::mutex> guard(m_lock);
  m_reevaluate = true;
  m_loop.Wake();
  return VANLINK_OK;
}

void CJtService::SetMediaHost(const std::string& host) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mediaHost = host;
}

// Without a configured host the terminal is given the local address its own connection arrived on,
// which it can evidently reach.
std::string CJtService::MediaHost(const CJtTerminal& terminal) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_mediaHost.empty() ? terminal.LocalAddress() : m_mediaHost;
}

// Returns null for a foreign id and for a terminal that is unknown, not online or closed. The
// phone is kept in canonical form because RoutePacket looks streams up by that form.
std::shared_ptr<CLink> CJtService::OpenLink(const std::string& deviceId) {
  if (!IsTerminalId(deviceId)) return nullptr;
  const std::string phone = jt::CanonicalPhone(deviceId.substr(std::strlen(kIdPrefix)));
  const std::shared_ptr<CJtTerminal> terminal = m_terminals.Find(phone);
  if (!terminal || terminal->Snapshot().state != CJtTerminal::State::Online || terminal->Closed()) return nullptr;
  auto link = std::make_shared<CJtLink>(terminal, *this, phone);
  terminal->AddLink(link);
  return link;
}

std::vector<DeviceInfoRecord> CJtService::Records() { return m_terminals.Records(); }

// A later link for the same phone and channel replaces the earlier one.
void CJtService::AttachStream(const std::string& phone, uint8_t channel, const std::shared_ptr<CJtLink>& link) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_streams[{phone, channel}] = link;
}

// Removes the entry only if it is the caller's or has expired. If B attached to A's channel, A's
// late detach leaves B in place. When called from the link's destructor the weak pointer is
// already expired, so the entry goes as well.
void CJtService::DetachStream(const std::string& phone, uint8_t channel, const CJtLink* link) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_streams.find({phone, channel});
  if (found == m_streams.end()) return;
  const auto current = found->second.lock();
  if (!current || current.get() == link) m_streams.erase(found);
}

void CJtService::Run() {
  int64_t lastSweep = NowMs();
  epoll_event events[64];
  while (!m_stop) {
    const int count = m_loop.Wait(events, 64, kSweepMs);
    const int64_t now = NowMs();
    for (int i = 0; i < count && !m_stop; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == ServiceLoop::kWakeTag) {
        m_loop.Drain();
      } else if (tag == kListenTag) {
        Accept(now);
      } else if (tag == kUdpTag) {
        ReadDatagrams();
      } else {
        // Looked up, not dereferenced: an earlier event of this batch may have dropped the peer.
        const auto found = m_peers.find(reinterpret_cast<Peer*>(tag));
        if (found != m_peers.end()) Read(*found->second, now);
      }
    }
    // Freed only after the batch. Otherwise Accept could get a new Peer at the same address, and a
    // leftover event of the old one would reach it.
    m_retired.clear();
    // The flag is cleared before the work, so a list set during Reevaluate is picked up on the
    // next turn.
    if (m_reevaluate.exchange(false)) Reevaluate();
    if (now - lastSweep >= kSweepMs) {
      Sweep(now);
      m_retired.clear();
      lastSweep = now;
    }
  }
}

void CJtService::Accept(int64_t now) {
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int fd = accept4(m_listen, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Above the limit a connection is still accepted and then closed, so that it does not stay in
    // the listen queue.
    if (m_peers.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    peer->acceptedMs = peer->lastMs = now;
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) peer->localAddress = AddressText(local);
    m_loop.Watch(fd, reinterpret_cast<uint64_t>(peer.get()), EPOLLIN | EPOLLRDHUP);
    Peer* raw = peer.get();
    m_peers[raw] = std::move(peer);
  }
}

// Harmless for a peer already dropped. The object moves to m_retired because Read and HandleFrames
// may still hold a reference to it. Erasing changes m_peers, so loops over the map must stop after
// a call or collect their peers first.
void CJtService::Drop(Peer* peer) {
  const auto found = m_peers.find(peer);
  if (found == m_peers.end()) return;
  m_loop.Unwatch(peer->fd);
  if (peer->terminal) {
    m_terminals.Remove(peer->terminal->Snapshot().phone, peer->terminal.get());
    peer->terminal->Close();
  } else {
    CloseQuietly(peer->fd);
  }
  for (const auto& weak : peer->fed)
    if (auto link = weak.lock()) link->OnMediaClosed(reinterpret_cast<uint64_t>(peer));
  m_retired.push_back(std::move(found->second));
  m_peers.erase(found);
}

void CJtService::Read(Peer& peer, int64_t now) {
  uint8_t buffer[kReadBytes];
  // A few reads per wake, so that one fast sender cannot starve the others.
  for (int pass = 0; pass < 4; ++pass) {
    const ssize_t got = recv(peer.fd, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Drop(&peer);
      return;
    }
    if (got < 0) return;
    peer.lastMs = now;
    // The first byte received settles the kind for the life of the connection.
    if (peer.kind == Peer::Kind::Unknown) {
      if (buffer[0] == jt::kFlag) {
        peer.kind = Peer::Kind::Terminal;
        peer.terminal = std::make_shared<CJtTerminal>(peer.fd, peer.localAddress, *m_clock);
        peer.terminal->acceptedMs = now;
      } else if (buffer[0] == 0x30) {
        peer.kind = Peer::Kind::Media;
      } else {
        Drop(&peer);  // neither of the standards
        return;
      }
    }
    if (peer.kind == Peer::Kind::Terminal) {
      peer.terminal->lastReceivedMs = now;
      peer.terminal->splitter.Append(buffer, static_cast<size_t>(got));
      HandleFrames(peer, now);
      // The peer may have been dropped while its frames were handled; it is still allocated in
      // m_retired, but must not be read again.
      if (m_retired.size() && m_retired.back().get() == &peer) return;  // dropped meanwhile
      CJtTerminal& terminal = *peer.terminal;
      // Bad frames are tolerated in proportion: with no good frame the 65th drops the connection,
      // after 1000 good ones the 1065th does.
      if (terminal.splitter.JunkBytes() > kMaxJunkBytes || terminal.badFrames > 64 + terminal.goodFrames ||
          terminal.closeAfterSend) {
        Drop(&peer);
        return;
      }
    } else {
      peer.packets.Append(buffer, static_cast<size_t>(got));
      jt::Packet packet;
      while (peer.packets.Next(packet)) {
        RoutePacket(packet, reinterpret_cast<uint64_t>(&peer), &peer);
        // The stream's own session reads the connection from now on.
        if (peer.fed.size() == 1 && HandOver(peer)) return;
      }
      // Once a single packet has found its link, unrouted bytes no longer count against the
      // connection, and the allowance for junk grows with the routed bytes.
      if ((peer.routedBytes == 0 && peer.unroutedBytes > kMaxUnroutedBytes) ||
          peer.packets.JunkBytes() > kMaxJunkBytes + peer.routedBytes) {
        Drop(&peer);
        return;
      }
    }
    if (static_cast<size_t>(got) < sizeof buffer) return;
  }
}

// Watching stops before the offer, because once the link accepts, its receiver may read or close
// the descriptor at any moment.
bool CJtService::HandOver(Peer& peer) {
  const std::shared_ptr<CJtLink> link = peer.fed.front().lock();
  if (!link) return false;
  std::vector<uint8_t> pending = peer.packets.TakePending();
  m_loop.Unwatch(peer.fd);
  // The bytes are passed as a copy, so they are still here to put back if the link refuses.
  if (!link->AdoptMedia(peer.fd, pending)) {
    // Not taken: the service reads on, the bytes back where they were.
    peer.packets.Append(pending.data(), pending.size());
    m_loop.Watch(peer.fd, reinterpret_cast<uint64_t>(&peer), EPOLLIN | EPOLLRDHUP);
    return false;
  }
  // Drop is not used here: it would close the descriptor the link now owns and report the media as
  // ended.
  const auto found = m_peers.find(&peer);
  peer.fd = -1;
  peer.fed.clear();
  m_retired.push_back(std::move(found->second));
  m_peers.erase(found);
  return true;
}

void CJtService::ReadDatagrams() {
  uint8_t datagram[2048];
  for (int pass = 0; pass < 256; ++pass) {
    const ssize_t got = recv(m_udp, datagram, sizeof datagram, 0);
    if (got <= 0) return;
    size_t at = 0;
    jt::Packet packet;
    size_t consumed = 0;
    // A datagram may hold several packets back to back; the first that does not parse ends it and
    // the rest is discarded.
    while (at < static_cast<size_t>(got) &&
           jt::ParsePacket(datagram + at, static_cast<size_t>(got) - at, packet, consumed) == jt::PacketCheck::Ok) {
      RoutePacket(packet, 0, nullptr);
      at += consumed;
    }
  }
}

// Runs on the loop thread and, through RouteForeign, on receivers' threads, where from is null and
// no peer may be touched. The shared pointer keeps the link alive after m_lock is released, so
// OnPacket runs without the service's lock.
void CJtService::RoutePacket(const jt::Packet& packet, uint64_t mediaTag, Peer* from) {
  std::shared_ptr<CJtLink> link;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_streams.find({jt::CanonicalPhone(packet.sim), packet.channel});
    if (found != m_streams.end()) link = found->second.lock();
  }
  if (!link) {
    if (from) from->unroutedBytes += packet.length;
    return;
  }
  if (from) {
    from->routedBytes += packet.length;
    bool known = false;
    for (const auto& weak : from->fed) known = known || weak.lock() == link;
    if (!known) {
      // Expired links are removed before the new one is added, so a session reopened on the same
      // connection brings the count back to one and Read can hand the connection over.
      std::erase_if(from->fed, [](const std::weak_ptr<CJtLink>& weak) { return weak.expired(); });
      from->fed.push_back(link);
    }
  }
  link->OnPacket(packet, mediaTag);
}

void CJtService::RouteForeign(const jt::Packet& packet) { RoutePacket(packet, 0, nullptr); }

// The first good frame fixes the terminal's identity, and each later one must carry the same
// number. Encrypted messages count as bad frames. A message split into packages is handled once
// the last missing part has come.
void CJtService::HandleFrames(Peer& peer, int64_t now) {
  CJtTerminal& terminal = *peer.terminal;
  std::vector<uint8_t> frame;
  while (terminal.splitter.Next(frame)) {
    jt::Message message;
    if (jt::DecodeFrame(frame.data(), frame.size(), message) != jt::FrameCheck::Ok || message.head.encryption != 0) {
      ++terminal.badFrames;
      continue;
    }
    ++terminal.goodFrames;
    const CJtTerminal::Identity identity = terminal.Snapshot();
    if (identity.digits.empty()) {
      terminal.Update([&](CJtTerminal::Identity& id) {
        id.digits = message.head.phone;
        id.phone = jt::CanonicalPhone(message.head.phone);
        id.v2019 = message.head.v2019;
        id.protocolVersion = message.head.protocolVersion;
      });
    } else if (identity.digits != message.head.phone) {
      Drop(&peer);  // a connection speaks for one terminal only
      return;
    }
    std::optional<jt::Message> whole = terminal.packages.Add(std::move(message), now);
    if (whole) Handle(peer, std::move(*whole), now);
    if (m_retired.size() && m_retired.back().get() == &peer) return;
  }
}

void CJtService::Handle(Peer& peer, jt::Message&& message, int64_t) {
  const std::shared_ptr<CJtTerminal> replaced = m_desk.Handle(peer.terminal, std::move(message));
  if (!replaced) return;
  // The terminal came back on a new connection: the old one is dead.
  for (auto& [raw, other] : m_peers)
    if (other->terminal == replaced) {
      // Drop erases from the map being walked, so the loop has to end here.
      Drop(raw);
      break;
    }
}

// Collects first and drops afterwards, since Drop changes m_peers.
void CJtService::Reevaluate() {
  std::vector<Peer*> dropped;
  for (auto& [raw, peer] : m_peers)
    if (peer->terminal && m_desk.Reevaluate(*peer->terminal)) dropped.push_back(raw);
  for (Peer* peer : dropped) Drop(peer);
}

// Media connections and identified terminals are judged by their last received bytes. A connection
// without a phone number is judged from its acceptance, so trickling bytes do not extend its time.
void CJtService::Sweep(int64_t now) {
  std::vector<Peer*> stale;
  for (auto& [raw, peer] : m_peers) {
    const bool identified = peer->terminal && !peer->terminal->Snapshot().phone.empty();
    if (peer->kind == Peer::Kind::Media) {
      if (now - peer->lastMs > kMediaIdleMs) stale.push_back(raw);
    } else if (!identified) {
      if (now - peer->acceptedMs > kIdentifyTimeoutMs) stale.push_back(raw);
    } else if (now - peer->lastMs > kSilentMs) {
      stale.push_back(raw);
    }
  }
  for (Peer* peer : stale) Drop(peer);
}
