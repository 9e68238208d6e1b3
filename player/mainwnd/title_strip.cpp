/*
 * Paints the main window's face and moves the window by its title strip. The strip picture is
 * built from a table of row colours and stretched to the window's width beneath the title text. A
 * drag remembers cursor and frame at the press and places the window relative to them until the
 * release.
 */
#include "mainwnd/title_strip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "app/services/app_texts.h"
#include "mainwnd/main_layout.h"
#include "widgets/colors.h"

namespace {

constexpr COLORREF kRowColors[8] = {
    RGB(135, 135, 139), RGB(117, 117, 123), RGB(108, 108, 112), RGB(111, 111, 115),
    RGB(118, 118, 122), RGB(128, 129, 132), RGB(149, 151, 153), RGB(167, 169, 171),
};

}  // namespace

std::string WindowTitleText(const QString& fileName, int fileChannel) {
  return AppText(Text::WindowTitle).arg(fileName).arg(fileChannel + 1, 2, 10, QChar('0')).toStdString();
}

QImage TitleStripBitmap() {
  QImage strip(1920, 8, QImage::Format_RGB888);
  for (int row = 0; row < 8; ++row) {
    const QColor colour = ToQColor(kRowColors[row]);
    for (int x = 0; x < strip.width(); ++x) strip.setPixelColor(x, row, colour);
  }
  return strip;
}

void PaintTitleStrip(QPainter& painter, int width, int height) {
  // Built at the first paint and reused by the later ones, since its pixels never change.
  static const QImage strip = TitleStripBitmap();
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);  // rows keep their own colours
  painter.drawImage(QRect(0, 0, width, height), strip, QRect(0, 0, 100, 8));
  painter.restore();
}

void CTitleDrag::Press(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton || m_window.isMaximized() ||
      !QRect(0, 0, m_window.width() - 100, kTitleStripHeight).contains(at))
    return;
  m_active = true;
  m_startCursor = event->globalPosition().toPoint();
  m_startRect = m_window.frameGeometry();
  // Keeps the move and release events coming to this window when the cursor leaves it; Release
  // gives the mouse back.
  m_window.grabMouse();
}

void CTitleDrag::Move(QMouseEvent* event) {
  // Measured from the press, not from the last move, so no error adds up. Pressed at (500, 20)
  // with the frame at (100, 50), a cursor at (530, 60) puts the window at (130, 90).
  if (m_active) m_window.move(m_startRect.topLeft() + (event->globalPosition().toPoint() - m_startCursor));
}

bool CTitleDrag::Release(QMouseEvent* event) {
  // False leaves the event to the caller: no drag was running, or another button was released
  // during one.
  if (!m_active || event->button() != Qt::LeftButton) return false;
  m_active = false;
  m_window.releaseMouse();
  return true;
}

void PaintMainWindowFace(QPainter& painter, const QWidget& window, const QImage& icon) {
  const int width = window.width(), height = window.height();
  if (window.isMinimized()) {
    if (!icon.isNull()) painter.drawImage((width - icon.width()) / 2, (height - icon.height()) / 2, icon);
    return;
  }
  painter.fillRect(window.rect(), ToQColor(kWindowBackColor));
  PaintTitleStrip(painter, width, kTitleStripHeight);
  painter.setPen(Qt::white);
  QFont title(window.font());
  title.setPixelSize(14);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(window.rect().adjusted(3, 3, -3, -3), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   AppText(Text::MainTitle));
}
