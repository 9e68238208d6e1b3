#include "engine/snapshot_exif.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/date_time.h"

namespace {

// The EXIF time fields of a local calendar time with its offset from UTC in seconds.
void SetTime(JpegExif& exif, const lumo::CivilTime& local, long offsetSeconds, int ms) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute, local.second);
  exif.dateTime = text;
  exif.subSecondMs = ms;
  const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  exif.utcOffset = text;
}

std::string ChannelText(int channel) { return "channel " + std::to_string(channel + 1); }

}  // namespace

JpegExif RecordedPictureExif(const FileInfo& file, int64_t pictureMs, int channel) {
  JpegExif exif;
  exif.description = ChannelText(channel);
  // The recorder's calendar moved on by the picture's time, in UTC arithmetic (no
  // daylight saving change in between moves it), then read as this computer's local time.
  const std::optional<int64_t> start = lumo::UnixFromCivil(
      {2000 + file.startYear, file.startMonth, file.startDay, file.startHour, file.startMinute, file.startSecond});
  if (!start || pictureMs < 0) return exif;
  const int64_t at = *start + pictureMs / 1000;
  const lumo::CivilTime calendar = lumo::CivilFromUnix(at);
  const std::optional<int64_t> asLocal = lumo::UnixFromLocal(calendar);
  SetTime(exif, calendar, asLocal ? static_cast<long>(at - *asLocal) : 0, static_cast<int>(pictureMs % 1000));
  return exif;
}

JpegExif LivePictureExif(int64_t unixMs) {
  JpegExif exif;
  if (const std::optional<lumo::LocalTime> local = lumo::LocalFromUnix(unixMs / 1000))
    SetTime(exif, local->civil, local->utcOffsetSeconds, static_cast<int>(unixMs % 1000));
  return exif;
}
