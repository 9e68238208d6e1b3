#pragma once

// The JT/T service: the platform side of JT/T 808 and JT/T 1078 for terminals that
// dial in (docs/jt808-1078.md). One TCP port takes both the terminals' 808 connections
// and their 1078 media connections (told apart by their first byte: 0x7E or "01cd"); a
// UDP socket on the same port number takes media datagrams. Only terminals the
// operator accepted are served; others wait, listed by the device search.
//
// Thread: one, the service's, from Start to Stop. It alone accepts, reads every
// connection (epoll), answers registration, authentication, heartbeats and positions,
// routes stream packets to the session that asked for them, and closes connections
// that are silent, junk or refused. Its times (the sweep, a silent terminal or media
// connection, the terminals' requests) count on the library's clock as it was at Start.
//
// Locks: m_lock guards the media host, the port and the table of streams; the
// service's thread takes it briefly, never while sending or while a link or terminal
// is called. It comes before a terminal's locks and a link's lock, which are never held
// while it is taken. The accepted numbers (jt_admission.h) and the table of known
// terminals (jt_terminal_table.h) have locks of their own, taken alone.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "jt_admission.h"
#include "jt_terminal_desk.h"
#include "jt_terminal_table.h"
#include "platform/clock.h"
#include "service_loop.h"
#include "vanlink/jt/jt1078_stream.h"
#include "vanlink/jt/jt808_frame.h"
#include "vanlink/vanlink.h"

class CJtLink;
class CJtTerminal;
class CLink;

class CJtService {
 public:
  static constexpr size_t kMaxConnections = 4096;
  static constexpr int kIdentifyTimeoutMs = 30000;  // a connection that has not said who it is
  static constexpr int kSilentMs = 180000;          // a terminal that sent nothing for this long is gone
  static constexpr int kMediaIdleMs = 60000;        // a media connection that brings nothing
  static constexpr uint64_t kMaxJunkBytes = 64u << 10;
  static constexpr uint64_t kMaxUnroutedBytes = 1u << 20;  // media nobody asked for
  static constexpr int kSweepMs = 500;
  static constexpr int kServiceSendMs = JtTerminalDesk::kSendMs;
  static constexpr const char* kIdPrefix = JtTerminalTable::kIdPrefix;

  CJtService();
  ~CJtService();
  CJtService(const CJtService&) = delete;
  CJtService& operator=(const CJtService&) = delete;

  // Listens on TCP and UDP port `port` of every address (0: the system chooses).
  // VANLINK_OK, VANLINK_ERR_ARGUMENT, _BUSY (runs already), _SOCKET.
  int32_t Start(int32_t port);
  void Stop();
  int32_t Port();
  // "phone[=code],-phone,...": the accepted numbers (with the authentication code the
  // player keeps for each; without one the service issues one for this run) and,
  // after "-", the refused ones. VANLINK_ERR_ARGUMENT for an entry that is no number
  // or whose code is not printable ASCII of at most 64 bytes.
  int32_t SetAccepted(const std::string& list);
  // The address the terminals are told to send media to; empty: the address each
  // terminal's connection came in on.
  void SetMediaHost(const std::string& host);
  static bool IsTerminalId(const std::string& address);
  // A link to the online terminal of device ID "JT:<phone>"; null when there is none.
  std::shared_ptr<CLink> OpenLink(const std::string& deviceId);
  // Device search records: online terminals (their ID, channels) and waiting ones
  // (channel count 0, plate and maker).
  std::vector<DeviceInfoRecord> Records();

  // For the links.
  void AttachStream(const std::string& phone, uint8_t channel, const std::shared_ptr<CJtLink>& link);
  void DetachStream(const std::string& phone, uint8_t channel, const CJtLink* link);
  std::string MediaHost(const CJtTerminal& terminal);
  // A packet that came on a connection a link adopted but belongs to another stream.
  void RouteForeign(const jt::Packet& packet);

 private:
  struct Peer;
  void Run();
  void Accept(int64_t now);
  void Read(Peer& peer, int64_t now);
  void ReadDatagrams();
  void HandleFrames(Peer& peer, int64_t now);
  void Handle(Peer& peer, jt::Message&& message, int64_t now);
  void RoutePacket(const jt::Packet& packet, uint64_t mediaTag, Peer* from);
  // Gives a media connection that feeds one link to that link; true when it took it.
  bool HandOver(Peer& peer);
  void Reevaluate();
  void Sweep(int64_t now);
  void Drop(Peer* peer);
  int64_t NowMs() { return static_cast<int64_t>(m_clock->NowMs()); }

  JtAdmission m_admission;
  JtTerminalTable m_terminals;  // identified, by phone
  JtTerminalDesk m_desk{m_admission, m_terminals};
  std::mutex m_lock;
  ServiceLoop m_loop;  // the thread, its epoll set and the pipe that wakes it
  int m_listen = -1, m_udp = -1;
  int32_t m_port = 0;
  std::string m_mediaHost;
  std::map<std::pair<std::string, uint8_t>, std::weak_ptr<CJtLink>> m_streams;
  std::atomic<bool> m_stop{false}, m_reevaluate{false};
  lumo::Clock* m_clock = nullptr;  // set by Start before the thread runs

  // The service's thread alone (and Start's and Stop's while it does not run).
  std::unordered_map<Peer*, std::unique_ptr<Peer>> m_peers;
  std::vector<std::unique_ptr<Peer>> m_retired;  // dropped during the current batch of events
};
