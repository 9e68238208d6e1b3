/*
 * Maps phone numbers to terminal connections under one lock. Put and Replace overwrite the entry
 * of a number, and Remove compares the pointer first, so a connection that ends late cannot take
 * out its successor. The table shares ownership, so a terminal returned by Find stays valid after
 * its entry is gone.
 */
#include "jt_terminal_table.h"

#include <cstring>

#include "jt_terminal.h"
#include "record_text.h"

void JtTerminalTable::Put(const std::string& phone, const std::shared_ptr<CJtTerminal>& terminal) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_terminals[phone] = terminal;
}

std::shared_ptr<CJtTerminal> JtTerminalTable::Replace(const std::string& phone,
                                                      const std::shared_ptr<CJtTerminal>& terminal) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::shared_ptr<CJtTerminal>& slot = m_terminals[phone];
  // A terminal that authenticates twice on the same connection yields null, otherwise the caller
  // would treat the live connection as the replaced one.
  std::shared_ptr<CJtTerminal> replaced = slot != terminal ? slot : nullptr;
  slot = terminal;
  return replaced;
}

void JtTerminalTable::Remove(const std::string& phone, const CJtTerminal* terminal) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto known = m_terminals.find(phone);
  if (known != m_terminals.end() && known->second.get() == terminal) m_terminals.erase(known);
}

std::shared_ptr<CJtTerminal> JtTerminalTable::Find(const std::string& phone) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_terminals.find(phone);
  return found == m_terminals.end() ? nullptr : found->second;
}

void JtTerminalTable::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_terminals.clear();
}

std::vector<DeviceInfoRecord> JtTerminalTable::Records() {
  // The pointers are copied first because Snapshot takes the terminal's own lock, which must not
  // happen under the table's.
  std::vector<std::shared_ptr<CJtTerminal>> terminals;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [phone, terminal] : m_terminals) terminals.push_back(terminal);
  }
  std::vector<DeviceInfoRecord> records;
  for (const auto& terminal : terminals) {
    const CJtTerminal::Identity identity = terminal->Snapshot();
    // A terminal that is registered but not yet authenticated is left out.
    if (identity.state != CJtTerminal::State::Online && identity.state != CJtTerminal::State::Waiting) continue;
    DeviceInfoRecord record{};
    const std::string id = kIdPrefix + identity.phone;
    CopyText(record.deviceId, id);
    CopyText(record.deviceAddress, id);
    const bool online = identity.state == CJtTerminal::State::Online;
    const int channels = identity.haveAttributes ? identity.attributes.maxVideoChannels : 0;
    // Until the attributes arrive an online terminal shows 0 channels; one that reports 12 shows
    // 8.
    record.channelCount = static_cast<int8_t>(online ? (channels > 8 ? 8 : channels) : 0);
    record.jtState = online ? DEVICE_JT_ONLINE : DEVICE_JT_WAITING;
    CopyText(record.jtPlate, identity.plate);
    CopyText(record.jtMaker, identity.maker);
    records.push_back(record);
  }
  return records;
}
