#pragma once

// What the X display shows, for the player's end-to-end tests under Xvfb.

#include <QImage>
#include <QScreen>
#include <QWidget>

// What the screen shows where the widget is.
inline QImage OnScreen(QWidget* widget) {
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

// True when the grab shows more than the grid's grey video background.
inline bool ShowsAPicture(const QImage& shown) {
  const QRgb background = qRgb(85, 85, 85);
  int other = 0;
  for (int y = 0; y < shown.height(); y += 9)
    for (int x = 0; x < shown.width(); x += 9) other += (shown.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
  return other > 10;
}
