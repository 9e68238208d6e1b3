/*
 * Builds date-times from separate clock fields and formats them; UTC keeps the arithmetic free of
 * summer-time jumps.
 */
#include "mainwnd/recording_clock.h"

QDateTime WallClock(int year, int month, int day, int hour, int minute, int second) {
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time, Qt::UTC);
}

QDateTime RecordingStart(const FileInfo& info) {
  return WallClock(2000 + info.startYear, info.startMonth, info.startDay, info.startHour, info.startMinute,
                   info.startSecond);
}

QString RecordingClockText(const QDateTime& start, int positionSeconds) {
  if (!start.isValid()) return {};
  // Carries over midnight: 23:59:58 plus 5 seconds shows 00:00:03 of the next day.
  return start.addSecs(positionSeconds).toString("yyyy-MM-dd HH:mm:ss");
}
