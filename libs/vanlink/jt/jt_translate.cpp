/*
 * Converts between the JT/T structures and the forms the rest of the library uses: record names
 * and entries, playback requests, position reports and stream headers. A record's name carries its
 * whole description, so playback needs no lookup: JtPlaybackSpanOf parses the name and works out
 * the seconds to play, and JtPlaybackRequest turns them into the terminal's request. Record times
 * are converted with zone offset 0 in both directions, which keeps the terminal's clock readings
 * unchanged.
 */
#include "jt_translate.h"

#include <cstdio>
#include <cstring>

#include "nmea/nmea.h"
#include "platform/byte_writer.h"

// Channel 1 on 1 May 2024 from 08:00:00 to 08:10:00, with kind 0, stream 1 and storage 1, becomes
// "jt-ch01-20240501080000-20240501081000-k0s1t1.264". ParseJtRecordName reads the same layout, so
// the two formats must change together.
std::string JtRecordName(const jt::ResourceItem& item) {
  char name[96];
  std::snprintf(name, sizeof name, "jt-ch%02u-%04d%02d%02d%02d%02d%02d-%04d%02d%02d%02d%02d%02d-k%us%ut%u.264",
                item.channel, item.begin.year, item.begin.month, item.begin.day, item.begin.hour, item.begin.minute,
                item.begin.second, item.end.year, item.end.month, item.end.day, item.end.hour, item.end.minute,
                item.end.second, item.mediaKind, item.stream, item.storage);
  return name;
}

// The 17 conversions are the channel, twelve time fields, kind, stream, storage and the ending.
// The item is written only after all checks have passed, so a refused name leaves it untouched.
bool ParseJtRecordName(const std::string& name, jt::ResourceItem& item) {
  unsigned channel = 0, kind = 0, stream = 0, storage = 0;
  jt::BcdTime begin, end;
  char tail[8] = {};
  if (name.size() > 80 ||
      std::sscanf(name.c_str(), "jt-ch%2u-%4d%2d%2d%2d%2d%2d-%4d%2d%2d%2d%2d%2d-k%1us%1ut%1u.%3s", &channel,
                  &begin.year, &begin.month, &begin.day, &begin.hour, &begin.minute, &begin.second, &end.year,
                  &end.month, &end.day, &end.hour, &end.minute, &end.second, &kind, &stream, &storage, tail) != 17 ||
      std::strcmp(tail, "264") != 0 || channel < 1 || channel > 8)
    return false;
  // Through the epoch and back: a time that does not exist is refused.
  if (jt::EpochToTime(jt::TimeToEpoch(begin, 0), 0) != begin || jt::EpochToTime(jt::TimeToEpoch(end, 0), 0) != end)
    return false;
  item.channel = static_cast<uint8_t>(channel);
  item.begin = begin;
  item.end = end;
  item.mediaKind = static_cast<uint8_t>(kind);
  item.stream = static_cast<uint8_t>(stream);
  item.storage = static_cast<uint8_t>(storage);
  return true;
}

// The start is rounded down and the end up to whole seconds, so the range asked for is covered:
// 1500 to 2001 ms becomes seconds 1 to 3 of the record. The end is then held to the record's own
// end.
bool JtPlaybackSpanOf(const vanlink::PlayStart& start, JtPlaybackSpan& span) {
  jt::ResourceItem& item = span.item;
  // Channel 3 is bit 2 of the mask. Parsing comes first because it ensures a channel from 1 to 8,
  // which keeps the shift in range.
  if (!ParseJtRecordName(start.fileName, item) || !(start.channelMask & (1u << (item.channel - 1)))) return false;
  span.beginS = jt::TimeToEpoch(item.begin, 0);
  const int64_t recordEndS = jt::TimeToEpoch(item.end, 0);
  span.fromS = span.beginS + start.beginMs / 1000;
  span.toS = span.beginS + (start.endMs + 999) / 1000;
  if (span.toS > recordEndS) span.toS = recordEndS;
  // A range that is empty after the cut is refused, except when the record's own end is not later
  // than its beginning.
  return span.fromS < span.toS || recordEndS <= span.beginS;
}

jt::PlaybackRequest JtPlaybackRequest(const JtPlaybackSpan& span, const jt::MediaAddress& server) {
  jt::PlaybackRequest playback;
  playback.server = server;
  playback.channel = span.item.channel;
  playback.mediaKind = span.item.mediaKind;
  playback.stream = span.item.stream;
  playback.storage = span.item.storage;
  playback.begin = jt::EpochToTime(span.fromS, 0);
  playback.end = jt::EpochToTime(span.toS, 0);
  return playback;
}

vanlink::RecordEntry JtRecordEntry(const jt::ResourceItem& item) {
  vanlink::RecordEntry entry;
  entry.fileName = JtRecordName(item);
  entry.channelMask = 1u << (item.channel - 1);
  entry.year = static_cast<uint16_t>(item.begin.year);
  entry.month = static_cast<uint8_t>(item.begin.month);
  entry.day = static_cast<uint8_t>(item.begin.day);
  // Counted from midnight: 01:02:03 gives 3723.
  entry.startSecond = static_cast<uint32_t>(item.begin.hour * 3600 + item.begin.minute * 60 + item.begin.second);
  entry.endSecond = static_cast<uint32_t>(item.end.hour * 3600 + item.end.minute * 60 + item.end.second);
  return entry;
}

// Going through the epoch carries overflow into the date: second 86400 yields midnight of the next
// day.
jt::BcdTime JtDayTime(const vanlink::DayTime& day) {
  const int64_t midnight = jt::TimeToEpoch(jt::BcdTime{day.year, day.month, day.day, 0, 0, 0}, 0);
  return jt::EpochToTime(midnight + day.second, 0);
}

vanlink::PositionReport JtPositionReport(const jt::Position& position) {
  NmeaFix fix;
  fix.valid = position.Located();
  fix.latitude = position.Latitude();
  fix.longitude = position.Longitude();
  fix.minuteDecimals = 5;  // the terminal gives a millionth of a degree
  // Unlike record times, a position's time is taken in the standard zone and becomes real UTC
  // here.
  fix.utcMs = jt::TimeToEpoch(position.time, jt::kStandardZoneHours) * 1000;
  // The speed comes in tenths of a km/h: 600 is 60 km/h, about 32.4 knots.
  fix.speedKnots = position.speed / 10.0 / 1.852;
  // A direction above 360 is no angle and is reported as 0.
  fix.courseDeg = position.direction <= 360 ? position.direction : 0;
  fix.altitudeM = position.altitude;
  fix.quality = 1;
  vanlink::PositionReport report;
  // Milliseconds become microseconds.
  report.pts = static_cast<uint64_t>(*fix.utcMs) * 1000u;
  report.sentences = FormatNmeaPosition(fix);
  return report;
}

std::string JtDeviceQueryAnswer(const std::string& deviceId, int channels, bool v2019) {
  char answer[256];
  std::snprintf(answer, sizeof answer,
                "<VariCfgSec Action=\"DEVICE_QUERY\" Result=\"1\"><stVersion DeviceId=\"%s\" Channels=\"%d\" "
                "Version=\"JT/T 808-%s\"/></VariCfgSec>",
                deviceId.c_str(), channels, v2019 ? "2019" : "2013");
  return answer;
}

// Every payload type other than H.265 is given codec 1.
uint32_t JtEngineCodec(uint8_t payloadType) { return payloadType == jt::kH265 ? 3 : 1; }

// Two little-endian numbers, then zeros up to 32 bytes.
std::vector<uint8_t> JtStreamHeader(uint32_t codec) {
  std::vector<uint8_t> header(32, 0);
  lumo::LeWriter writer(header.data(), header.size());
  writer.U32(1);
  writer.U32(codec);
  return header;
}

// The sequential fields fill bytes 0 to 47: six time numbers to 23, startPts to 31, then four
// numbers. Bytes 48 to 55 stay zero, and the codec has its fixed place at 56, so a field added to
// the sequence must not reach it.
std::vector<uint8_t> JtPlaybackInfo(const jt::ResourceItem& item, uint64_t startPts, uint32_t beginMs,
                                    uint32_t endMs, uint32_t codec) {
  std::vector<uint8_t> info(120, 0);
  lumo::LeWriter writer(info.data(), info.size());
  const int fields[6] = {item.begin.year, item.begin.month, item.begin.day,
                         item.begin.hour, item.begin.minute, item.begin.second};
  for (const int field : fields) writer.U32(static_cast<uint32_t>(field));
  writer.U64(startPts);
  writer.U32(1);
  writer.U32(1u << (item.channel - 1));
  writer.U32(beginMs);
  writer.U32(endMs);
  writer.U32At(56, codec);
  return info;
}
