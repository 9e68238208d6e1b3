#pragma once

// The painted title strip of the main window: a 1920 x 8 picture whose eight rows
// each carry one colour; its left 100 x 8 pixels are stretched over the strip.

#include <QImage>

class QPainter;

// The strip picture, 24 bits per pixel.
QImage TitleStripBitmap();
// Paints the strip over (0, 0, width, height).
void PaintTitleStrip(QPainter& painter, int width, int height);
