#include "engine/file_info.h"

#include <optional>

#include "platform/date_time.h"

uint8_t FileInfoYearByte(int year) {
  // Adding 48 equals subtracting 2000 modulo 256: 2024 gives 2072 % 256 = 24, while 2000 itself
  // gives 208.
  return static_cast<uint8_t>(year > 2000 ? (year + 48) % 256 : year & 0xFF);
}

namespace {

// The end time is the start plus the whole seconds of the duration, in local time, so
// that a day or month boundary (and a change of summer time) rolls over correctly.
void FillEnd(FileInfo& out, const SYSTEMTIME& start, int durationSec) {
  out.endYear = out.endMonth = out.endDay = 0;
  out.endHour = out.endMinute = out.endSecond = 255;
  const std::optional<int64_t> begin = lumo::UnixFromLocal(lumo::CivilOf(start));
  if (!begin) return;
  const std::optional<lumo::LocalTime> local = lumo::LocalFromUnix(*begin + durationSec);
  if (!local) return;
  const lumo::CivilTime& end = local->civil;
  out.endYear = FileInfoYearByte(end.year);
  out.endMonth = static_cast<uint8_t>(end.month);
  out.endDay = static_cast<uint8_t>(end.day);
  out.endHour = static_cast<uint8_t>(end.hour);
  out.endMinute = static_cast<uint8_t>(end.minute);
  out.endSecond = static_cast<uint8_t>(end.second);
}

}  // namespace

void FillFileInfo(FileInfo& out, const AVFILE_FILEINFO& in, FileInfoFields fields) {
  // Milliseconds are cut off, not rounded: 90999 becomes 90.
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
