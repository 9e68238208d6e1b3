/*
 * Makes the simulated unit reachable in one of two modes. Without a dial host, one thread answers
 * UDP searches and another accepts TCP connections, each then run on its own thread; with one, the
 * dial thread connects out and runs one connection at a time itself. Start prepares the
 * configuration, key and sockets before the threads that use them, and Stop ends the threads
 * before it closes the sockets. The loops watch m_stopping between short waits.
 */
#include "unit_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "sim_connection.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire_socket.h"

namespace {

// Without an explicit count, the highest channel used in any recording decides: mask 0101 has 29
// leading zeros, so 32 - 29 gives 3 channels. An empty mask is handled apart, as __builtin_clz is
// undefined for 0.
int ChannelsOf(const SimOptions& options, const CRecordings& recordings) {
  if (options.channels > 0) return options.channels;
  uint32_t mask = 0;
  for (const auto& recording : recordings.All()) mask |= recording.info.channelMask;
  return mask ? 32 - __builtin_clz(mask) : 1;
}

int BindUdp(const std::string& text, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Accepts a dotted IPv4 address only; a host name gives -1.
  if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace

// The later members read m_options, not the moved-from parameter, and so rely on m_options and
// m_channels being declared before m_config and m_stall. The recordings are kept by reference and
// must outlive the server.
CUnitServer::CUnitServer(SimOptions options, const CRecordings& recordings)
    : m_options(std::move(options)),
      m_recordings(recordings),
      m_channels(ChannelsOf(m_options, recordings)),
      m_config(m_options.config, UnitIdentity{m_options.id, m_channels}),
      m_stall(m_options.faults) {}

CUnitServer::~CUnitServer() { Stop(); }

vanlink::UnitInfo CUnitServer::Info() const {
  vanlink::UnitInfo info;
  info.deviceId = m_options.id;
  info.channels = static_cast<int8_t>(m_channels);
  info.webUrl = m_options.webUrl;
  info.address = m_options.dialHost.empty() ? m_options.listen : "";
  info.keyFingerprint = m_key ? m_key->Fingerprint() : "";
  return info;
}

bool CUnitServer::TakeSession() {
  // Counts first and tests the result in one atomic step, so two connections cannot both take the
  // last slot. With a maximum of 2, the third caller reaches 3, is refused and takes its count
  // back.
  if (++m_sessions <= m_options.maxSessions) return true;
  --m_sessions;
  return false;
}

bool CUnitServer::Start(std::string& error) {
  if (!m_config.Load(error)) return false;
  // --other-key (or no key file): a key of this run alone, as an impostor (or a unit
  // with a new key) shows.
  m_key = m_options.faults.otherKey || m_options.key.empty() ? vanlink::UnitKey::Generate()
                                                             : vanlink::UnitKey::LoadOrCreate(m_options.key, error);
  if (!m_key) {
    if (error.empty()) error = "cannot make a key";
    return false;
  }
  // Dial mode opens no ports and returns before any connection exists; WaitDialledIn tells when
  // the first one is accepted.
  if (!m_options.dialHost.empty()) {
    m_dialler = std::thread(&CUnitServer::Dial, this);
    return true;
  }
  m_udp = BindUdp(m_options.listen, VANLINK_DEVICE_PORT);
  m_tcp = vanlink::ListenTcp(m_options.listen, VANLINK_DEVICE_PORT, 64);
  // If only one of the two sockets opened, it stays in its member until Stop closes it.
  if (m_udp < 0 || m_tcp < 0) {
    error = "cannot listen on " + m_options.listen + " port " + std::to_string(VANLINK_DEVICE_PORT) +
            " (in use, or not an address of this machine)";
    return false;
  }
  m_discovery = std::thread(&CUnitServer::Discover, this);
  m_acceptor = std::thread(&CUnitServer::Accept, this);
  return true;
}

bool CUnitServer::WaitDialledIn(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The flag is never reset, so this stays true after the first connection has ended.
  return m_dialled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_hasDialledIn; });
}

void CUnitServer::Stop() {
  m_stopping = true;
  m_dialled.notify_all();
  // Joined before the list is taken, so that the accept thread cannot add a connection afterwards.
  // A dialled connection is not in the list: joining m_dialler waits for its Run to return.
  for (std::thread* thread : {&m_discovery, &m_acceptor, &m_dialler})
    if (thread->joinable()) thread->join();
  std::list<Running> connections;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Swapped out so that m_lock is not held during the joins below.
    connections.swap(m_connections);
  }
  for (auto& running : connections) {
    running.connection->Stop();
    if (running.thread.joinable()) running.thread.join();
  }
  if (m_udp >= 0) close(m_udp);
  if (m_tcp >= 0) close(m_tcp);
  m_udp = m_tcp = -1;
}

void CUnitServer::Discover() {
  // The spare byte lets a datagram over the limit arrive with a length over the limit, instead of
  // being cut down to an allowed one.
  uint8_t datagram[vanlink::kMaxDatagram + 1];
  while (!m_stopping) {
    pollfd watched{m_udp, POLLIN, 0};
    // The 100 ms limit bounds how long Stop waits for this loop.
    if (poll(&watched, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(m_udp, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
    uint32_t requestId = 0;
    if (got <= 0 || !vanlink::DecodeSearchRequest(datagram, static_cast<size_t>(got), requestId)) continue;
    const std::vector<uint8_t> answer = vanlink::EncodeSearchAnswer(requestId, Info());
    sendto(m_udp, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
  }
}

void CUnitServer::Serve(int fd) {
  std::unique_ptr<vanlink::Channel> channel = vanlink::Channel::Server(fd, *m_key);
  if (!channel) return;
  auto connection = std::make_shared<CSimConnection>(*this, std::move(channel));
  // Ended connections are cleared only here, when a new one arrives, and before the count, so they
  // do not use up the limit.
  std::lock_guard<std::mutex> guard(m_lock);
  // Forget the connections that have ended.
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if (it->connection->Closed()) {
      it->thread.join();
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
  // A unit has only so many connections; the one refused closes with `connection`.
  if (m_connections.size() >= kMaxConnections) return;
  // The lambda holds its own reference, so the connection lives at least until its Run returns.
  m_connections.push_back({connection, std::thread([connection] { connection->Run(); })});
}

void CUnitServer::Accept() {
  while (!m_stopping) {
    pollfd watched{m_tcp, POLLIN, 0};
    if (poll(&watched, 1, 100) <= 0) continue;
    const int fd = accept4(m_tcp, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) Serve(fd);
    else if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void CUnitServer::Dial() {
  while (!m_stopping) {
    const int fd = vanlink::ConnectTcp(m_options.dialHost, m_options.dialPort, 5000, &m_stopping);
    std::unique_ptr<vanlink::Channel> channel = fd >= 0 ? vanlink::Channel::Server(fd, *m_key) : nullptr;
    if (channel) {
      auto connection = std::make_shared<CSimConnection>(*this, std::move(channel));
      vanlink::Message reply;
      vanlink::Status status;
      // The steps run in order and stop at the first failure: the unit sends its Hello, then has 5
      // s to receive a HelloReply with an OK status.
      const bool greeted =
          connection->Secure() && connection->Send(vanlink::Kind::Hello, 0, 1, vanlink::Encode(Info())) &&
          connection->Stream().Receive(reply, 5000) == vanlink::MessageStream::Result::Message &&
          reply.head.kind == vanlink::Kind::HelloReply && vanlink::Decode(reply.payload, status) &&
          status.code == vanlink::kStatusOk;
      if (!greeted && reply.head.kind == vanlink::Kind::HelloReply && status.code != vanlink::kStatusOk)
        std::fprintf(stderr, "lumo_unit_sim: the login service refused unit %s (%d: %s)\n", m_options.id.c_str(),
                     status.code, status.text.c_str());
      if (greeted) {
        {
          // Set under the lock, so WaitDialledIn cannot test the flag and then miss the notify.
          std::lock_guard<std::mutex> guard(m_lock);
          m_hasDialledIn = true;
        }
        m_dialled.notify_all();
        connection->Run();  // on this thread, until the connection ends
      }
    }
    // Waits about 1 s before dialling again, after a failure or an ended connection alike, in
    // steps of 100 ms so that Stop is noticed soon.
    for (int i = 0; i < 10 && !m_stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
