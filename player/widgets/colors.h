#pragma once

// Colours as the player's code writes them: RGB(red, green, blue) packed red lowest.

#include <QColor>
#include <cstdint>

using COLORREF = uint32_t;

constexpr COLORREF RGB(int red, int green, int blue) {
  return static_cast<COLORREF>(red & 0xFF) | static_cast<COLORREF>(green & 0xFF) << 8 |
         static_cast<COLORREF>(blue & 0xFF) << 16;
}

inline QColor ToQColor(COLORREF colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

constexpr COLORREF kWindowBackColor = RGB(40, 40, 50);     // the main window and its panels
constexpr COLORREF kGroupCaptionColor = RGB(180, 180, 180);  // captions of group boxes
