#pragma once

// One open handle of the library: a session with a unit (configuration, live channel,
// recording search or playback) over its link, and the receiver thread that reads it.
//
// Threads and locks:
// - The receiver thread (one per session, from the open or the start until the close)
//   reads the link, answers nothing but keep-alives, hands replies to the waiting caller
//   and makes every callback of the session.
// - m_callbackLock (recursive) is held while a callback runs and by every call that
//   changes a callback or ends the delivery, so that when such a call returns the old
//   callback is neither running nor called again. Recursive, so a callback may call
//   those calls on its own handle. It is taken before m_lock, never after.
// - m_lock guards the link, the waiting replies and the flags; it is never held while a
//   callback runs or while the link sends or receives.
//
// Its time-outs, the lost link and the keep-alives run on the library's clock as it
// was when the session was made (library_clock.h).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link.h"
#include "platform/clock.h"
#include "vanlink/vanlink.h"

// What a session asks of the library: a dialled-in unit's link for a device ID (null
// when no such unit is connected), and whether the key a unit showed in its handshake
// is the one pinned for it (VANLINK_OK, or VANLINK_ERR_KEY).
struct UnitDirectory {
  std::shared_ptr<CLink> (*findDialled)(const std::string& deviceId) = nullptr;
  int32_t (*checkKey)(const std::string& unit, const std::string& fingerprint) = nullptr;
};

// True when text reads as an IP address: sessions to it always go to that address,
// and no dialled-in unit may take it as its ID.
bool IsAddressShaped(const std::string& text);

struct SessionTarget {
  std::string address;
  uint16_t port = VANLINK_DEVICE_PORT;
  std::string user, password;  // never logged
  int timeoutMs = VANLINK_DEFAULT_TIMEOUT_MS;
};

class CSession : public std::enable_shared_from_this<CSession> {
 public:
  CSession(SessionTarget target, vanlink::SessionKind kind, UnitDirectory directory);
  virtual ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // Connects (TLS handshake and key check included) and logs in on the caller's thread
  // within the timeout, then starts the receiver: VANLINK_OK, VANLINK_ERR_CONNECT,
  // _KEY, _FULL, _USER or _SOCKET.
  int32_t OpenNow();
  // Starts the receiver, which connects and logs in itself and reports the outcome to
  // OnLoggedIn or OnEnded. VANLINK_ERR_STATE when it runs already.
  int32_t OpenInBackground();
  // Ends the session: no callback after it returns (it waits for a running one unless
  // called from it), the link closed, the receiver ended.
  void Close();

 protected:
  // The receiver thread: a background login succeeded / a message that is no reply /
  // every pass of its loop (about every 50 ms) / the session ended by the unit, the
  // network or a failed login (an event code; not after Close).
  virtual void OnLoggedIn() {}
  virtual void OnMessage(const vanlink::Message& message) = 0;
  virtual void OnTick() {}
  virtual void OnEnded(int32_t code) { (void)code; }
  // The receiver thread: while true it reads nothing from the link (the unit waits on
  // TCP's flow control) and only ticks; the link is not taken as lost meanwhile.
  virtual bool HoldingBack() { return false; }

  // Sends a request and waits for its reply (or ERROR) within timeoutMs; false when
  // none came. The reply's status goes to status. request: the id to use, 0 for a new one.
  bool Request(vanlink::Kind kind, const std::vector<uint8_t>& payload, vanlink::Kind replyKind,
               vanlink::Status& status, int timeoutMs, uint32_t request = 0);
  // Sends without waiting for a reply; the request id given, else a new one.
  bool Send(vanlink::Kind kind, const std::vector<uint8_t>& payload, uint32_t request = 0);
  uint32_t NewRequestId() { return m_nextRequest++; }
  int TimeoutMs() const { return m_target.timeoutMs; }
  bool Closing() const { return m_closing; }

  std::recursive_mutex m_callbackLock;

 private:
  int32_t Connect(std::shared_ptr<CLink>& link);  // connect and LOGIN; an open result
  bool Handshake(vanlink::Channel& channel, int64_t deadlineMs);  // TLS, by the clock's deadline
  int64_t NowMs() { return static_cast<int64_t>(m_clock.NowMs()); }
  void Run(bool loginFirst);                      // the receiver thread
  bool TakeReply(vanlink::Message& message);      // a reply someone waits for

  const SessionTarget m_target;
  const vanlink::SessionKind m_kind;
  const UnitDirectory m_directory;
  lumo::Clock& m_clock;
  std::atomic<uint32_t> m_nextRequest{1};
  std::atomic<bool> m_closing{false};
  std::atomic<int64_t> m_lastSentMs{0};

  std::mutex m_lock;
  std::condition_variable m_replied;
  std::shared_ptr<CLink> m_link;  // set once connected; kept until destruction
  struct Waiting {
    vanlink::Kind kind;
    std::optional<vanlink::Message> reply;
  };
  std::map<uint32_t, Waiting> m_waiting;  // by request id
  bool m_ended = false;                   // the link is gone: nobody waits any longer
  std::thread m_receiver;
};
