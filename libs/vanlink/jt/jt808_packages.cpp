#include "vanlink/jt/jt808_packages.h"

namespace jt {

std::optional<Message> PackageAssembler::Add(Message&& part, int64_t nowMs) {
  if (part.head.packageCount == 0) return std::move(part);
  m_open.remove_if([&](const Open& open) {
    const bool old = nowMs - open.begunMs > kMaxAgeMs;
    m_dropped += old ? open.received : 0;
    return old;
  });
  const Head& head = part.head;
  if (head.packageCount > kMaxPackages || head.packageIndex == 0 || head.packageIndex > head.packageCount) {
    ++m_dropped;
    return std::nullopt;
  }
  const uint16_t firstSerial = static_cast<uint16_t>(head.serial - head.packageIndex + 1);
  auto open = m_open.begin();
  while (open != m_open.end() &&
         !(open->id == head.id && open->count == head.packageCount && open->firstSerial == firstSerial))
    ++open;
  if (open == m_open.end()) {
    if (m_open.size() >= kMaxOpen) {
      m_dropped += m_open.front().received;
      m_open.pop_front();
    }
    m_open.push_back(Open{head.id, head.packageCount, firstSerial, nowMs, 0, 0, {}, head});
    open = std::prev(m_open.end());
    open->parts.resize(head.packageCount);
  }
  auto& slot = open->parts[head.packageIndex - 1];
  if (slot || open->bytes + part.body.size() > kMaxBytes) {  // a repeat, or too much
    ++m_dropped;
    return std::nullopt;
  }
  open->bytes += part.body.size();
  ++open->received;
  if (head.packageIndex == 1) open->head = head;
  slot = std::move(part.body);
  if (open->received < open->count) return std::nullopt;
  Message whole;
  whole.head = open->head;
  whole.head.packageCount = whole.head.packageIndex = 0;
  whole.body.reserve(open->bytes);
  for (auto& piece : open->parts) whole.body.insert(whole.body.end(), piece->begin(), piece->end());
  m_open.erase(open);
  return whole;
}

}  // namespace jt
