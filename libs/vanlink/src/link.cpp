/*
 * Carries one session's messages over a channel, with senders serialised by m_sendLock and the
 * receiver reading without it.
 */
#include "link.h"

bool CSocketLink::Send(vanlink::Kind kind, uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) {
  const std::vector<uint8_t> bytes = vanlink::EncodeMessage(kind, 1, request, payload);
  std::lock_guard<std::mutex> guard(m_sendLock);
  // Tested under the lock, so a sender that queued behind another sees a shutdown made meanwhile.
  return !m_shut && vanlink::SendAll(*m_channel, bytes, timeoutMs);
}

CLink::Result CSocketLink::Receive(vanlink::Message& message, int timeoutMs) {
  if (m_shut) return Result::Closed;
  const vanlink::MessageStream::Result got = m_stream.Receive(message, timeoutMs);
  switch (got) {
    case vanlink::MessageStream::Result::Message: return Result::Message;
    case vanlink::MessageStream::Result::Timeout: return m_shut ? Result::Closed : Result::Timeout;
    case vanlink::MessageStream::Result::Version:
    case vanlink::MessageStream::Result::Malformed: {
      // Keeps the refusal from landing inside another thread's message.
      std::lock_guard<std::mutex> guard(m_sendLock);
      vanlink::SendRefusal(*m_channel, got);  // the stream cannot be trusted any further
      return Result::Closed;
    }
    case vanlink::MessageStream::Result::Closed: break;
  }
  return Result::Closed;
}

void CSocketLink::Shutdown() {
  // Set before the channel is shut, so a receiver woken by that finds it and returns Closed.
  m_shut = true;
  m_channel->Shutdown();  // wakes a receiver or sender waiting on the socket
}
