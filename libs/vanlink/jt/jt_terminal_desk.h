#pragma once

// The platform's side of the JT/T 808 messages a terminal sends once it is known by its
// number: registration and authentication against the accepted numbers, heartbeats and
// deregistration, positions (passed to the terminal's links), and the answers the
// links wait for. Called by the JT/T service's thread alone, one whole message at a
// time; it holds no lock and no state of its own beyond the service's tables.

#include <cstdint>
#include <memory>

#include "jt_admission.h"
#include "jt_terminal_table.h"
#include "vanlink/jt/jt808_frame.h"

class CJtTerminal;

class JtTerminalDesk {
 public:
  static constexpr int kSendMs = 200;  // the longest the service's thread waits on one terminal's socket

  JtTerminalDesk(JtAdmission& admission, JtTerminalTable& terminals)
      : m_admission(admission), m_terminals(terminals) {}

  // Handles one message of from; the terminal from replaces under its number when it
  // authenticates again on a new connection (its old connection is dead), or null.
  std::shared_ptr<CJtTerminal> Handle(const std::shared_ptr<CJtTerminal>& from, jt::Message&& message);
  // After the accepted numbers changed: answers a waiting registration now decided;
  // true when the terminal's connection is to be closed.
  bool Reevaluate(CJtTerminal& terminal);

 private:
  void Register(const std::shared_ptr<CJtTerminal>& from, const jt::Message& message);
  std::shared_ptr<CJtTerminal> Authenticate(const std::shared_ptr<CJtTerminal>& from, const jt::Message& message);
  void Reply(CJtTerminal& terminal, const jt::Message& message, uint8_t result);

  JtAdmission& m_admission;
  JtTerminalTable& m_terminals;
};
