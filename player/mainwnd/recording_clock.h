#pragma once

// The recording's own clock: the time of day its recorder wrote as the start, plus a
// position in whole seconds, as the time labels show it ("2019-03-05 09:30:17"). The
// recorder's clock is taken as it stands (no time zone, no summer time).

#include <QDateTime>
#include <QString>

#include "lumo/frame_formats.h"

// The wall-clock time of those fields; invalid when they name no time.
QDateTime WallClock(int year, int month, int day, int hour, int minute, int second);
// The start in the engine's file record (year bytes: 2000 + the byte); invalid when none.
QDateTime RecordingStart(const FileInfo& info);
// "yyyy-MM-dd hh:mm:ss" of start plus positionSeconds; empty when start is invalid.
QString RecordingClockText(const QDateTime& start, int positionSeconds);
