#pragma once

// The unit protocol's messages (docs/vanlink-protocol.md): the 16-byte head, the
// payloads of every kind, and the discovery datagrams. Shared by the library and the
// unit simulator. Each message's fields are listed once (wire.cpp) and walked both to
// encode and to decode it. Decoding never trusts a length: every field is checked
// against what is left and every text against its maximum before anything is copied.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vanlink {

constexpr uint8_t kVersion = 2;  // 2: every connection runs over TLS 1.3
constexpr size_t kHeadSize = 16;
constexpr uint32_t kMaxFrameBytes = 409600;
constexpr size_t kMaxDatagram = 1024;
constexpr int kKeepAliveMs = 1000;  // send a KEEPALIVE after this long without sending
constexpr int kLinkLostMs = 5000;   // nothing received for this long: the connection is lost

enum class Kind : uint8_t {
  Hello = 0x01,
  HelloReply = 0x02,
  Login = 0x10,
  LoginReply = 0x11,
  Close = 0x12,
  Config = 0x20,
  ConfigReply = 0x21,
  LiveStart = 0x30,
  LiveReply = 0x31,
  LiveStop = 0x32,
  Search = 0x40,
  SearchFile = 0x41,
  SearchDone = 0x42,
  PlayStart = 0x50,
  PlayReply = 0x51,
  PlayPause = 0x52,
  PlayStop = 0x53,
  PlayEnd = 0x54,
  Frame = 0x60,
  PositionStart = 0x80,
  PositionReply = 0x81,
  Position = 0x82,
  PositionStop = 0x83,
  KeepAlive = 0x70,
  Error = 0x7F,
};

// Status codes of replies.
enum : int32_t {
  kStatusOk = 0,
  kStatusVersion = -2,
  kStatusMalformed = -3,
  kStatusFull = -4,
  kStatusUser = -5,
  kStatusNotFound = -6,
  kStatusState = -7,
  kStatusKey = -8,       // HELLO: the ID belongs to a unit with another key
  kStatusIdRefused = -9  // HELLO: an ID that reads as an address
};

// Session kinds of LOGIN.
enum class SessionKind : uint8_t { Config = 1, Live = 2, Search = 3, Playback = 4, Position = 5 };

struct Head {
  uint32_t length = 0;
  uint8_t version = kVersion;
  Kind kind = Kind::KeepAlive;
  uint32_t session = 0;
  uint32_t request = 0;
};

struct Message {
  Head head;
  std::vector<uint8_t> payload;
};

enum class HeadCheck { Ok, Version, UnknownKind, TooLong };

// Reads the head from 16 bytes and checks version, kind and the kind's maximum length.
HeadCheck ParseHead(const uint8_t* bytes, Head& head);
// The largest payload a kind may carry; 0 for a kind that is not known.
uint32_t MaxPayload(uint8_t kind);
// A whole message: head and payload.
std::vector<uint8_t> EncodeMessage(Kind kind, uint32_t session, uint32_t request,
                                   const std::vector<uint8_t>& payload = {});

// --- Payloads ---
constexpr size_t kMaxIdText = 36, kMaxUrlText = 127, kMaxAddressText = 63, kMaxUserText = 63,
                 kMaxStatusText = 200, kMaxConfigText = 1023, kMaxFileName = 231, kMaxFingerprintText = 64;

struct UnitInfo {
  std::string deviceId;
  int8_t channels = 0;
  std::string webUrl;
  std::string address;
  // Discovery answers only: the fingerprint of the key the unit says it holds (empty:
  // none said). Shown before the first session; the session's handshake proves it.
  std::string keyFingerprint;
};
// True for a key fingerprint: 64 lowercase hex digits (wire_channel.h).
bool IsFingerprint(std::string_view text);
struct Status {
  int32_t code = 0;
  std::string text;
};
struct Login {
  SessionKind kind = SessionKind::Config;
  std::string user, password;
};
struct LiveStart {
  uint8_t channel = 0;
  uint8_t stream = 0;
};
struct DayTime {
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  uint32_t second = 0;
};
struct SearchRequest {
  DayTime begin, end;
  uint8_t fileKind = 0;
  int32_t maxCount = 0;
};
struct RecordEntry {
  std::string fileName;
  uint32_t channelMask = 0;
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  uint32_t startSecond = 0, endSecond = 0;
};
struct PlayStart {
  std::string fileName;
  uint32_t channelMask = 0, beginMs = 0, endMs = 0;
};
// POSITION: the NMEA 0183 sentences of one moment (printable ASCII, lines ending in
// CR LF) and when the unit took them, on the clock of its frames.
constexpr size_t kMaxPositionText = 1024;
struct PositionReport {
  uint64_t pts = 0;  // microseconds
  std::string sentences;
};
// A frame's payload refers into the message it was decoded from.
struct FrameView {
  uint8_t channel = 0;
  int32_t type = 0;
  uint64_t pts = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

std::vector<uint8_t> Encode(const UnitInfo& value);
std::vector<uint8_t> Encode(const Status& value, size_t maxText = kMaxStatusText);
std::vector<uint8_t> Encode(const Login& value);
std::vector<uint8_t> Encode(const LiveStart& value);
std::vector<uint8_t> Encode(const SearchRequest& value);
std::vector<uint8_t> Encode(const RecordEntry& value);
std::vector<uint8_t> Encode(const PlayStart& value);
std::vector<uint8_t> Encode(const PositionReport& value);
std::vector<uint8_t> EncodeFrame(uint8_t channel, int32_t type, uint64_t pts, const void* data, uint32_t length);
std::vector<uint8_t> EncodeText(std::string_view text, size_t max);  // CONFIG

// Each false when the bytes are not exactly one valid payload of that kind; the value
// is left as it was then.
bool Decode(const std::vector<uint8_t>& bytes, UnitInfo& value);
// CONFIG_REPLY carries its answer as the text: up to kMaxConfigText.
bool Decode(const std::vector<uint8_t>& bytes, Status& value, size_t maxText = kMaxStatusText);
bool Decode(const std::vector<uint8_t>& bytes, Login& value);
bool Decode(const std::vector<uint8_t>& bytes, LiveStart& value);
bool Decode(const std::vector<uint8_t>& bytes, SearchRequest& value);
bool Decode(const std::vector<uint8_t>& bytes, RecordEntry& value);
bool Decode(const std::vector<uint8_t>& bytes, PlayStart& value);
bool Decode(const std::vector<uint8_t>& bytes, PositionReport& value);
bool Decode(const std::vector<uint8_t>& bytes, FrameView& value);
bool DecodeText(const std::vector<uint8_t>& bytes, size_t max, std::string& text);
bool DecodeFlag(const std::vector<uint8_t>& bytes, uint8_t& flag);  // PLAY_PAUSE

// --- Discovery datagrams ---
constexpr uint8_t kSearchRequestKind = 0x01;
constexpr uint8_t kSearchAnswerKind = 0x02;
constexpr size_t kDatagramHead = 12;

std::vector<uint8_t> EncodeSearchRequest(uint32_t requestId);
// The request id of a valid request; false otherwise.
bool DecodeSearchRequest(const uint8_t* data, size_t length, uint32_t& requestId);
std::vector<uint8_t> EncodeSearchAnswer(uint32_t requestId, const UnitInfo& unit);
bool DecodeSearchAnswer(const uint8_t* data, size_t length, uint32_t requestId, UnitInfo& unit);

// Assembles messages from a byte stream that arrives in pieces.
class MessageAssembler {
 public:
  enum class Result { Message, NeedMore, Version, Malformed };
  // Adds bytes read from the connection.
  void Append(const uint8_t* data, size_t length) { m_buffer.insert(m_buffer.end(), data, data + length); }
  // The next whole message when one is there. After Version or Malformed the stream
  // cannot be resynchronised: the caller answers ERROR and closes.
  Result Next(Message& message);
  size_t Buffered() const { return m_buffer.size() - m_start; }

 private:
  std::vector<uint8_t> m_buffer;
  size_t m_start = 0;  // bytes before it are consumed
};

}  // namespace vanlink
