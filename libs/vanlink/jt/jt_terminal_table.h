#pragma once

// The terminals the JT/T service knows by phone number: those online and those waiting
// for the operator. The service's thread changes it; the library's callers look
// terminals up and list them for the device search.
//
// Lock: m_lock guards the table; taken briefly, never while a terminal is called
// (a terminal's own locks are taken after it is released).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vanlink/vanlink.h"

class CJtTerminal;

class JtTerminalTable {
 public:
  // Prefix of a terminal's device ID: "JT:<phone>".
  static constexpr const char* kIdPrefix = "JT:";

  void Put(const std::string& phone, const std::shared_ptr<CJtTerminal>& terminal);
  // Puts terminal in; the other terminal it replaces under that number, or null.
  std::shared_ptr<CJtTerminal> Replace(const std::string& phone, const std::shared_ptr<CJtTerminal>& terminal);
  // Takes terminal out when it is the one under that number.
  void Remove(const std::string& phone, const CJtTerminal* terminal);
  std::shared_ptr<CJtTerminal> Find(const std::string& phone);
  void Clear();
  // Device search records: online terminals (their ID, channels) and waiting ones
  // (channel count 0, plate and maker).
  std::vector<DeviceInfoRecord> Records();

 private:
  std::mutex m_lock;
  std::map<std::string, std::shared_ptr<CJtTerminal>> m_terminals;
};
