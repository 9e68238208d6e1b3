/*
 * Sends commands to one connected terminal and pairs its answers with the threads waiting for
 * them. Request files an entry in m_waiting, Send numbers and writes the message and notes its
 * serial in that entry, and OnAnswer, on the service's thread, fills the entry and wakes the
 * waiter. Close marks the end, which releases the waiters and is passed on to the links.
 */
#include "jt_terminal.h"

#include <sys/socket.h>
#include <unistd.h>

#include "jt_link.h"
#include "platform/byte_reader.h"
#include "platform/clock_wait.h"
#include "vanlink/wire_socket.h"

// The descriptor is released only here. Close merely shuts the socket down, so its number cannot
// go to another connection while this object still uses it.
CJtTerminal::~CJtTerminal() {
  if (m_fd >= 0) close(m_fd);
}

CJtTerminal::Identity CJtTerminal::Snapshot() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_identity;
}

bool CJtTerminal::Post(uint16_t id, const std::vector<uint8_t>& body, int timeoutMs, uint16_t* serial) {
  return Send(id, body, timeoutMs, 0, serial);
}

bool CJtTerminal::Send(uint16_t id, const std::vector<uint8_t>& body, int timeoutMs, uint64_t waitingKey,
                       uint16_t* serial) {
  jt::Head head;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Before the terminal's first message there are no digits for the head, so nothing can be
    // sent.
    if (m_closed || m_identity.digits.empty()) return false;
    head.v2019 = m_identity.v2019;
    head.protocolVersion = m_identity.protocolVersion;
    head.phone = m_identity.digits;
  }
  head.id = id;
  std::lock_guard<std::mutex> guard(m_sendLock);
  if (m_fd < 0) return false;
  head.serial = m_nextSerial;
  const auto frames = jt::EncodeFrames(head, body);
  // The counter moves by one per frame and wraps at 16 bits: three frames from 65534 leave it at
  // 1.
  m_nextSerial = static_cast<uint16_t>(m_nextSerial + frames.size());
  if (serial) *serial = head.serial;
  if (waitingKey) {
    // Before the frame leaves: the answer may come at once.
    std::lock_guard<std::mutex> waitingGuard(m_lock);
    const auto found = m_waiting.find(waitingKey);
    if (found != m_waiting.end()) found->second.serial = head.serial;
  }
  for (const auto& frame : frames)
    if (!vanlink::SendAll(m_fd, frame, timeoutMs)) return false;
  return true;
}

bool CJtTerminal::Request(uint16_t id, const std::vector<uint8_t>& body, uint16_t answerId,
                          std::vector<uint8_t>& answer, int timeoutMs) {
  uint64_t key;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return false;
    // Keys begin at 1 because Send takes 0 to mean that nobody waits.
    key = m_nextWaiting++;
    m_waiting[key] = Waiting{answerId, std::nullopt, std::nullopt};
  }
  bool answered = false;
  if (Send(id, body, timeoutMs, key, nullptr)) {
    std::unique_lock<std::mutex> lock(m_lock);
    lumo::WaitFor(m_clock, m_answered, lock, timeoutMs, [&] { return m_closed || m_waiting[key].answer.has_value(); });
    // The answer is tested, not m_closed, so one that arrived just before the end still counts.
    if (m_waiting[key].answer) {
      answer = std::move(*m_waiting[key].answer);
      answered = true;
    }
  }
  std::lock_guard<std::mutex> guard(m_lock);
  // Erased on every outcome, so a late answer finds no entry.
  m_waiting.erase(key);
  return answered;
}

bool CJtTerminal::OnAnswer(uint16_t id, const std::vector<uint8_t>& body) {
  lumo::BeReader reader(body);
  const uint16_t serial = reader.U16();
  const uint16_t answeredId = reader.U16();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [key, waiting] : m_waiting) {
      if (waiting.answerId != id || waiting.answer) continue;
      // An attributes answer is matched by its ID alone and goes to the oldest request still open;
      // the other two must repeat the serial noted by Send.
      const bool match = id == jt::kAvAttributes || (id == jt::kResourceList && waiting.serial == serial) ||
                         (id == jt::kTerminalReply && waiting.serial == serial && answeredId != 0);
      if (!match) continue;
      waiting.answer = body;
      m_answered.notify_all();
      return true;
    }
  }
  return false;
}

void CJtTerminal::AddLink(const std::shared_ptr<CJtLink>& link) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::erase_if(m_links, [](const std::weak_ptr<CJtLink>& weak) { return weak.expired(); });
  m_links.push_back(link);
}

std::vector<std::shared_ptr<CJtLink>> CJtTerminal::Links() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<std::shared_ptr<CJtLink>> links;
  for (const auto& weak : m_links)
    if (auto link = weak.lock()) links.push_back(std::move(link));
  return links;
}

void CJtTerminal::Close() {
  std::vector<std::shared_ptr<CJtLink>> links;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return;
    m_closed = true;
    for (const auto& weak : m_links)
      if (auto link = weak.lock()) links.push_back(std::move(link));
    m_links.clear();
  }
  m_answered.notify_all();
  {
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
  }
  // Both locks are free by now, and the copied pointers keep the links alive during the calls.
  for (const auto& link : links) link->TerminalLost();
}

bool CJtTerminal::Closed() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_closed;
}
