#pragma once

// The painted title strip of the main window and moving the window by it. The strip
// is a 1920 x 8 picture whose eight rows each carry one colour; its left 100 x 8
// pixels are stretched over the strip. GUI thread.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <string>

class QMouseEvent;
class QPainter;
class QWidget;

// The strip picture, 24 bits per pixel.
QImage TitleStripBitmap();
// Paints the strip over (0, 0, width, height).
void PaintTitleStrip(QPainter& painter, int width, int height);
// The main window's own face: minimised, its icon in the middle; otherwise the
// background, the strip and the program's title on it.
void PaintMainWindowFace(QPainter& painter, const QWidget& window, const QImage& icon);

// The title strip of a grid window playing a file: the file's name and its channel
// (file channel 0 is "01").
std::string WindowTitleText(const QString& fileName, int fileChannel);

// Dragging a captionless window by its title strip: a left press inside the strip
// (less its right 100 pixels, the caption buttons) of a window that is not maximised
// starts it, every move moves the window by the cursor's offset, the release ends it.
class CTitleDrag {
 public:
  explicit CTitleDrag(QWidget& window) : m_window(window) {}

  void Press(QMouseEvent* event);
  void Move(QMouseEvent* event);
  // True when this release ended a drag.
  bool Release(QMouseEvent* event);
  // Ends a drag without a release (the progress bar's seek does).
  void Cancel() { m_active = false; }
  bool Active() const { return m_active; }

 private:
  QWidget& m_window;
  bool m_active = false;
  QPoint m_startCursor;  // screen position of the cursor at the press
  QRect m_startRect;     // the window's frame then
};
