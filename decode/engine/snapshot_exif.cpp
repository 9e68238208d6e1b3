#include "engine/snapshot_exif.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "engine/unix_time.h"

namespace {

// The EXIF time fields of a local calendar time with its offset from UTC in seconds.
void SetTime(JpegExif& exif, const std::tm& local, long offsetSeconds, int ms) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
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
  const int64_t start = UnixSecondsOf(2000 + file.startYear, file.startMonth, file.startDay, file.startHour,
                                      file.startMinute, file.startSecond, false);
  if (start == 0 || pictureMs < 0) return exif;
  const time_t at = static_cast<time_t>(start + pictureMs / 1000);
  std::tm calendar{};
  gmtime_r(&at, &calendar);
  const int64_t asLocal = UnixSecondsOf(calendar.tm_year + 1900, calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour,
                                        calendar.tm_min, calendar.tm_sec, true);
  SetTime(exif, calendar, asLocal != 0 ? static_cast<long>(start + pictureMs / 1000 - asLocal) : 0,
          static_cast<int>(pictureMs % 1000));
  return exif;
}

JpegExif LivePictureExif(int64_t unixMs) {
  JpegExif exif;
  const time_t at = static_cast<time_t>(unixMs / 1000);
  std::tm local{};
  if (localtime_r(&at, &local)) SetTime(exif, local, local.tm_gmtoff, static_cast<int>(unixMs % 1000));
  return exif;
}
