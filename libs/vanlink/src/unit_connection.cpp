#include "unit_connection.h"

#include <poll.h>

#include <vector>

using vanlink::Kind;

CDialledLink::~CDialledLink() { m_unit->CloseSession(m_session); }

bool CDialledLink::Send(Kind kind, uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return false;
  }
  return m_unit->Send(vanlink::EncodeMessage(kind, m_session, request, payload), timeoutMs);
}

CLink::Result CDialledLink::Receive(vanlink::Message& message, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closed || !m_queue.empty(); });
  if (!m_queue.empty() && !m_closed) {
    message = std::move(m_queue.front());
    m_queue.pop_front();
    // The size is read from message, which now holds the payload; the queue's front was moved from
    // and is gone.
    m_queuedBytes -= message.payload.size();
    return Result::Message;
  }
  return m_closed ? Result::Closed : Result::Timeout;
}

void CDialledLink::Shutdown() {
  bool wasOpen;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    wasOpen = !m_closed;
    m_closed = true;
    m_queue.clear();
  }
  m_arrived.notify_all();
  if (wasOpen) m_unit->Send(vanlink::EncodeMessage(Kind::Close, m_session, 0), 200);
}

void CDialledLink::Deliver(vanlink::Message&& message) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return;
    m_queuedBytes += message.payload.size();
    // A queue of exactly 67108864 payload bytes is kept; one byte more closes the link, and the
    // waiting messages are dropped with it.
    if (m_queuedBytes > kMaxQueuedBytes) {
      m_closed = true;
      m_queue.clear();
    } else {
      m_queue.push_back(std::move(message));
    }
  }
  m_arrived.notify_all();
}

void CDialledLink::ConnectionLost() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
  }
  m_arrived.notify_all();
}

bool CUnitConnection::Send(const std::vector<uint8_t>& bytes, int timeoutMs) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  if (m_closedChannel || !vanlink::SendAll(*m_channel, bytes, timeoutMs)) return false;
  m_lastSentMs = static_cast<int64_t>(m_clock.NowMs());
  return true;
}

void CUnitConnection::KeepAliveIfIdle(int64_t nowMs) {
  std::unique_lock<std::mutex> lock(m_sendLock, std::try_to_lock);
  if (!lock.owns_lock() || m_closedChannel || nowMs - m_lastSentMs < vanlink::kKeepAliveMs) return;
  // Writable means room for far more than a head, so the send below does not wait.
  pollfd watched{m_channel->Fd(), POLLOUT, 0};
  if (poll(&watched, 1, 0) != 1 || !(watched.revents & POLLOUT)) return;
  if (vanlink::SendAll(*m_channel, vanlink::EncodeMessage(Kind::KeepAlive, 0, 0), 100)) m_lastSentMs = nowMs;
}

std::shared_ptr<CDialledLink> CUnitConnection::OpenSession() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (m_closed) return nullptr;
  const uint32_t session = m_nextSession++;
  auto link = std::make_shared<CDialledLink>(shared_from_this(), session);
  m_sessions[session] = link;
  return link;
}

void CUnitConnection::CloseSession(uint32_t session) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  m_sessions.erase(session);
}

void CUnitConnection::Route(vanlink::Message&& message) {
  // Declared outside the locked block because this may become the last reference: the link's
  // destructor calls CloseSession, which takes m_sessionLock itself.
  std::shared_ptr<CDialledLink> link;
  {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    const auto found = m_sessions.find(message.head.session);
    if (found != m_sessions.end()) link = found->second.lock();
  }
  if (link) link->Deliver(std::move(message));
}

void CUnitConnection::Close() {
  std::vector<std::shared_ptr<CDialledLink>> links;
  {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    if (m_closed) return;
    m_closed = true;
    for (auto& [session, weak] : m_sessions)
      if (auto link = weak.lock()) links.push_back(std::move(link));
  }
  m_channel->Shutdown();  // wakes a sender waiting on the socket, so the lock below comes soon
  for (auto& link : links) link->ConnectionLost();
  std::lock_guard<std::mutex> guard(m_sendLock);
  m_channel->Close();
  m_closedChannel = true;
}
