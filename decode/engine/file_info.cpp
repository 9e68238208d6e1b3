#include "engine/file_info.h"

#include <ctime>

#include "engine/unix_time.h"

uint8_t FileInfoYearByte(int year) {
  return static_cast<uint8_t>(year > 2000 ? (year + 48) % 256 : year & 0xFF);
}

namespace {

bool PlausibleTime(const SYSTEMTIME& t) {
  return t.wYear >= 1970 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 &&
         t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

// The end time is the start plus the whole seconds of the duration, in local time, so
// that a day or month boundary (and a change of summer time) rolls over correctly.
void FillEnd(FileInfo& out, const SYSTEMTIME& start, int durationSec) {
  out.endYear = out.endMonth = out.endDay = 0;
  out.endHour = out.endMinute = out.endSecond = 255;
  if (!PlausibleTime(start)) return;
  const std::time_t begin = static_cast<std::time_t>(
      UnixSecondsOf(start.wYear, start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond, true));
  if (begin == 0) return;
  const std::time_t end = begin + durationSec;
  std::tm endLocal{};
  if (!localtime_r(&end, &endLocal)) return;
  out.endYear = FileInfoYearByte(endLocal.tm_year + 1900);
  out.endMonth = static_cast<uint8_t>(endLocal.tm_mon + 1);
  out.endDay = static_cast<uint8_t>(endLocal.tm_mday);
  out.endHour = static_cast<uint8_t>(endLocal.tm_hour);
  out.endMinute = static_cast<uint8_t>(endLocal.tm_min);
  out.endSecond = static_cast<uint8_t>(endLocal.tm_sec);
}

}  // namespace

void FillFileInfo(FileInfo& out, const AVFILE_FILEINFO& in, FileInfoFields fields) {
  out.durationSec = static_cast<int32_t>(in.durationMs / 1000);
  out.startYear = FileInfoYearByte(in.start.wYear);
  out.startMonth = static_cast<uint8_t>(in.start.wMonth);
  out.startDay = static_cast<uint8_t>(in.start.wDay);
  out.startHour = static_cast<uint8_t>(in.start.wHour);
  out.startMinute = static_cast<uint8_t>(in.start.wMinute);
  out.startSecond = static_cast<uint8_t>(in.start.wSecond);
  out.channelMask = in.channelMask;
  out.isH265 = in.codec >= 10 ? 1 : 0;
  if (fields == FileInfoFields::All) FillEnd(out, in.start, out.durationSec);
}
