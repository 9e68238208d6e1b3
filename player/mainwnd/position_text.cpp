/*
 * Formats speed codes and picture times as label text by arithmetic alone.
 */
#include "mainwnd/position_text.h"

#include <algorithm>
#include <cstdlib>

#include "mainwnd/file_row.h"

QString SpeedText(int speedCode) {
  // The cap at 30 keeps the shift within int. Code -3 gives 8, shown as "x1/8".
  const int factor = 1 << std::min(std::abs(speedCode), 30);
  return speedCode < 0 ? QString("x1/%1").arg(factor) : QString("x%1").arg(factor);
}

QString PositionText(int pictureMs, bool paused) {
  const int ms = pictureMs > 0 ? pictureMs : 0;
  const QString seconds = DurationText(ms / 1000);
  if (!paused) return seconds;
  return QString::asprintf("%s.%03d  #%d", seconds.toLatin1().constData(), ms % 1000, ms / kPictureIntervalMs);
}
