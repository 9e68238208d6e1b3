#pragma once

// Which terminals the JT/T service serves: the numbers the operator accepted (with the
// authentication code the player keeps for each, or one the service issues for this
// run) and the numbers refused. Every other number waits for the operator.
//
// Lock: m_lock guards both tables; taken briefly by the caller's thread (Set) and the
// service's (Decide), never while another lock is taken.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

class JtAdmission {
 public:
  enum class Decision { Accepted, Refused, Waiting };

  // "phone[=code],-phone,...": VANLINK_OK, or VANLINK_ERR_ARGUMENT (nothing changed)
  // for an entry that is no number or whose code is not printable ASCII of at most 64
  // bytes. A code issued during this run stays for a number accepted again without one.
  int32_t Set(const std::string& list);
  // The decision for a canonical phone number, and the code of an accepted one (issued
  // now when it has none yet).
  Decision Decide(const std::string& phone, std::string* code);

 private:
  std::mutex m_lock;
  std::map<std::string, std::string> m_accepted;  // phone -> code ("" until one is issued)
  std::set<std::string> m_refused;
};
