#pragma once

// A session of the library with a JT/T terminal: what the sessions (sessions.h) ask in
// the unit protocol is done with the terminal's JT/T 808 and 1078 messages, and what
// the terminal sends comes back as unit protocol messages. So every call the player
// makes for a unit works for a terminal through the same session classes:
//   LOGIN            answered at once (the terminal is online and accepted);
//   CONFIG           the unit query answered from what the terminal registered;
//   LIVE_START/STOP  0x9101 / 0x9102; the stream packets become FRAME messages;
//   SEARCH           0x9205, its 0x1205 rows become SEARCH_FILE messages;
//   PLAY_START/PAUSE/STOP  0x9201 / 0x9202;
//   POSITION_START   the terminal's 0x0200 and 0x0704 reports as NMEA sentences.
//
// Threads and locks: Send runs on the session's threads and may wait for the terminal
// (within the session's timeout); the service's thread hands in stream packets,
// positions and the terminal's end. Once the first packet of the session's stream has
// come on a TCP media connection, the service hands that connection over (AdoptMedia)
// and the session's receiver reads it itself in Receive, as it reads a unit's socket:
// one thread a stream, no hand-off per frame. m_lock guards the queue, the stream's
// state, the flags and the media descriptor's closing; it is taken below the service's
// and the terminal's locks and never held while the terminal is asked anything or a
// socket read.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "link.h"
#include "vanlink/jt/jt1078_stream.h"
#include "vanlink/jt/jt808_messages.h"

class CJtService;
class CJtTerminal;

class CJtLink : public CLink, public std::enable_shared_from_this<CJtLink> {
 public:
  static constexpr size_t kMaxQueuedBytes = 64u << 20;
  CJtLink(std::shared_ptr<CJtTerminal> terminal, CJtService& service, std::string phone)
      : m_terminal(std::move(terminal)), m_service(service), m_phone(std::move(phone)) {}
  ~CJtLink() override;
  bool Send(vanlink::Kind kind, uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) override;
  Result Receive(vanlink::Message& message, int timeoutMs) override;
  void Shutdown() override;
  bool OwnsKeepAlive() const override { return false; }

  // The service's thread.
  void OnPacket(const jt::Packet& packet, uint64_t mediaTag);
  void OnMediaClosed(uint64_t mediaTag);
  // The media connection the stream's packets came on, with what was read of it and
  // not yet cut into packets; the link owns it from now on. False when the link does
  // not take it (no stream, or one adopted already).
  bool AdoptMedia(int fd, std::vector<uint8_t> pending);
  void OnPosition(const jt::Position& position);
  void TerminalLost();

 private:
  enum class Stream { None, Live, Playback };
  void Queue(vanlink::Kind kind, uint32_t request, std::vector<uint8_t> payload);
  void QueueStatus(vanlink::Kind kind, uint32_t request, int32_t code, const std::string& text = "");
  int32_t StartLive(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs);
  void Search(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs);
  int32_t StartPlayback(uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs);
  void BeginStream(Stream stream, uint8_t channel, uint32_t request);  // under m_lock
  void EndStream(bool tellTerminal);
  // Under m_lock: a packet of the stream / a whole frame of it to the queue.
  void TakePacket(const jt::Packet& packet);
  void DeliverFrame(const jt::FrameAssembler::Frame& frame);
  void QueueHeader(uint8_t videoCoding);  // the live stream header (type 1) of that coding
  // The receiver: waits for the adopted media connection or a wake-up, reads it.
  void ReadMedia(std::unique_lock<std::mutex>& lock, int timeoutMs);
  void Wake();  // under m_lock
  jt::MediaAddress MediaAddress();

  const std::shared_ptr<CJtTerminal> m_terminal;
  CJtService& m_service;
  const std::string m_phone;

  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::deque<vanlink::Message> m_queue;
  size_t m_queuedBytes = 0;
  bool m_closed = false;
  // The stream (under m_lock):
  Stream m_stream = Stream::None;
  uint8_t m_channel = 0;  // logical channel, from 1
  uint32_t m_streamRequest = 0;
  bool m_headerSent = false, m_keySeen = false, m_ended = false;
  uint32_t m_headerCodec = 0;  // the codec the last header named
  uint64_t m_mediaTag = 0;  // the media connection the stream came on, 0 before
  uint64_t m_basePts = 0;   // playback: pts of the span's begin
  int64_t m_firstMs = -1;   // playback: time stamp of the first frame
  uint64_t m_spanMs = 0;    // playback: the span's length
  int m_mediaFd = -1;           // adopted media connection; closed by the receiver alone
  int m_wakeFd = -1;            // eventfd the receiver polls beside it
  bool m_polling = false;       // the receiver waits in poll: a queued message wakes it
  jt::PacketSplitter m_mediaPackets;  // the receiver's alone, once adopted
  bool m_positions = false;
  uint32_t m_positionRequest = 0;
  jt::FrameAssembler m_assembler;
};
