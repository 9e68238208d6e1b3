#include "vanlink/jt/jt808_messages.h"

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

void WriteAddress(BeWriter& writer, const MediaAddress& address) {
  const size_t length = address.host.size() < 255 ? address.host.size() : 255;
  writer.U8(static_cast<uint8_t>(length));
  writer.Bytes(address.host.data(), length);
  writer.U16(address.tcpPort);
  writer.U16(address.udpPort);
}

bool ReadAddress(BeReader& reader, MediaAddress& address) {
  const uint8_t length = reader.U8();
  const uint8_t* host = reader.Bytes(length);
  address.tcpPort = reader.U16();
  address.udpPort = reader.U16();
  if (!reader.Ok()) return false;
  address.host.assign(reinterpret_cast<const char*>(host), length);
  return true;
}

bool PrintableCode(const std::string& code) {
  if (code.empty() || code.size() > kMaxAuthCode) return false;
  for (const char c : code)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

void WriteTime(BeWriter& writer, const BcdTime& time) {
  const int fields[6] = {time.year % 100, time.month, time.day, time.hour, time.minute, time.second};
  for (const int field : fields) writer.U8(static_cast<uint8_t>((field / 10) << 4 | field % 10));
}

bool ReadTime(BeReader& reader, BcdTime& time) {
  const std::string digits = reader.Bcd(6);
  if (!reader.Ok()) return false;
  const auto two = [&](size_t at) { return (digits[at] - '0') * 10 + (digits[at + 1] - '0'); };
  BcdTime read{2000 + two(0), two(2), two(4), two(6), two(8), two(10)};
  if (read.month < 1 || read.month > 12 || read.day < 1 || read.day > DaysInMonth(read.year, read.month) ||
      read.hour > 23 || read.minute > 59 || read.second > 59)
    return false;
  time = read;
  return true;
}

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

std::vector<uint8_t> Encode(const GeneralReply& value) {
  BeWriter writer;
  writer.U16(value.serial);
  writer.U16(value.id);
  writer.U8(value.result);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, GeneralReply& value) {
  BeReader reader(body);
  value.serial = reader.U16();
  value.id = reader.U16();
  value.result = reader.U8();
  return reader.Done();
}

std::vector<uint8_t> Encode(const Registration& value, bool v2019) {
  BeWriter writer;
  writer.U16(value.province);
  writer.U16(value.city);
  writer.Fixed(value.maker, v2019 ? 11 : 5);
  writer.Fixed(value.model, v2019 ? 30 : 20);
  writer.Fixed(value.terminalId, v2019 ? 30 : 7);
  writer.U8(value.plateColour);
  writer.Bytes(value.plate.data(), value.plate.size());
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, bool v2019, Registration& value) {
  BeReader reader(body);
  Registration read;
  read.province = reader.U16();
  read.city = reader.U16();
  read.maker = reader.Fixed(v2019 ? 11 : 5);
  read.model = reader.Fixed(v2019 ? 30 : 20);
  read.terminalId = reader.Fixed(v2019 ? 30 : 7);
  read.plateColour = reader.U8();
  read.plate = reader.Rest();
  if (!reader.Ok()) return false;
  value = std::move(read);
  return true;
}

std::vector<uint8_t> Encode(const RegistrationReply& value) {
  BeWriter writer;
  writer.U16(value.serial);
  writer.U8(value.result);
  if (value.result == kRegisterOk) writer.Bytes(value.authCode.data(), value.authCode.size());
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, RegistrationReply& value) {
  BeReader reader(body);
  value.serial = reader.U16();
  value.result = reader.U8();
  value.authCode = reader.Rest();
  return reader.Ok() && (value.result != kRegisterOk || PrintableCode(value.authCode));
}

std::vector<uint8_t> Encode(const Authentication& value, bool v2019) {
  BeWriter writer;
  if (v2019) writer.U8(static_cast<uint8_t>(value.code.size()));
  writer.Bytes(value.code.data(), value.code.size());
  if (v2019) {
    writer.Fixed(value.imei, 15);
    writer.Fixed(value.software, 20);
  }
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, bool v2019, Authentication& value) {
  BeReader reader(body);
  Authentication read;
  if (v2019) {
    const uint8_t length = reader.U8();
    const uint8_t* code = reader.Bytes(length);
    read.imei = reader.Fixed(15);
    read.software = reader.Fixed(20);
    if (!reader.Done()) return false;
    read.code.assign(reinterpret_cast<const char*>(code), length);
  } else {
    read.code = reader.Rest();
  }
  if (!PrintableCode(read.code)) return false;
  value = std::move(read);
  return true;
}

namespace {

void WritePosition(BeWriter& writer, const Position& value) {
  writer.U32(value.alarm);
  writer.U32(value.status);
  writer.U32(value.latitude);
  writer.U32(value.longitude);
  writer.U16(value.altitude);
  writer.U16(value.speed);
  writer.U16(value.direction);
  WriteTime(writer, value.time);
}

// The basic information; additional items after it are left to the caller.
bool ReadPosition(BeReader& reader, Position& value) {
  Position read;
  read.alarm = reader.U32();
  read.status = reader.U32();
  read.latitude = reader.U32();
  read.longitude = reader.U32();
  read.altitude = reader.U16();
  read.speed = reader.U16();
  read.direction = reader.U16();
  if (!ReadTime(reader, read.time) || read.latitude > 90000000 || read.longitude > 180000000) return false;
  value = read;
  return true;
}

// Additional items: id, length, bytes; all must fit exactly.
bool SkipAdditional(BeReader& reader) {
  while (reader.Ok() && reader.Left() > 0) {
    reader.U8();
    reader.Bytes(reader.U8());
  }
  return reader.Ok();
}

}  // namespace

std::vector<uint8_t> Encode(const Position& value) {
  BeWriter writer;
  WritePosition(writer, value);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, Position& value) {
  BeReader reader(body);
  return ReadPosition(reader, value) && SkipAdditional(reader);
}

std::vector<uint8_t> EncodeBatch(const std::vector<Position>& positions, uint8_t kind) {
  BeWriter writer;
  writer.U16(static_cast<uint16_t>(positions.size()));
  writer.U8(kind);
  for (const Position& position : positions) {
    const std::vector<uint8_t> one = Encode(position);
    writer.U16(static_cast<uint16_t>(one.size()));
    writer.Bytes(one.data(), one.size());
  }
  return std::move(writer.Result());
}

bool DecodeBatch(const std::vector<uint8_t>& body, std::vector<Position>& positions) {
  BeReader reader(body);
  const uint16_t count = reader.U16();
  reader.U8();
  std::vector<Position> read;
  for (uint16_t i = 0; i < count && reader.Ok(); ++i) {
    const uint16_t length = reader.U16();
    const uint8_t* item = reader.Bytes(length);
    if (!item) return false;
    BeReader one(item, length);
    Position position;
    if (!ReadPosition(one, position) || !SkipAdditional(one)) return false;
    read.push_back(position);
  }
  if (!reader.Done()) return false;
  positions = std::move(read);
  return true;
}

std::vector<uint8_t> Encode(const AvAttributes& value) {
  BeWriter writer;
  writer.U8(value.audioCoding);
  writer.U8(value.audioChannels);
  writer.U8(value.audioRate);
  writer.U8(value.audioBits);
  writer.U16(value.audioFrameLength);
  writer.U8(value.audioOutput);
  writer.U8(value.videoCoding);
  writer.U8(value.maxAudioChannels);
  writer.U8(value.maxVideoChannels);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, AvAttributes& value) {
  BeReader reader(body);
  AvAttributes read;
  read.audioCoding = reader.U8();
  read.audioChannels = reader.U8();
  read.audioRate = reader.U8();
  read.audioBits = reader.U8();
  read.audioFrameLength = reader.U16();
  read.audioOutput = reader.U8();
  read.videoCoding = reader.U8();
  read.maxAudioChannels = reader.U8();
  read.maxVideoChannels = reader.U8();
  if (!reader.Done()) return false;
  value = read;
  return true;
}

std::vector<uint8_t> Encode(const LiveRequest& value) {
  BeWriter writer;
  WriteAddress(writer, value.server);
  writer.U8(value.channel);
  writer.U8(value.dataType);
  writer.U8(value.stream);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, LiveRequest& value) {
  BeReader reader(body);
  LiveRequest read;
  if (!ReadAddress(reader, read.server)) return false;
  read.channel = reader.U8();
  read.dataType = reader.U8();
  read.stream = reader.U8();
  if (!reader.Done()) return false;
  value = std::move(read);
  return true;
}

std::vector<uint8_t> Encode(const LiveControl& value) {
  BeWriter writer;
  writer.U8(value.channel);
  writer.U8(value.command);
  writer.U8(value.closeKind);
  writer.U8(value.stream);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, LiveControl& value) {
  BeReader reader(body);
  LiveControl read;
  read.channel = reader.U8();
  read.command = reader.U8();
  read.closeKind = reader.U8();
  read.stream = reader.U8();
  if (!reader.Done()) return false;
  value = read;
  return true;
}

std::vector<uint8_t> Encode(const ResourceQuery& value) {
  BeWriter writer;
  writer.U8(value.channel);
  WriteTime(writer, value.begin);
  WriteTime(writer, value.end);
  writer.U64(value.alarms);
  writer.U8(value.mediaKind);
  writer.U8(value.stream);
  writer.U8(value.storage);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, ResourceQuery& value) {
  BeReader reader(body);
  ResourceQuery read;
  read.channel = reader.U8();
  if (!ReadTime(reader, read.begin) || !ReadTime(reader, read.end)) return false;
  read.alarms = reader.U64();
  read.mediaKind = reader.U8();
  read.stream = reader.U8();
  read.storage = reader.U8();
  if (!reader.Done()) return false;
  value = read;
  return true;
}

std::vector<uint8_t> Encode(const ResourceList& value) {
  BeWriter writer;
  writer.U16(value.serial);
  writer.U32(static_cast<uint32_t>(value.items.size()));
  for (const ResourceItem& item : value.items) {
    writer.U8(item.channel);
    WriteTime(writer, item.begin);
    WriteTime(writer, item.end);
    writer.U64(item.alarms);
    writer.U8(item.mediaKind);
    writer.U8(item.stream);
    writer.U8(item.storage);
    writer.U32(item.size);
  }
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, ResourceList& value) {
  BeReader reader(body);
  ResourceList read;
  read.serial = reader.U16();
  const uint32_t count = reader.U32();
  // Each item is 28 bytes: a count the body cannot hold is refused before anything is kept.
  if (!reader.Ok() || count > kMaxResourceItems || reader.Left() != size_t{count} * 28) return false;
  read.items.resize(count);
  for (ResourceItem& item : read.items) {
    item.channel = reader.U8();
    if (!ReadTime(reader, item.begin) || !ReadTime(reader, item.end)) return false;
    item.alarms = reader.U64();
    item.mediaKind = reader.U8();
    item.stream = reader.U8();
    item.storage = reader.U8();
    item.size = reader.U32();
  }
  if (!reader.Done()) return false;
  value = std::move(read);
  return true;
}

std::vector<uint8_t> Encode(const PlaybackRequest& value) {
  BeWriter writer;
  WriteAddress(writer, value.server);
  writer.U8(value.channel);
  writer.U8(value.mediaKind);
  writer.U8(value.stream);
  writer.U8(value.storage);
  writer.U8(value.mode);
  writer.U8(value.multiple);
  WriteTime(writer, value.begin);
  WriteTime(writer, value.end);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, PlaybackRequest& value) {
  BeReader reader(body);
  PlaybackRequest read;
  if (!ReadAddress(reader, read.server)) return false;
  read.channel = reader.U8();
  read.mediaKind = reader.U8();
  read.stream = reader.U8();
  read.storage = reader.U8();
  read.mode = reader.U8();
  read.multiple = reader.U8();
  if (!ReadTime(reader, read.begin) || !ReadTime(reader, read.end) || !reader.Done()) return false;
  value = std::move(read);
  return true;
}

std::vector<uint8_t> Encode(const PlaybackControl& value) {
  BeWriter writer;
  writer.U8(value.channel);
  writer.U8(value.command);
  writer.U8(value.multiple);
  WriteTime(writer, value.seekTo);
  return std::move(writer.Result());
}

bool Decode(const std::vector<uint8_t>& body, PlaybackControl& value) {
  BeReader reader(body);
  PlaybackControl read;
  read.channel = reader.U8();
  read.command = reader.U8();
  read.multiple = reader.U8();
  // The seek time is all zeros unless the command is a seek.
  const uint8_t* at = reader.Bytes(6);
  if (!reader.Done()) return false;
  bool zero = true;
  for (int i = 0; i < 6; ++i) zero = zero && at[i] == 0;
  if (!zero) {
    BeReader time(at, 6);
    if (!ReadTime(time, read.seekTo)) return false;
  }
  value = read;
  return true;
}

}  // namespace jt
