#include "vanlink/wire.h"

#include <cstring>

namespace vanlink {

namespace {

constexpr char kMagic[4] = {'V', 'L', 'N', 'K'};

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::vector<uint8_t> DatagramHead(uint8_t kind, uint32_t requestId) {
  Writer writer;
  writer.Bytes(kMagic, 4);
  writer.U8(kVersion);
  writer.U8(kind);
  writer.U16(0);
  writer.U32(requestId);
  return std::move(writer.Result());
}

bool ReadDatagramHead(Reader& reader, uint8_t kind, uint32_t& requestId) {
  const uint8_t* magic = reader.Bytes(4);
  const uint8_t version = reader.U8();
  const uint8_t got = reader.U8();
  reader.U16();
  requestId = reader.U32();
  return reader.Ok() && std::memcmp(magic, kMagic, 4) == 0 && version == kVersion && got == kind;
}

void WriteDayTime(Writer& writer, const DayTime& value) {
  writer.U16(value.year);
  writer.U8(value.month);
  writer.U8(value.day);
  writer.U32(value.second);
}

DayTime ReadDayTime(Reader& reader) {
  DayTime value;
  value.year = reader.U16();
  value.month = reader.U8();
  value.day = reader.U8();
  value.second = reader.U32();
  return value;
}

}  // namespace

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
    case Kind::Frame: return 13 + kMaxFrameBytes;
    case Kind::PositionReply: return 256;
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
  head.length = Load32(bytes);
  head.version = bytes[4];
  head.kind = static_cast<Kind>(bytes[5]);
  head.session = Load32(bytes + 8);
  head.request = Load32(bytes + 12);
  if (head.version != kVersion) return HeadCheck::Version;
  if (!KnownKind(bytes[5])) return HeadCheck::UnknownKind;
  if (head.length > MaxPayload(bytes[5])) return HeadCheck::TooLong;
  return HeadCheck::Ok;
}

std::vector<uint8_t> EncodeMessage(Kind kind, uint32_t session, uint32_t request,
                                   const std::vector<uint8_t>& payload) {
  Writer writer;
  writer.U32(static_cast<uint32_t>(payload.size()));
  writer.U8(kVersion);
  writer.U8(static_cast<uint8_t>(kind));
  writer.U16(0);
  writer.U32(session);
  writer.U32(request);
  writer.Bytes(payload.data(), payload.size());
  return std::move(writer.Result());
}

void Writer::U16(uint16_t value) {
  U8(static_cast<uint8_t>(value));
  U8(static_cast<uint8_t>(value >> 8));
}
void Writer::U32(uint32_t value) {
  U16(static_cast<uint16_t>(value));
  U16(static_cast<uint16_t>(value >> 16));
}
void Writer::U64(uint64_t value) {
  U32(static_cast<uint32_t>(value));
  U32(static_cast<uint32_t>(value >> 32));
}
void Writer::Text(std::string_view text, size_t max) {
  if (text.size() > max) text = text.substr(0, max);
  U16(static_cast<uint16_t>(text.size()));
  Bytes(text.data(), text.size());
}
void Writer::Bytes(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length) m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

bool Reader::Take(size_t length) {
  if (!m_ok || length > m_left) {
    m_ok = false;
    return false;
  }
  return true;
}
uint8_t Reader::U8() {
  if (!Take(1)) return 0;
  const uint8_t value = m_data[0];
  m_data += 1;
  m_left -= 1;
  return value;
}
uint16_t Reader::U16() {
  const uint16_t low = U8();
  return static_cast<uint16_t>(low | U8() << 8);
}
uint32_t Reader::U32() {
  const uint32_t low = U16();
  return low | static_cast<uint32_t>(U16()) << 16;
}
uint64_t Reader::U64() {
  const uint64_t low = U32();
  return low | static_cast<uint64_t>(U32()) << 32;
}
std::string Reader::Text(size_t max) {
  const size_t length = U16();
  if (!m_ok || length > max) {
    m_ok = false;
    return {};
  }
  const uint8_t* bytes = Bytes(length);
  if (!bytes) return {};
  if (std::memchr(bytes, 0, length)) {
    m_ok = false;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(bytes), length);
}
const uint8_t* Reader::Bytes(size_t length) {
  if (!Take(length)) return nullptr;
  const uint8_t* bytes = m_data;
  m_data += length;
  m_left -= length;
  return bytes;
}

std::vector<uint8_t> Encode(const UnitInfo& value) {
  Writer writer;
  writer.Text(value.deviceId, kMaxIdText);
  writer.U8(static_cast<uint8_t>(value.channels));
  writer.Text(value.webUrl, kMaxUrlText);
  writer.Text(value.address, kMaxAddressText);
  return std::move(writer.Result());
}
std::vector<uint8_t> Encode(const Status& value, size_t maxText) {
  Writer writer;
  writer.I32(value.code);
  writer.Text(value.text, maxText);
  return std::move(writer.Result());
}
std::vector<uint8_t> Encode(const Login& value) {
  Writer writer;
  writer.U8(static_cast<uint8_t>(value.kind));
  writer.Text(value.user, kMaxUserText);
  writer.Text(value.password, kMaxUserText);
  return std::move(writer.Result());
}
std::vector<uint8_t> Encode(const LiveStart& value) {
  Writer writer;
  writer.U8(value.channel);
  writer.U8(value.stream);
  return std::move(writer.Result());
}
std::vector<uint8_t> Encode(const SearchRequest& value) {
  Writer writer;
  WriteDayTime(writer, value.begin);
  WriteDayTime(writer, value.end);
  writer.U8(value.fileKind);
  writer.I32(value.maxCount);
  return std::move(writer.Result());
}
std::vector<uint8_t> Encode(const RecordEntry& value) {
  Writer writer;
  writer.Text(value.fileName, kMaxFileName);
  writer.U32(value.channelMask);
  writer.U16(value.year);
  writer.U8(value.month);
  writer.U8(value.day);
  writer.U32(value.startSecond);
  writer.U32(value.endSecond);
  return std::move(writer.Result());
}
std::vector<uint8_t> Encode(const PlayStart& value) {
  Writer writer;
  writer.Text(value.fileName, kMaxFileName);
  writer.U32(value.channelMask);
  writer.U32(value.beginMs);
  writer.U32(value.endMs);
  return std::move(writer.Result());
}
std::vector<uint8_t> Encode(const PositionReport& value) {
  Writer writer;
  writer.U64(value.pts);
  writer.Text(value.sentences, kMaxPositionText);
  return std::move(writer.Result());
}
std::vector<uint8_t> EncodeFrame(uint8_t channel, int32_t type, uint64_t pts, const void* data, uint32_t length) {
  Writer writer;
  writer.U8(channel);
  writer.I32(type);
  writer.U64(pts);
  writer.Bytes(data, length);
  return std::move(writer.Result());
}
std::vector<uint8_t> EncodeText(std::string_view text, size_t max) {
  Writer writer;
  writer.Text(text, max);
  return std::move(writer.Result());
}

bool Decode(Reader& reader, UnitInfo& value) {
  value.deviceId = reader.Text(kMaxIdText);
  value.channels = static_cast<int8_t>(reader.U8());
  value.webUrl = reader.Text(kMaxUrlText);
  value.address = reader.Text(kMaxAddressText);
  return reader.Ok();
}
bool Decode(const std::vector<uint8_t>& bytes, UnitInfo& value) {
  Reader reader(bytes);
  return Decode(reader, value) && reader.Done();
}
bool Decode(const std::vector<uint8_t>& bytes, Status& value, size_t maxText) {
  Reader reader(bytes);
  value.code = reader.I32();
  value.text = reader.Text(maxText);
  return reader.Done();
}
bool Decode(const std::vector<uint8_t>& bytes, Login& value) {
  Reader reader(bytes);
  const uint8_t kind = reader.U8();
  value.kind = static_cast<SessionKind>(kind);
  value.user = reader.Text(kMaxUserText);
  value.password = reader.Text(kMaxUserText);
  return reader.Done() && kind >= 1 && kind <= 5;
}
bool Decode(const std::vector<uint8_t>& bytes, LiveStart& value) {
  Reader reader(bytes);
  value.channel = reader.U8();
  value.stream = reader.U8();
  return reader.Done() && value.channel < 8 && value.stream < 2;
}
bool Decode(const std::vector<uint8_t>& bytes, SearchRequest& value) {
  Reader reader(bytes);
  value.begin = ReadDayTime(reader);
  value.end = ReadDayTime(reader);
  value.fileKind = reader.U8();
  value.maxCount = reader.I32();
  return reader.Done();
}
bool Decode(const std::vector<uint8_t>& bytes, RecordEntry& value) {
  Reader reader(bytes);
  value.fileName = reader.Text(kMaxFileName);
  value.channelMask = reader.U32();
  value.year = reader.U16();
  value.month = reader.U8();
  value.day = reader.U8();
  value.startSecond = reader.U32();
  value.endSecond = reader.U32();
  return reader.Done();
}
bool Decode(const std::vector<uint8_t>& bytes, PlayStart& value) {
  Reader reader(bytes);
  value.fileName = reader.Text(kMaxFileName);
  value.channelMask = reader.U32();
  value.beginMs = reader.U32();
  value.endMs = reader.U32();
  return reader.Done();
}
bool Decode(const std::vector<uint8_t>& bytes, PositionReport& value) {
  Reader reader(bytes);
  value.pts = reader.U64();
  value.sentences = reader.Text(kMaxPositionText);
  if (!reader.Done()) return false;
  for (const char c : value.sentences)
    if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\n') return false;
  return true;
}
bool Decode(const std::vector<uint8_t>& bytes, FrameView& value) {
  Reader reader(bytes);
  value.channel = reader.U8();
  value.type = reader.I32();
  value.pts = reader.U64();
  value.length = static_cast<uint32_t>(reader.Left());
  value.data = reader.Bytes(value.length);
  return reader.Done() && value.channel < 8 && value.length <= kMaxFrameBytes;
}
bool DecodeText(const std::vector<uint8_t>& bytes, size_t max, std::string& text) {
  Reader reader(bytes);
  text = reader.Text(max);
  return reader.Done();
}
bool DecodeFlag(const std::vector<uint8_t>& bytes, uint8_t& flag) {
  Reader reader(bytes);
  flag = reader.U8();
  return reader.Done() && flag <= 1;
}

std::vector<uint8_t> EncodeSearchRequest(uint32_t requestId) { return DatagramHead(kSearchRequestKind, requestId); }

bool DecodeSearchRequest(const uint8_t* data, size_t length, uint32_t& requestId) {
  if (length > kMaxDatagram) return false;
  Reader reader(data, length);
  return ReadDatagramHead(reader, kSearchRequestKind, requestId) && reader.Done();
}

std::vector<uint8_t> EncodeSearchAnswer(uint32_t requestId, const UnitInfo& unit) {
  std::vector<uint8_t> bytes = DatagramHead(kSearchAnswerKind, requestId);
  Writer writer;
  writer.Bytes(bytes.data(), bytes.size());
  const std::vector<uint8_t> body = Encode(unit);
  writer.Bytes(body.data(), body.size());
  writer.Text(unit.keyFingerprint, kMaxFingerprintText);
  return std::move(writer.Result());
}

bool IsFingerprint(std::string_view text) {
  return text.size() == kMaxFingerprintText &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool DecodeSearchAnswer(const uint8_t* data, size_t length, uint32_t requestId, UnitInfo& unit) {
  if (length > kMaxDatagram) return false;
  Reader reader(data, length);
  uint32_t got = 0;
  if (!ReadDatagramHead(reader, kSearchAnswerKind, got) || got != requestId) return false;
  if (!Decode(reader, unit)) return false;
  unit.keyFingerprint = reader.Text(kMaxFingerprintText);
  return reader.Done() && (unit.keyFingerprint.empty() || IsFingerprint(unit.keyFingerprint));
}

MessageAssembler::Result MessageAssembler::Next(Message& message) {
  if (Buffered() < kHeadSize) return Result::NeedMore;
  Head head;
  switch (ParseHead(m_buffer.data() + m_start, head)) {
    case HeadCheck::Ok: break;
    case HeadCheck::Version: return Result::Version;
    case HeadCheck::UnknownKind:
    case HeadCheck::TooLong: return Result::Malformed;
  }
  if (Buffered() < kHeadSize + head.length) return Result::NeedMore;
  const uint8_t* payload = m_buffer.data() + m_start + kHeadSize;
  message.head = head;
  message.payload.assign(payload, payload + head.length);
  m_start += kHeadSize + head.length;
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
