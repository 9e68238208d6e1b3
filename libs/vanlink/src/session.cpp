#include "session.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <system_error>

#include "library_clock.h"
#include "platform/clock_wait.h"

using vanlink::Kind;

namespace {

constexpr int kSliceMs = 50;  // how long a socket is watched before the clock is read again

}  // namespace

bool IsAddressShaped(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 || inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

CSession::CSession(SessionTarget target, vanlink::SessionKind kind, UnitDirectory directory)
    : m_target(std::move(target)), m_kind(kind), m_directory(directory), m_clock(LibraryClock()) {}

// Destroying a joinable std::thread would end the program. It is detached rather than joined,
// since the last reference may be dropped by the receiver itself.
CSession::~CSession() {
  // Close ran before the last reference went (the receiver holds one while it runs).
  if (m_receiver.joinable()) m_receiver.detach();
}

bool CSession::Handshake(vanlink::Channel& channel, int64_t deadlineMs) {
  for (;;) {
    const vanlink::Channel::Io step = channel.Handshake();
    if (step == vanlink::Channel::Io::Done) return true;
    if (step == vanlink::Channel::Io::Closed || m_closing || NowMs() >= deadlineMs) return false;
    pollfd watched{channel.Fd(), static_cast<short>(step == vanlink::Channel::Io::WantRead ? POLLIN : POLLOUT), 0};
    if (poll(&watched, 1, kSliceMs) < 0 && errno != EINTR) return false;
  }
}

int32_t CSession::Connect(std::shared_ptr<CLink>& link) {
  const int64_t deadline = NowMs() + m_target.timeoutMs;
  // A dialled-in unit proved its key when it said HELLO; a unit reached by address
  // proves it in the handshake here.
  if (m_directory.findDialled && !IsAddressShaped(m_target.address)) link = m_directory.findDialled(m_target.address);
  if (!link) {
    const int fd = vanlink::ConnectTcp(m_target.address, m_target.port, m_target.timeoutMs, &m_closing);
    if (fd < 0) return VANLINK_ERR_CONNECT;
    std::unique_ptr<vanlink::Channel> channel = vanlink::Channel::Client(fd);
    if (!channel || !Handshake(*channel, deadline)) return VANLINK_ERR_CONNECT;
    if (channel->Encrypted() && m_directory.checkKey &&
        m_directory.checkKey(m_target.address, channel->PeerFingerprint()) != VANLINK_OK)
      return VANLINK_ERR_KEY;
    link = std::make_shared<CSocketLink>(std::move(channel));
  }
  vanlink::Login login;
  login.kind = m_kind;
  login.user = m_target.user;
  login.password = m_target.password;
  const uint32_t request = NewRequestId();
  if (!link->Send(Kind::Login, request, vanlink::Encode(login), m_target.timeoutMs)) return VANLINK_ERR_CONNECT;
  m_lastSentMs = NowMs();
  for (;;) {
    if (NowMs() >= deadline || m_closing) return VANLINK_ERR_CONNECT;
    vanlink::Message message;
    const CLink::Result got = link->Receive(message, kSliceMs);
    if (got == CLink::Result::Closed) return VANLINK_ERR_CONNECT;
    if (got == CLink::Result::Timeout) continue;
    if (message.head.kind != Kind::LoginReply && message.head.kind != Kind::Error) continue;
    vanlink::Status status;
    if (!vanlink::Decode(message.payload, status)) return VANLINK_ERR_CONNECT;
    switch (status.code) {
      case vanlink::kStatusOk: return VANLINK_OK;
      case vanlink::kStatusFull: return VANLINK_ERR_FULL;
      case vanlink::kStatusUser: return VANLINK_ERR_USER;
      default: return VANLINK_ERR_CONNECT;
    }
  }
}

int32_t CSession::OpenNow() {
  std::shared_ptr<CLink> link;
  const int32_t result = Connect(link);
  if (result != VANLINK_OK) {
    // Connect fills link before the login, so a refused login leaves an open link to shut down.
    if (link) link->Shutdown();
    return result;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored before the receiver starts, because Run(false) takes its link from m_link.
    m_link = link;
  }
  try {
    m_receiver = std::thread([self = shared_from_this()] { self->Run(false); });
  } catch (const std::system_error&) {
    link->Shutdown();
    return VANLINK_ERR_SOCKET;
  }
  return VANLINK_OK;
}

int32_t CSession::OpenInBackground() {
  if (m_receiver.joinable()) return VANLINK_ERR_STATE;
  try {
    m_receiver = std::thread([self = shared_from_this()] { self->Run(true); });
  } catch (const std::system_error&) {
    return VANLINK_ERR_SOCKET;
  }
  return VANLINK_OK;
}

void CSession::Close() {
  // Set before the callback lock is taken: a callback already running is waited for, and code that
  // checks Closing() under that lock afterwards sees true. From within a callback the recursive
  // lock passes at once.
  m_closing = true;
  { std::lock_guard<std::recursive_mutex> wait(m_callbackLock); }  // a running callback returns first
  std::shared_ptr<CLink> link;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    link = m_link;
    // Changed under m_lock, so a Request between testing its condition and falling asleep cannot
    // miss the wake-up.
    m_ended = true;
  }
  m_replied.notify_all();
  if (link) link->Shutdown();
  if (m_receiver.joinable()) {
    if (m_receiver.get_id() == std::this_thread::get_id())
      m_receiver.detach();  // closed from its own callback: it ends when that returns
    else
      m_receiver.join();
  }
}

bool CSession::Send(Kind kind, const std::vector<uint8_t>& payload, uint32_t request) {
  std::shared_ptr<CLink> link;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    link = m_link;
  }
  if (!link || !link->Send(kind, request ? request : NewRequestId(), payload, m_target.timeoutMs)) return false;
  m_lastSentMs = NowMs();
  return true;
}

bool CSession::Request(Kind kind, const std::vector<uint8_t>& payload, Kind replyKind, vanlink::Status& status,
                       int timeoutMs, uint32_t request) {
  if (!request) request = NewRequestId();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ended || !m_link) return false;
    m_waiting[request] = Waiting{replyKind, std::nullopt};
  }
  bool answered = false;
  if (Send(kind, payload, request)) {
    std::unique_lock<std::mutex> lock(m_lock);
    lumo::WaitFor(m_clock, m_replied, lock, timeoutMs,
                  [&] { return m_ended || m_waiting[request].reply.has_value(); });
    const auto& reply = m_waiting[request].reply;
    answered = reply && vanlink::Decode(reply->payload, status, vanlink::kMaxConfigText);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_waiting.erase(request);
  return answered;
}

// On true the message has been moved from and must not be used again; on false it is untouched and
// Run passes it on.
bool CSession::TakeReply(vanlink::Message& message) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_waiting.find(message.head.request);
    if (found == m_waiting.end() || (message.head.kind != found->second.kind && message.head.kind != Kind::Error))
      return false;
    found->second.reply = std::move(message);
  }
  m_replied.notify_all();
  return true;
}

void CSession::Run(bool loginFirst) {
  if (loginFirst) {
    std::shared_ptr<CLink> link;
    const int32_t result = Connect(link);
    if (result != VANLINK_OK) {
      if (link) link->Shutdown();
      if (!m_closing) OnEnded(result);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_link = link;
    }
    if (m_closing) {
      link->Shutdown();
      return;
    }
    OnLoggedIn();
  }
  std::shared_ptr<CLink> link;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    link = m_link;
  }
  int64_t lastReceived = NowMs();
  bool lost = false;
  while (!m_closing && !lost) {
    if (HoldingBack()) {
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_replied.wait_for(lock, std::chrono::milliseconds(kSliceMs), [this] { return m_ended; });
      }
      lastReceived = NowMs();
      if (link->OwnsKeepAlive() && lastReceived - m_lastSentMs >= vanlink::kKeepAliveMs) Send(Kind::KeepAlive, {});
      OnTick();
      continue;
    }
    vanlink::Message message;
    const CLink::Result got = link->Receive(message, kSliceMs);
    if (m_closing) break;
    const int64_t now = NowMs();
    if (got == CLink::Result::Message) {
      lastReceived = now;
      if (message.head.kind != Kind::KeepAlive && !TakeReply(message)) OnMessage(message);
    } else if (got == CLink::Result::Closed) {
      lost = true;
    } else if (link->OwnsKeepAlive() && now - lastReceived > vanlink::kLinkLostMs) {
      lost = true;
    }
    if (!lost && link->OwnsKeepAlive() && now - m_lastSentMs >= vanlink::kKeepAliveMs) Send(Kind::KeepAlive, {});
    if (!lost) OnTick();
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ended = true;
  }
  m_replied.notify_all();
  if (!m_closing) OnEnded(VANLINK_EVENT_DISCONNECTED);
}
