/*
 * Turns protocol values into little-endian bytes and back through one set of Fields templates:
 * with a Writer they emit a value, with a Reader they fill it, so wire order is the order of the
 * calls. Encode builds a bare payload and EncodeMessage puts the head before it. On the way in,
 * MessageAssembler::Next has ParseHead judge the head, waits for the payload and hands out a whole
 * message, whose payload the caller passes to the matching Decode. Discovery datagrams bypass the
 * assembler and carry a head of their own.
 */
#include "vanlink/wire.h"

#include <cstring>
#include <span>

#include "vanlink/field_io.h"

namespace vanlink {

namespace {

constexpr lumo::ByteOrder kOrder = lumo::ByteOrder::Little;
using Writer = FieldWriter<kOrder>;
using Reader = FieldReader<kOrder>;

// Opens discovery datagrams only; the head of a stream message has no such mark, so a stream that
// loses its place cannot be searched for the next message.
constexpr char kMagic[4] = {'V', 'L', 'N', 'K'};

// A text: its u16 byte count, then its bytes. A sender cuts it at max (a receiver
// never takes more); a receiver refuses one over max or with a zero byte.
void Text(Writer& io, std::string_view text, size_t max) {
  // The cut counts bytes: a 70-byte user name with max 63 goes out as count 63 and 63 bytes. Max
  // itself must fit the u16 count written next.
  if (text.size() > max) text = text.substr(0, max);
  io.Num(static_cast<uint16_t>(text.size()));
  io.Bytes(text.data(), text.size());
}
void Text(Reader& io, std::string& text, size_t max) {
  uint16_t length = 0;
  io.Num(length);
  // The count is judged before the bytes are taken, so a text over max is refused even when all
  // its bytes are there.
  io.Require([&] { return length <= max; });
  const uint8_t* bytes = io.Bytes(length);
  io.Require([&] { return length == 0 || std::memchr(bytes, 0, length) == nullptr; });
  if (io.Ok()) text.assign(reinterpret_cast<const char*>(bytes), length);
}

// A frame's data: the rest of its message. The reader points into the message.
void Rest(Writer& io, const uint8_t* const& data, const uint32_t& length) { io.Bytes(data, length); }
// No length is on the wire, so this must be the last field read: whatever remains counts as data.
// A 113-byte frame payload has 13 bytes of fields before it and yields length 100.
void Rest(Reader& io, const uint8_t*& data, uint32_t& length) {
  length = static_cast<uint32_t>(io.Remaining());
  data = io.Bytes(length);
}

struct DatagramHead {
  uint8_t version = kVersion;
  uint8_t kind = 0;
  uint32_t requestId = 0;
};
// Takes 4 + 1 + 1 + 2 + 4 = 12 bytes, which is kDatagramHead. Version and kind are only carried
// here; the two datagram decoders compare them.
template <class Io>
void Fields(Io& io, FieldsOf<Io, DatagramHead>& m) {
  io.Tag(kMagic, sizeof kMagic);
  io.Num(m.version);
  io.Num(m.kind);
  io.Reserved(2);
  io.Num(m.requestId);
}

struct SearchAnswer {
  DatagramHead head;
  UnitInfo unit;
};

// Checks characters, not line structure: an empty text passes, a tab does not. Bytes from 0x80 up
// fail whether char is signed (negative, below 0x20) or unsigned (above 0x7E).
bool IsPrintableLines(const std::string& text) {
  for (const char c : text)
    if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

// --- The field list of the head and of every payload ---

template <class Io>
void Fields(Io& io, FieldsOf<Io, Head>& m) {
  // The order fixes the offsets: length at 0, version at 4, kind at 5, session at 8, request at
  // 12, 16 bytes in all. ParseHead reads the kind straight from offset 5, so the two must change
  // together.
  io.Num(m.length);
  io.Num(m.version);
  io.Num(m.kind);
  io.Reserved(2);
  io.Num(m.session);
  io.Num(m.request);
}

template <class Io>
void Fields(Io& io, FieldsOf<Io, UnitInfo>& m) {
  // keyFingerprint is left out on purpose of this list: only a search answer carries it, added
  // after these fields.
  Text(io, m.deviceId, kMaxIdText);
  io.Num(m.channels);
  Text(io, m.webUrl, kMaxUrlText);
  Text(io, m.address, kMaxAddressText);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, Status>& m, size_t maxText) {
  io.Num(m.code);
  Text(io, m.text, maxText);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, Login>& m) {
  io.Num(m.kind);
  Text(io, m.user, kMaxUserText);
  Text(io, m.password, kMaxUserText);
  // Relies on the session kinds being contiguous, 1 to 5; a kind added after Position must move
  // the upper bound.
  io.Require([&] { return m.kind >= SessionKind::Config && m.kind <= SessionKind::Position; });
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, LiveStart>& m) {
  io.Num(m.channel);
  io.Num(m.stream);
  io.Require([&] { return m.channel < 8 && m.stream < 2; });
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, DayTime>& m) {
  io.Num(m.year);
  io.Num(m.month);
  io.Num(m.day);
  io.Num(m.second);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, SearchRequest>& m) {
  Fields(io, m.begin);
  Fields(io, m.end);
  io.Num(m.fileKind);
  io.Num(m.maxCount);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, RecordEntry>& m) {
  Text(io, m.fileName, kMaxFileName);
  io.Num(m.channelMask);
  io.Num(m.year);
  io.Num(m.month);
  io.Num(m.day);
  io.Num(m.startSecond);
  io.Num(m.endSecond);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, PlayStart>& m) {
  Text(io, m.fileName, kMaxFileName);
  io.Num(m.channelMask);
  io.Num(m.beginMs);
  io.Num(m.endMs);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, PositionReport>& m) {
  io.Num(m.pts);
  Text(io, m.sentences, kMaxPositionText);
  io.Require([&] { return IsPrintableLines(m.sentences); });
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, FrameView>& m) {
  io.Num(m.channel);
  io.Num(m.type);
  io.Num(m.pts);
  Rest(io, m.data, m.length);
  io.Require([&] { return m.channel < 8 && m.length <= kMaxFrameBytes; });
}

namespace {

template <class Io>
void Fields(Io& io, FieldsOf<Io, SearchAnswer>& m) {
  Fields(io, m.head);
  Fields(io, m.unit);
  Text(io, m.unit.keyFingerprint, kMaxFingerprintText);
  // Text alone would let a shorter fingerprint through, say 63 digits; this leaves only none at
  // all or exactly 64.
  io.Require([&] { return m.unit.keyFingerprint.empty() || IsFingerprint(m.unit.keyFingerprint); });
}

// Context carries the extra arguments of a field list, such as the maxText of Status.
template <class T, class... Context>
std::vector<uint8_t> Write(const T& value, const Context&... context) {
  return WriteFields<kOrder>(value, context...);
}
template <class T, class... Context>
bool Read(std::span<const uint8_t> bytes, T& value, const Context&... context) {
  return ReadFields<kOrder>(bytes, value, context...);
}

}  // namespace

// Each limit must hold the longest encoding of its kind, or ParseHead refuses valid messages. A
// LOGIN needs at most 1 + (2 + 63) + (2 + 63) = 131 bytes of its 256, a CONFIG_REPLY 4 + 2 + 1023
// = 1029 of its 1100.
uint32_t MaxPayload(uint8_t kind) {
  switch (static_cast<Kind>(kind)) {
    case Kind::Hello:
    case Kind::HelloReply:
    case Kind::Login:
    case Kind::LoginReply:
    case Kind::LiveReply:
    case Kind::SearchDone:
    case Kind::PlayReply:
    case Kind::PlayEnd:
    case Kind::Error: return 256;
    case Kind::Config:
    case Kind::ConfigReply: return 1100;
    case Kind::LiveStart: return 2;
    case Kind::Search: return 32;
    case Kind::SearchFile: return 512;
    case Kind::PlayStart: return 300;
    case Kind::PlayPause: return 1;
    // 13 is channel (1), type (4) and pts (8).
    case Kind::Frame: return 13 + kMaxFrameBytes;
    case Kind::PositionReply: return 256;
    // 10 is pts (8) and the text's byte count (2).
    case Kind::Position: return 10 + kMaxPositionText;
    case Kind::PositionStart:
    case Kind::PositionStop:
    case Kind::Close:
    case Kind::LiveStop:
    case Kind::PlayStop:
    case Kind::KeepAlive: return 0;
  }
  return 0;
}

namespace {
// Needed beside MaxPayload, whose 0 means both an unknown kind and one without payload. A new kind
// goes into both lists: missing here it is refused as unknown, missing there any payload is too
// long.
bool KnownKind(uint8_t kind) {
  switch (static_cast<Kind>(kind)) {
    case Kind::Hello: case Kind::HelloReply: case Kind::Login: case Kind::LoginReply: case Kind::Close:
    case Kind::Config: case Kind::ConfigReply: case Kind::LiveStart: case Kind::LiveReply: case Kind::LiveStop:
    case Kind::Search: case Kind::SearchFile: case Kind::SearchDone: case Kind::PlayStart: case Kind::PlayReply:
    case Kind::PlayPause: case Kind::PlayStop: case Kind::PlayEnd: case Kind::Frame: case Kind::KeepAlive:
    case Kind::PositionStart: case Kind::PositionReply: case Kind::Position: case Kind::PositionStop:
    case Kind::Error: return true;
  }
  return false;
}
}  // namespace

HeadCheck ParseHead(const uint8_t* bytes, Head& head) {
  Read(std::span<const uint8_t>(bytes, kHeadSize), head);
  // Version comes first, so a peer of another version is told so even if its kind or length would
  // also fail.
  if (head.version != kVersion) return HeadCheck::Version;
  if (!KnownKind(bytes[5])) return HeadCheck::UnknownKind;
  if (head.length > MaxPayload(bytes[5])) return HeadCheck::TooLong;
  return HeadCheck::Ok;
}

// The kind's maximum is not checked here; the receiver's ParseHead refuses a payload over it.
std::vector<uint8_t> EncodeMessage(Kind kind, uint32_t session, uint32_t request,
                                   const std::vector<uint8_t>& payload) {
  Writer io;
  Fields(io, Head{static_cast<uint32_t>(payload.size()), kVersion, kind, session, request});
  io.Bytes(payload.data(), payload.size());
  return io.Take();
}

std::vector<uint8_t> Encode(const UnitInfo& value) { return Write(value); }
// Both ends need the same maxText: with the default, a 1000-byte CONFIG_REPLY text is cut to 200
// here and refused by Decode.
std::vector<uint8_t> Encode(const Status& value, size_t maxText) { return Write(value, maxText); }
std::vector<uint8_t> Encode(const Login& value) { return Write(value); }
std::vector<uint8_t> Encode(const LiveStart& value) { return Write(value); }
std::vector<uint8_t> Encode(const SearchRequest& value) { return Write(value); }
std::vector<uint8_t> Encode(const RecordEntry& value) { return Write(value); }
std::vector<uint8_t> Encode(const PlayStart& value) { return Write(value); }
std::vector<uint8_t> Encode(const PositionReport& value) { return Write(value); }
std::vector<uint8_t> EncodeFrame(uint8_t channel, int32_t type, uint64_t pts, const void* data, uint32_t length) {
  return Write(FrameView{channel, type, pts, static_cast<const uint8_t*>(data), length});
}
std::vector<uint8_t> EncodeText(std::string_view text, size_t max) {
  Writer io;
  Text(io, text, max);
  return io.Take();
}

bool Decode(const std::vector<uint8_t>& bytes, UnitInfo& value) { return Read(bytes, value); }
bool Decode(const std::vector<uint8_t>& bytes, Status& value, size_t maxText) { return Read(bytes, value, maxText); }
bool Decode(const std::vector<uint8_t>& bytes, Login& value) { return Read(bytes, value); }
bool Decode(const std::vector<uint8_t>& bytes, LiveStart& value) { return Read(bytes, value); }
bool Decode(const std::vector<uint8_t>& bytes, SearchRequest& value) { return Read(bytes, value); }
bool Decode(const std::vector<uint8_t>& bytes, RecordEntry& value) { return Read(bytes, value); }
bool Decode(const std::vector<uint8_t>& bytes, PlayStart& value) { return Read(bytes, value); }
bool Decode(const std::vector<uint8_t>& bytes, PositionReport& value) { return Read(bytes, value); }
bool Decode(const std::vector<uint8_t>& bytes, FrameView& value) { return Read(bytes, value); }
bool DecodeText(const std::vector<uint8_t>& bytes, size_t max, std::string& text) {
  Reader io(bytes);
  // Read into a local first, so the caller's text stays as it was when the bytes are refused.
  std::string read;
  Text(io, read, max);
  if (!io.Done()) return false;
  text = std::move(read);
  return true;
}
bool DecodeFlag(const std::vector<uint8_t>& bytes, uint8_t& flag) {
  Reader io(bytes);
  uint8_t read = 0;
  io.Num(read);
  // Only 0 and 1 are flags, and a second byte after the flag is refused too.
  if (!io.Done() || read > 1) return false;
  flag = read;
  return true;
}

std::vector<uint8_t> EncodeSearchRequest(uint32_t requestId) {
  return Write(DatagramHead{kVersion, kSearchRequestKind, requestId});
}

bool DecodeSearchRequest(const uint8_t* data, size_t length, uint32_t& requestId) {
  DatagramHead head;
  if (length > kMaxDatagram || !Read(std::span<const uint8_t>(data, length), head)) return false;
  if (head.version != kVersion || head.kind != kSearchRequestKind) return false;
  requestId = head.requestId;
  return true;
}

std::vector<uint8_t> EncodeSearchAnswer(uint32_t requestId, const UnitInfo& unit) {
  return Write(SearchAnswer{DatagramHead{kVersion, kSearchAnswerKind, requestId}, unit});
}

bool IsFingerprint(std::string_view text) {
  return text.size() == kMaxFingerprintText &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool DecodeSearchAnswer(const uint8_t* data, size_t length, uint32_t requestId, UnitInfo& unit) {
  SearchAnswer answer;
  if (length > kMaxDatagram || !Read(std::span<const uint8_t>(data, length), answer)) return false;
  const DatagramHead& head = answer.head;
  // The request id ties the answer to the search in progress; one that answers an earlier search
  // is dropped, and unit stays untouched.
  if (head.version != kVersion || head.kind != kSearchAnswerKind || head.requestId != requestId) return false;
  unit = std::move(answer.unit);
  return true;
}

// Consumes bytes only when it returns a message. After NeedMore the same head is parsed again on
// the next call, and after a fault each further call reports the same fault.
MessageAssembler::Result MessageAssembler::Next(Message& message) {
  if (Buffered() < kHeadSize) return Result::NeedMore;
  Head head;
  switch (ParseHead(m_buffer.data() + m_start, head)) {
    case HeadCheck::Ok: break;
    case HeadCheck::Version: return Result::Version;
    case HeadCheck::UnknownKind:
    case HeadCheck::TooLong: return Result::Malformed;
  }
  // ParseHead has already bounded the length, so the wait is for at most 16 + 13 + 409600 bytes.
  if (Buffered() < kHeadSize + head.length) return Result::NeedMore;
  const uint8_t* payload = m_buffer.data() + m_start + kHeadSize;
  message.head = head;
  // Copied out, because a later Append or the compaction below may move the buffer; a FrameView
  // decoded from the message points into this copy.
  message.payload.assign(payload, payload + head.length);
  m_start += kHeadSize + head.length;
  // Usually nothing is left and resetting costs no move. Otherwise, with 70000 bytes consumed of
  // 100000 the remaining 30000 move to the front; with 70000 of 200000 they stay until more is
  // consumed.
  if (m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = 0;
  } else if (m_start > 65536 && m_start >= m_buffer.size() - m_start) {
    // Only once the consumed part is the larger one: each byte is moved at most once
    // on average, however much a fast sender has buffered.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  return Result::Message;
}

}  // namespace vanlink
