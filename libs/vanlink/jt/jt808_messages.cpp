#include "vanlink/jt/jt808_messages.h"

#include <algorithm>

#include "vanlink/field_io.h"
#include "vanlink/jt/jt_bcd.h"

namespace jt {

namespace {

int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool PrintableCode(const std::string& code) {
  if (code.empty() || code.size() > kMaxAuthCode) return false;
  for (const char c : code)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}


constexpr lumo::ByteOrder kOrder = lumo::ByteOrder::Big;
using Writer = vanlink::FieldWriter<kOrder>;
using Reader = vanlink::FieldReader<kOrder>;
using vanlink::FieldsOf;

constexpr size_t kResourceItemBytes = 28;

// A fixed field of width bytes: the text cut, or padded with zero bytes; read back
// without its trailing zero bytes and spaces.
void Fixed(Writer& io, const std::string& text, size_t width) {
  const size_t taken = text.size() < width ? text.size() : width;
  io.Bytes(text.data(), taken);
  io.Reserved(width - taken);
}
void Fixed(Reader& io, std::string& text, size_t width) {
  const uint8_t* at = io.Bytes(width);
  if (!at) return;
  size_t length = width;
  while (length > 0 && (at[length - 1] == 0 || at[length - 1] == ' ')) --length;
  text.assign(reinterpret_cast<const char*>(at), length);
}

// A text behind its u8 byte count (cut at 255 bytes).
void ShortText(Writer& io, const std::string& text) {
  const size_t length = text.size() < 255 ? text.size() : 255;
  io.Num(static_cast<uint8_t>(length));
  io.Bytes(text.data(), length);
}
void ShortText(Reader& io, std::string& text) {
  uint8_t length = 0;
  io.Num(length);
  const uint8_t* at = io.Bytes(length);
  if (at) text.assign(reinterpret_cast<const char*>(at), length);
}

// The bytes up to the end of the body.
void Rest(Writer& io, const std::string& text) { io.Bytes(text.data(), text.size()); }
void Rest(Reader& io, std::string& text) {
  const size_t length = io.Remaining();
  const uint8_t* at = io.Bytes(length);
  if (at) text.assign(reinterpret_cast<const char*>(at), length);
}

// A date and time as BCD[6] "YYMMDDhhmmss"; a reader refuses one that does not exist.
void Time(Writer& io, const BcdTime& time) {
  const int fields[6] = {time.year % 100, time.month, time.day, time.hour, time.minute, time.second};
  for (const int field : fields) io.Num(static_cast<uint8_t>((field / 10) << 4 | field % 10));
}
bool TimeOf(const uint8_t* at, BcdTime& time) {
  std::string digits;
  if (!BcdDigits(at, 6, digits)) return false;
  const auto two = [&](size_t i) { return (digits[i] - '0') * 10 + (digits[i + 1] - '0'); };
  const BcdTime read{2000 + two(0), two(2), two(4), two(6), two(8), two(10)};
  if (read.month < 1 || read.month > 12 || read.day < 1 || read.day > DaysInMonth(read.year, read.month) ||
      read.hour > 23 || read.minute > 59 || read.second > 59)
    return false;
  time = read;
  return true;
}
void Time(Reader& io, BcdTime& time) {
  const uint8_t* at = io.Bytes(6);
  io.Require([&] { return TimeOf(at, time); });
}
// A time that may be six zero bytes (no time: the value stays as it is).
void TimeOrZeros(Writer& io, const BcdTime& time) { Time(io, time); }
void TimeOrZeros(Reader& io, BcdTime& time) {
  const uint8_t* at = io.Bytes(6);
  io.Require([&] { return std::all_of(at, at + 6, [](uint8_t byte) { return byte == 0; }) || TimeOf(at, time); });
}

// A position's additional items (id, length, bytes), up to the end of its body: Lumo
// sends none and skips those it gets; all must fit exactly.
void SkipAdditional(Writer&) {}
void SkipAdditional(Reader& io) {
  while (io.Ok() && io.Remaining() > 0) {
    uint8_t id = 0, length = 0;
    io.Num(id);
    io.Num(length);
    io.Bytes(length);
  }
}

}  // namespace

int64_t TimeToEpoch(const BcdTime& time, int zoneHours) {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 + time.second -
         zoneHours * 3600;
}

BcdTime EpochToTime(int64_t seconds, int zoneHours) {
  seconds += zoneHours * 3600;
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t ofDay = seconds - days * 86400;
  // Civil from days (the inverse of DaysFromCivil).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  BcdTime time;
  time.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  time.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2));
  time.hour = static_cast<int>(ofDay / 3600);
  time.minute = static_cast<int>(ofDay / 60 % 60);
  time.second = static_cast<int>(ofDay % 60);
  return time;
}

// --- The field list of every body ---

template <class Io>
void Fields(Io& io, FieldsOf<Io, MediaAddress>& m) {
  ShortText(io, m.host);
  io.Num(m.tcpPort);
  io.Num(m.udpPort);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, GeneralReply>& m) {
  io.Num(m.serial);
  io.Num(m.id);
  io.Num(m.result);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, Registration>& m, bool v2019) {
  io.Num(m.province);
  io.Num(m.city);
  Fixed(io, m.maker, v2019 ? 11 : 5);
  Fixed(io, m.model, v2019 ? 30 : 20);
  Fixed(io, m.terminalId, v2019 ? 30 : 7);
  io.Num(m.plateColour);
  Rest(io, m.plate);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, RegistrationReply>& m) {
  io.Num(m.serial);
  io.Num(m.result);
  Rest(io, m.authCode);  // empty unless the result is kRegisterOk
  io.Require([&] { return m.result != kRegisterOk || PrintableCode(m.authCode); });
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, Authentication>& m, bool v2019) {
  if (v2019) {
    ShortText(io, m.code);
    Fixed(io, m.imei, 15);
    Fixed(io, m.software, 20);
  } else {
    Rest(io, m.code);
  }
  io.Require([&] { return PrintableCode(m.code); });
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, Position>& m) {
  io.Num(m.alarm);
  io.Num(m.status);
  io.Num(m.latitude);
  io.Num(m.longitude);
  io.Num(m.altitude);
  io.Num(m.speed);
  io.Num(m.direction);
  Time(io, m.time);
  io.Require([&] { return m.latitude <= 90000000 && m.longitude <= 180000000; });
  SkipAdditional(io);
}
// 0x0704 as one message: the count, the kind, then each position behind its length.
struct PositionBatch {
  uint8_t kind = 0;
  std::vector<Position> positions;
};

template <class Io>
void Fields(Io& io, FieldsOf<Io, PositionBatch>& m) {
  io.CountOf(m.positions, uint16_t{0xFFFF}, 2);
  io.Num(m.kind);
  io.SizedItems(m.positions, uint16_t{});
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, AvAttributes>& m) {
  io.Num(m.audioCoding);
  io.Num(m.audioChannels);
  io.Num(m.audioRate);
  io.Num(m.audioBits);
  io.Num(m.audioFrameLength);
  io.Num(m.audioOutput);
  io.Num(m.videoCoding);
  io.Num(m.maxAudioChannels);
  io.Num(m.maxVideoChannels);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, LiveRequest>& m) {
  Fields(io, m.server);
  io.Num(m.channel);
  io.Num(m.dataType);
  io.Num(m.stream);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, LiveControl>& m) {
  io.Num(m.channel);
  io.Num(m.command);
  io.Num(m.closeKind);
  io.Num(m.stream);
}
// What a query asks for and each item of the list answers with (query or item).
template <class Io, class Resource>
void ResourceFields(Io& io, Resource& m) {
  io.Num(m.channel);
  Time(io, m.begin);
  Time(io, m.end);
  io.Num(m.alarms);
  io.Num(m.mediaKind);
  io.Num(m.stream);
  io.Num(m.storage);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, ResourceQuery>& m) {
  ResourceFields(io, m);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, ResourceItem>& m) {
  ResourceFields(io, m);
  io.Num(m.size);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, ResourceList>& m) {
  io.Num(m.serial);
  io.CountOf(m.items, uint32_t{kMaxResourceItems}, kResourceItemBytes);
  io.Items(m.items);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, PlaybackRequest>& m) {
  Fields(io, m.server);
  io.Num(m.channel);
  io.Num(m.mediaKind);
  io.Num(m.stream);
  io.Num(m.storage);
  io.Num(m.mode);
  io.Num(m.multiple);
  Time(io, m.begin);
  Time(io, m.end);
}
template <class Io>
void Fields(Io& io, FieldsOf<Io, PlaybackControl>& m) {
  io.Num(m.channel);
  io.Num(m.command);
  io.Num(m.multiple);
  // The seek time is all zeros unless the command is a seek.
  TimeOrZeros(io, m.seekTo);
}

namespace {

template <class T, class... Context>
std::vector<uint8_t> Write(const T& value, const Context&... context) {
  return vanlink::WriteFields<kOrder>(value, context...);
}
template <class T, class... Context>
bool Read(const std::vector<uint8_t>& body, T& value, const Context&... context) {
  return vanlink::ReadFields<kOrder>(body, value, context...);
}

}  // namespace

std::vector<uint8_t> Encode(const GeneralReply& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, GeneralReply& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const Registration& value, bool v2019) { return Write(value, v2019); }
bool Decode(const std::vector<uint8_t>& body, bool v2019, Registration& value) { return Read(body, value, v2019); }
std::vector<uint8_t> Encode(const RegistrationReply& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, RegistrationReply& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const Authentication& value, bool v2019) { return Write(value, v2019); }
bool Decode(const std::vector<uint8_t>& body, bool v2019, Authentication& value) { return Read(body, value, v2019); }
std::vector<uint8_t> Encode(const Position& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, Position& value) { return Read(body, value); }
std::vector<uint8_t> EncodeBatch(const std::vector<Position>& positions, uint8_t kind) {
  return Write(PositionBatch{kind, positions});
}
bool DecodeBatch(const std::vector<uint8_t>& body, std::vector<Position>& positions) {
  PositionBatch batch;
  if (!Read(body, batch)) return false;
  positions = std::move(batch.positions);
  return true;
}
std::vector<uint8_t> Encode(const AvAttributes& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, AvAttributes& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const LiveRequest& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, LiveRequest& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const LiveControl& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, LiveControl& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const ResourceQuery& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, ResourceQuery& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const ResourceList& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, ResourceList& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const PlaybackRequest& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, PlaybackRequest& value) { return Read(body, value); }
std::vector<uint8_t> Encode(const PlaybackControl& value) { return Write(value); }
bool Decode(const std::vector<uint8_t>& body, PlaybackControl& value) { return Read(body, value); }

}  // namespace jt
