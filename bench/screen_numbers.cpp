/*
 * Reads a number shown on the X screen as a band of black and white stripes. Read grabs
 * one-pixel-high rows of the root window and hands each to DecodeRow until one decodes; -1 means
 * that no number was read.
 */
#include "screen_numbers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The number in one row across the band, or -1.
int DecodeRow(XImage* row, int width) {
  int number = 0;
  for (int stripe = 0; stripe < kNumberStripes; ++stripe) {
    const int middle = static_cast<int>((stripe + 0.5) * width / kNumberStripes);
    int sum = 0;
    for (int dx = -2; dx <= 2; ++dx) {
      const unsigned long pixel = XGetPixel(row, middle + dx, 0);
      sum += static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
    }
    const int level = sum / 5;
    if (level > 70 && level < 185) return -1;  // neither black nor white: no band here
    const bool white = level >= 185;
    // White first and black last are required, so an all-black or all-white row is refused instead
    // of giving a number.
    if (stripe == 0 && !white) return -1;
    if (stripe == kNumberStripes - 1 && white) return -1;
    // Inner stripes are bits, lowest first: white at stripes 1 and 3 gives 1 + 4 = 5.
    if (stripe > 0 && stripe < kNumberStripes - 1 && white) number |= 1 << (stripe - 1);
  }
  return number;
}

}  // namespace

// Without a display the pointer stays null, and Read then returns -1.
CScreenNumbers::CScreenNumbers() : m_display(XOpenDisplay(nullptr)) {}

CScreenNumbers::~CScreenNumbers() {
  if (m_display) XCloseDisplay(m_display);
}

int CScreenNumbers::Read(const ScreenRect& place, int inset) {
  const int width = place.width - 2 * inset, height = place.height - 2 * inset;
  if (!m_display || width < kNumberStripes * 4 || height < 16) return -1;
  // Rows across the band, its middle first.
  for (const double at : {0.125, 0.0625, 0.1875, 0.03, 0.22}) {
    const int y = place.y + inset + static_cast<int>(at * height);
    XImage* row = XGetImage(m_display, DefaultRootWindow(m_display), place.x + inset, y,
                            static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    if (!row) return -1;
    const int number = DecodeRow(row, width);
    XDestroyImage(row);
    if (number >= 0) return number;
  }
  return -1;
}
