#pragma once

// The message frame of JT/T 808 (2013 and 2019 editions, section 4): 0x7E, the head,
// the body, the check byte (XOR of head and body), 0x7E, with 0x7E and 0x7D inside
// escaped as 0x7D 0x02 and 0x7D 0x01. All numbers are big-endian.
//
// Head of 2013: message id, body attributes (bits 0-9 body length, 10-12 encryption,
// 13 sub-packaged, 14 reserved), terminal phone number BCD[6], serial number; then, when
// sub-packaged, the package count and the package number (from 1). Head of 2019: the
// same with bit 14 of the attributes set (the version flag), a protocol version byte
// after the attributes and the phone number as BCD[10].

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jt {

constexpr uint8_t kFlag = 0x7E, kEscape = 0x7D;
constexpr size_t kMaxBody = 1023;  // the attributes' ten bits of length
constexpr size_t kPhoneBcd2013 = 6, kPhoneBcd2019 = 10;
// The longest frame between the flags once unescaped: 2019 head with packages, body, check.
constexpr size_t kMaxFrame = 17 + 4 + kMaxBody + 1;

struct Head {
  uint16_t id = 0;
  bool v2019 = false;
  uint8_t protocolVersion = 1;  // 2019 only
  uint8_t encryption = 0;       // attribute bits 10-12; 0: none (the only one Lumo reads)
  std::string phone;            // the digits as sent: 12 (2013) or 20 (2019)
  uint16_t serial = 0;
  uint16_t packageCount = 0;  // 0: not sub-packaged
  uint16_t packageIndex = 0;  // 1..packageCount
};

struct Message {
  Head head;
  std::vector<uint8_t> body;
};

enum class FrameCheck { Ok, Short, BadCheck, BadLength, BadPhone, BadPackage };
const char* FrameCheckText(FrameCheck check);

// One frame's bytes between the flags, already unescaped.
FrameCheck DecodeFrame(const uint8_t* data, size_t length, Message& message);
// The whole frame of a message: flags, escapes and check. body at most kMaxBody bytes
// (longer is cut: callers split with SplitIntoPackages first).
std::vector<uint8_t> EncodeFrame(const Head& head, const std::vector<uint8_t>& body);
// The frames of a body of any length: one frame, or packages of kMaxBody bytes
// numbered from 1 with consecutive serials from head.serial.
std::vector<std::vector<uint8_t>> EncodeFrames(const Head& head, const std::vector<uint8_t>& body);

// The phone number a terminal is known by: the digits with leading zeros dropped down to
// twelve (so a 2019 terminal's twenty digits and a 2013 terminal's twelve name the same
// number).
std::string CanonicalPhone(const std::string& digits);

// Cuts a byte stream into frames. Bytes outside frames, frames that are too long and
// frames with a bad escape are dropped and counted as junk.
class FrameSplitter {
 public:
  // Adds bytes read from the connection.
  void Append(const uint8_t* data, size_t length);
  // The next whole frame (unescaped, between the flags); false when none is ready.
  bool Next(std::vector<uint8_t>& frame);
  uint64_t JunkBytes() const { return m_junk; }

 private:
  std::vector<uint8_t> m_pending;  // bytes after the last flag, unescaped
  std::vector<std::vector<uint8_t>> m_ready;
  size_t m_readyAt = 0;
  bool m_inFrame = false;
  bool m_escape = false;
  bool m_broken = false;  // the current frame is dropped at its end
  uint64_t m_junk = 0;
};

}  // namespace jt
