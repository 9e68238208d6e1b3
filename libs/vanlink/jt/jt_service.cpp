#include "jt_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <system_error>

#include "jt_link.h"
#include "jt_terminal.h"
#include "jt_text.h"
#include "library_clock.h"
#include "vanlink/jt/jt808_messages.h"
#include "vanlink/wire_socket.h"

namespace {

constexpr uint64_t kWakeTag = 0, kListenTag = 1, kUdpTag = 2;
constexpr size_t kReadBytes = 64u << 10;

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

bool ValidPhone(const std::string& phone) {
  return !phone.empty() && phone.size() <= 20 && phone.find_first_not_of("0123456789") == std::string::npos;
}

bool ValidCode(const std::string& code) {
  if (code.empty() || code.size() > jt::kMaxAuthCode) return false;
  for (const char c : code)
    if (c < 0x21 || c > 0x7E || c == ',') return false;
  return true;
}

std::string NewCode() {
  std::random_device random;
  static const char kHex[] = "0123456789ABCDEF";
  std::string code;
  for (int i = 0; i < 16; ++i) code += kHex[random() % 16];
  return code;
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

}  // namespace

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

int32_t CJtService::Start(int32_t port) {
  if (port < 0 || port > 65535) return VANLINK_ERR_ARGUMENT;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_thread.joinable()) return VANLINK_ERR_BUSY;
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
  int wake[2] = {-1, -1};
  if (m_udp < 0 || bind(m_udp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0 || (m_epoll = epoll_create1(EPOLL_CLOEXEC)) < 0) {
    CloseQuietly(m_listen);
    CloseQuietly(m_udp);
    CloseQuietly(wake[0]);
    CloseQuietly(wake[1]);
    m_port = 0;
    return VANLINK_ERR_SOCKET;
  }
  m_wakeRead = wake[0];
  m_wakeWrite = wake[1];
  const std::pair<int, uint64_t> watched[] = {{m_wakeRead, kWakeTag}, {m_listen, kListenTag}, {m_udp, kUdpTag}};
  for (const auto& [fd, tag] : watched) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
  }
  m_stop = false;
  m_clock = &LibraryClock();
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    CloseQuietly(m_listen);
    CloseQuietly(m_udp);
    CloseQuietly(m_wakeRead);
    CloseQuietly(m_wakeWrite);
    CloseQuietly(m_epoll);
    m_port = 0;
    return VANLINK_ERR_SOCKET;
  }
  return VANLINK_OK;
}

void CJtService::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_thread.joinable()) return;
    m_stop = true;
    const char byte = 1;
    if (write(m_wakeWrite, &byte, 1) < 0) {
      // The pipe is full, so the thread wakes anyway.
    }
    thread = std::move(m_thread);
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
  std::lock_guard<std::mutex> guard(m_lock);
  m_terminals.clear();
  m_streams.clear();
  CloseQuietly(m_listen);
  CloseQuietly(m_udp);
  CloseQuietly(m_wakeRead);
  CloseQuietly(m_wakeWrite);
  CloseQuietly(m_epoll);
  m_port = 0;
}

int32_t CJtService::Port() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_port;
}

int32_t CJtService::SetAccepted(const std::string& list) {
  std::string text = list;
  for (char& c : text)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream words(text);
  std::map<std::string, std::string> accepted;
  std::set<std::string> refused;
  for (std::string word; words >> word;) {
    if (word[0] == '-') {
      const std::string phone = word.substr(1);
      if (!ValidPhone(phone)) return VANLINK_ERR_ARGUMENT;
      refused.insert(jt::CanonicalPhone(phone));
      continue;
    }
    const size_t equals = word.find('=');
    const std::string phone = word.substr(0, equals);
    const std::string code = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (!ValidPhone(phone) || (equals != std::string::npos && !ValidCode(code))) return VANLINK_ERR_ARGUMENT;
    accepted[jt::CanonicalPhone(phone)] = code;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A code issued during this run stays for a number accepted again without one.
    for (auto& [phone, code] : accepted) {
      const auto old = m_accepted.find(phone);
      if (code.empty() && old != m_accepted.end()) code = old->second;
    }
    m_accepted = std::move(accepted);
    m_refused = std::move(refused);
    m_reevaluate = true;
    if (m_wakeWrite >= 0) {
      const char byte = 1;
      if (write(m_wakeWrite, &byte, 1) < 0) {
        // Full: the thread wakes anyway.
      }
    }
  }
  return VANLINK_OK;
}

void CJtService::SetMediaHost(const std::string& host) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mediaHost = host;
}

std::string CJtService::MediaHost(const CJtTerminal& terminal) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_mediaHost.empty() ? terminal.LocalAddress() : m_mediaHost;
}

CJtService::Decision CJtService::Decide(const std::string& phone, std::string* code) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_refused.count(phone)) return Decision::Refused;
  const auto found = m_accepted.find(phone);
  if (found == m_accepted.end()) return Decision::Waiting;
  if (found->second.empty()) found->second = NewCode();
  if (code) *code = found->second;
  return Decision::Accepted;
}

std::shared_ptr<CLink> CJtService::OpenLink(const std::string& deviceId) {
  if (!IsTerminalId(deviceId)) return nullptr;
  const std::string phone = jt::CanonicalPhone(deviceId.substr(std::strlen(kIdPrefix)));
  std::shared_ptr<CJtTerminal> terminal;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_terminals.find(phone);
    if (found == m_terminals.end()) return nullptr;
    terminal = found->second;
  }
  if (terminal->Snapshot().state != CJtTerminal::State::Online || terminal->Closed()) return nullptr;
  auto link = std::make_shared<CJtLink>(terminal, *this, phone);
  terminal->AddLink(link);
  return link;
}

std::vector<DeviceInfoRecord> CJtService::Records() {
  std::vector<std::shared_ptr<CJtTerminal>> terminals;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [phone, terminal] : m_terminals) terminals.push_back(terminal);
  }
  std::vector<DeviceInfoRecord> records;
  for (const auto& terminal : terminals) {
    const CJtTerminal::Identity identity = terminal->Snapshot();
    if (identity.state != CJtTerminal::State::Online && identity.state != CJtTerminal::State::Waiting) continue;
    DeviceInfoRecord record{};
    const std::string id = kIdPrefix + identity.phone;
    CopyText(record.deviceId, id);
    CopyText(record.deviceAddress, id);
    const bool online = identity.state == CJtTerminal::State::Online;
    const int channels = identity.haveAttributes ? identity.attributes.maxVideoChannels : 0;
    record.channelCount = static_cast<int8_t>(online ? (channels > 8 ? 8 : channels) : 0);
    record.jtState = online ? DEVICE_JT_ONLINE : DEVICE_JT_WAITING;
    CopyText(record.jtPlate, identity.plate);
    CopyText(record.jtMaker, identity.maker);
    records.push_back(record);
  }
  return records;
}

void CJtService::AttachStream(const std::string& phone, uint8_t channel, const std::shared_ptr<CJtLink>& link) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_streams[{phone, channel}] = link;
}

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
    const int count = epoll_wait(m_epoll, events, 64, kSweepMs);
    const int64_t now = NowMs();
    for (int i = 0; i < count && !m_stop; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kWakeTag) {
        char drain[64];
        while (read(m_wakeRead, drain, sizeof drain) > 0) {
        }
      } else if (tag == kListenTag) {
        Accept(now);
      } else if (tag == kUdpTag) {
        ReadDatagrams();
      } else {
        const auto found = m_peers.find(reinterpret_cast<Peer*>(tag));
        if (found != m_peers.end()) Read(*found->second, now);
      }
    }
    m_retired.clear();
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
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = reinterpret_cast<uint64_t>(peer.get());
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    Peer* raw = peer.get();
    m_peers[raw] = std::move(peer);
  }
}

void CJtService::Drop(Peer* peer) {
  const auto found = m_peers.find(peer);
  if (found == m_peers.end()) return;
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, peer->fd, nullptr);
  if (peer->terminal) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      const std::string phone = peer->terminal->Snapshot().phone;
      const auto known = m_terminals.find(phone);
      if (known != m_terminals.end() && known->second == peer->terminal) m_terminals.erase(known);
    }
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
      if (m_retired.size() && m_retired.back().get() == &peer) return;  // dropped meanwhile
      CJtTerminal& terminal = *peer.terminal;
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
      if ((peer.routedBytes == 0 && peer.unroutedBytes > kMaxUnroutedBytes) ||
          peer.packets.JunkBytes() > kMaxJunkBytes + peer.routedBytes) {
        Drop(&peer);
        return;
      }
    }
    if (static_cast<size_t>(got) < sizeof buffer) return;
  }
}

bool CJtService::HandOver(Peer& peer) {
  const std::shared_ptr<CJtLink> link = peer.fed.front().lock();
  if (!link) return false;
  std::vector<uint8_t> pending = peer.packets.TakePending();
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, peer.fd, nullptr);
  if (!link->AdoptMedia(peer.fd, pending)) {
    // Not taken: the service reads on, the bytes back where they were.
    peer.packets.Append(pending.data(), pending.size());
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = reinterpret_cast<uint64_t>(&peer);
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, peer.fd, &event);
    return false;
  }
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
    while (at < static_cast<size_t>(got) &&
           jt::ParsePacket(datagram + at, static_cast<size_t>(got) - at, packet, consumed) == jt::PacketCheck::Ok) {
      RoutePacket(packet, 0, nullptr);
      at += consumed;
    }
  }
}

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
      std::erase_if(from->fed, [](const std::weak_ptr<CJtLink>& weak) { return weak.expired(); });
      from->fed.push_back(link);
    }
  }
  link->OnPacket(packet, mediaTag);
}

void CJtService::RouteForeign(const jt::Packet& packet) { RoutePacket(packet, 0, nullptr); }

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

void CJtService::Reply(CJtTerminal& terminal, const jt::Message& message, uint8_t result) {
  terminal.Post(jt::kPlatformReply, jt::Encode(jt::GeneralReply{message.head.serial, message.head.id, result}),
                kServiceSendMs);
}

void CJtService::Handle(Peer& peer, jt::Message&& message, int64_t) {
  CJtTerminal& terminal = *peer.terminal;
  const bool online = terminal.Snapshot().state == CJtTerminal::State::Online;
  switch (message.head.id) {
    case jt::kRegister: Register(peer, message); return;
    case jt::kAuthenticate: Authenticate(peer, message); return;
    case jt::kHeartbeat: Reply(terminal, message, jt::kResultOk); return;
    case jt::kDeregister:
      Reply(terminal, message, jt::kResultOk);
      terminal.closeAfterSend = true;
      return;
    case jt::kTerminalReply:
    case jt::kResourceList: terminal.OnAnswer(message.head.id, message.body); return;
    case jt::kAvAttributes: {
      jt::AvAttributes attributes;
      if (jt::Decode(message.body, attributes))
        terminal.Update([&](CJtTerminal::Identity& id) {
          id.attributes = attributes;
          id.haveAttributes = true;
        });
      terminal.OnAnswer(message.head.id, message.body);
      return;
    }
    case jt::kPosition:
    case jt::kPositionBatch: {
      if (!online) {
        Reply(terminal, message, jt::kResultFailed);
        return;
      }
      std::vector<jt::Position> positions(1);
      const bool valid = message.head.id == jt::kPosition ? jt::Decode(message.body, positions[0])
                                                          : jt::DecodeBatch(message.body, positions);
      Reply(terminal, message, valid ? jt::kResultOk : jt::kResultBadMessage);
      if (!valid) return;
      for (const auto& link : terminal.Links())
        for (const jt::Position& position : positions) link->OnPosition(position);
      return;
    }
    default: Reply(terminal, message, online ? jt::kResultUnsupported : jt::kResultFailed); return;
  }
}

void CJtService::Register(Peer& peer, const jt::Message& message) {
  CJtTerminal& terminal = *peer.terminal;
  jt::Registration registration;
  const CJtTerminal::Identity identity = terminal.Snapshot();
  if (!jt::Decode(message.body, identity.v2019, registration)) {
    Reply(terminal, message, jt::kResultBadMessage);
    return;
  }
  const std::string maker = TerminalText(registration.maker + " " + registration.model, 31);
  const std::string plate = TerminalText(registration.plate, 31);
  std::string code;
  const Decision decision = Decide(identity.phone, &code);
  terminal.Update([&](CJtTerminal::Identity& id) {
    id.maker = maker;
    id.plate = plate;
    id.pendingRegistration.reset();
    if (decision == Decision::Accepted) {
      id.state = CJtTerminal::State::Registered;
      id.authCode = code;
    } else if (decision == Decision::Waiting) {
      id.state = CJtTerminal::State::Waiting;
      id.pendingRegistration = message.head.serial;
    }
  });
  if (decision == Decision::Waiting) {
    // Listed for the operator; the answer goes out once accepted (or refused).
    std::lock_guard<std::mutex> guard(m_lock);
    m_terminals[identity.phone] = peer.terminal;
    return;
  }
  jt::RegistrationReply reply{message.head.serial, jt::kRegisterOk, code};
  if (decision == Decision::Refused) {
    reply.result = jt::kRegisterNoTerminal;
    terminal.closeAfterSend = true;
  }
  terminal.Post(jt::kRegisterReply, jt::Encode(reply), kServiceSendMs);
}

void CJtService::Authenticate(Peer& peer, const jt::Message& message) {
  CJtTerminal& terminal = *peer.terminal;
  const CJtTerminal::Identity identity = terminal.Snapshot();
  jt::Authentication auth;
  if (!jt::Decode(message.body, identity.v2019, auth)) {
    Reply(terminal, message, jt::kResultBadMessage);
    return;
  }
  std::string code;
  const Decision decision = Decide(identity.phone, &code);
  if (decision != Decision::Accepted || auth.code != code) {
    Reply(terminal, message, jt::kResultFailed);
    if (decision == Decision::Refused) {
      terminal.closeAfterSend = true;
    } else if (decision == Decision::Waiting) {
      terminal.Update([](CJtTerminal::Identity& id) { id.state = CJtTerminal::State::Waiting; });
      std::lock_guard<std::mutex> guard(m_lock);
      m_terminals[identity.phone] = peer.terminal;
    }
    return;
  }
  terminal.Update([](CJtTerminal::Identity& id) { id.state = CJtTerminal::State::Online; });
  std::shared_ptr<CJtTerminal> replaced;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto& slot = m_terminals[identity.phone];
    if (slot && slot != peer.terminal) replaced = slot;
    slot = peer.terminal;
  }
  if (replaced) {
    // The terminal came back on a new connection: the old one is dead.
    for (auto& [raw, other] : m_peers)
      if (other->terminal == replaced) {
        Drop(raw);
        break;
      }
  }
  Reply(terminal, message, jt::kResultOk);
  terminal.Post(jt::kAvAttributesQuery, {}, kServiceSendMs);  // its channels, answered by 0x1003
}

void CJtService::Reevaluate() {
  std::vector<Peer*> peers;
  for (auto& [raw, peer] : m_peers)
    if (peer->terminal) peers.push_back(raw);
  for (Peer* peer : peers) {
    CJtTerminal& terminal = *peer->terminal;
    const CJtTerminal::Identity identity = terminal.Snapshot();
    if (identity.phone.empty()) continue;
    std::string code;
    const Decision decision = Decide(identity.phone, &code);
    if (decision == Decision::Refused) {
      if (identity.pendingRegistration)
        terminal.Post(jt::kRegisterReply,
                      jt::Encode(jt::RegistrationReply{*identity.pendingRegistration, jt::kRegisterNoTerminal, ""}),
                      kServiceSendMs);
      Drop(peer);
    } else if (decision == Decision::Accepted && identity.state == CJtTerminal::State::Waiting &&
               identity.pendingRegistration) {
      terminal.Update([&](CJtTerminal::Identity& id) {
        id.state = CJtTerminal::State::Registered;
        id.authCode = code;
        id.pendingRegistration.reset();
      });
      terminal.Post(jt::kRegisterReply,
                    jt::Encode(jt::RegistrationReply{*identity.pendingRegistration, jt::kRegisterOk, code}),
                    kServiceSendMs);
    } else if (decision == Decision::Waiting && identity.state == CJtTerminal::State::Online) {
      Drop(peer);  // no longer accepted: it has to ask again
    }
  }
}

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
