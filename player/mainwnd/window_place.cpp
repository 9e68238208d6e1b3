/*
 * Chooses the screen a rectangle overlaps most, then shrinks and shifts the rectangle to lie on
 * it.
 */
#include "mainwnd/window_place.h"

#include <algorithm>

namespace {

qint64 OverlapArea(const QRect& a, const QRect& b) {
  const QRect common = a.intersected(b);
  return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

}  // namespace

QRect FitPlaceToScreens(const QRect& place, const QList<QRect>& screens) {
  if (place.isNull() || screens.isEmpty()) return place;
  QRect screen = screens.front();
  qint64 best = 0;
  for (const QRect& candidate : screens) {
    const qint64 area = OverlapArea(place, candidate);
    // Strictly greater, so without any overlap the first screen stays, and on a tie the earlier
    // one.
    if (area > best) best = area, screen = candidate;
  }
  const int width = std::min(place.width(), screen.width());
  const int height = std::min(place.height(), screen.height());
  // With a screen from 0 to 1920, a place 800 wide at x = 1500 moves to 1120.
  const int x = std::clamp(place.x(), screen.left(), screen.left() + screen.width() - width);
  const int y = std::clamp(place.y(), screen.top(), screen.top() + screen.height() - height);
  return QRect(x, y, width, height);
}
