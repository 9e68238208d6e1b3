#pragma once

// One JT/T 808 terminal connection of the JT/T service: who the terminal says it is,
// how far it got (registered, authenticated), what it told of its channels, and the
// requests the library's sessions wait on.
//
// Threads and locks:
// - The service's thread alone reads the connection (the splitter, the package
//   assembler and the counters below are its own) and hands answers to OnAnswer.
// - Session threads send commands (Request, Post) and wait for their answers.
// - m_sendLock serialises frames on the socket and guards the serial counter and the
//   socket's closing; m_lock guards the identity, the waiting answers and the links.
//   m_lock may be taken briefly under m_sendLock (to note a request's serial), never
//   the other way; neither is held while a link is called.
// - A request's time-out counts on the clock it was made with (the service's).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "vanlink/jt/jt808_frame.h"
#include "vanlink/jt/jt808_messages.h"
#include "vanlink/jt/jt808_packages.h"

class CJtLink;

class CJtTerminal {
 public:
  enum class State { Fresh, Waiting, Registered, Online };
  struct Identity {
    std::string phone;   // canonical (jt808_frame.h); empty until the first message
    std::string digits;  // as the terminal sends them in its head
    bool v2019 = false;
    uint8_t protocolVersion = 1;
    State state = State::Fresh;
    std::string plate, maker;  // shown as text: converted and cleaned (jt_text.h)
    std::string authCode;      // issued with the registration; never logged
    std::optional<uint16_t> pendingRegistration;  // serial of a registration waiting for the operator
    jt::AvAttributes attributes;
    bool haveAttributes = false;
  };

  CJtTerminal(int fd, std::string localAddress, lumo::Clock& clock)
      : m_fd(fd), m_localAddress(std::move(localAddress)), m_clock(clock) {}
  ~CJtTerminal();
  CJtTerminal(const CJtTerminal&) = delete;
  CJtTerminal& operator=(const CJtTerminal&) = delete;

  int Fd() const { return m_fd; }
  const std::string& LocalAddress() const { return m_localAddress; }
  Identity Snapshot();
  // Changes the identity under the lock.
  template <class Fn>
  void Update(Fn fn) {
    std::lock_guard<std::mutex> guard(m_lock);
    fn(m_identity);
  }

  // Sends a message (packaged when its body is long) within timeoutMs; the serial it
  // went with in *serial. False once the connection is gone or too slow.
  bool Post(uint16_t id, const std::vector<uint8_t>& body, int timeoutMs, uint16_t* serial = nullptr);
  // Sends and waits for the answer: 0x0001 naming the serial, 0x1205 naming it, or
  // 0x1003 (answerId). False when none came in time or the connection ended.
  bool Request(uint16_t id, const std::vector<uint8_t>& body, uint16_t answerId, std::vector<uint8_t>& answer,
               int timeoutMs);
  // The service's thread: an answer from the terminal; true when someone waited for it.
  bool OnAnswer(uint16_t id, const std::vector<uint8_t>& body);

  void AddLink(const std::shared_ptr<CJtLink>& link);
  std::vector<std::shared_ptr<CJtLink>> Links();
  // Ends the connection: waiting requests fail, links hear of it. The service's thread
  // (or its stop) alone calls it.
  void Close();
  bool Closed();

  // The service's thread alone.
  jt::FrameSplitter splitter;
  jt::PackageAssembler packages;
  int64_t acceptedMs = 0, lastReceivedMs = 0;
  uint64_t goodFrames = 0, badFrames = 0;
  bool closeAfterSend = false;

 private:
  int m_fd;  // closed under m_sendLock by Close
  const std::string m_localAddress;
  lumo::Clock& m_clock;
  std::mutex m_sendLock;
  uint16_t m_nextSerial = 0;

  std::mutex m_lock;
  std::condition_variable m_answered;
  Identity m_identity;
  bool Send(uint16_t id, const std::vector<uint8_t>& body, int timeoutMs, uint64_t waitingKey, uint16_t* serial);
  struct Waiting {
    uint16_t answerId;
    std::optional<uint16_t> serial;  // once sent
    std::optional<std::vector<uint8_t>> answer;
  };
  std::map<uint64_t, Waiting> m_waiting;  // by a number of the request's own
  uint64_t m_nextWaiting = 1;
  std::vector<std::weak_ptr<CJtLink>> m_links;
  bool m_closed = false;
};
