/*
 * Draws a button from up to four pictures indexed by state, with optional text on top. The setters
 * and the enter and leave handlers store what changed and ask for a repaint; paintEvent then
 * chooses the picture through CurrentBitmap, so the choice itself is not cached.
 */
#include "widgets/image_button.h"

#include <QPainter>
#include <algorithm>

namespace {

QImage LoadPicture(const QString& folder, const char* name) {
  // Without this test an empty name would try to load the folder path itself.
  if (!name || !*name) return {};
  return QImage(folder + QString::fromUtf8(name));
}

}  // namespace

ImageButton::ImageButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void ImageButton::SetBitmaps(const QString& folder, const char* normal, const char* hover, const char* pressed,
                             const char* disabled) {
  m_bitmaps[0] = LoadPicture(folder, normal);
  m_bitmaps[1] = LoadPicture(folder, hover);
  m_bitmaps[2] = LoadPicture(folder, pressed);
  m_bitmaps[3] = LoadPicture(folder, disabled);
  update();
}

void ImageButton::SetStretch(bool stretch) {
  m_stretch = stretch;
  update();
}

void ImageButton::SetTextColor(const QColor& colour) {
  m_textColor = colour;
  update();
}

void ImageButton::SetTextAlignment(Qt::Alignment alignment, const QMargins& margins) {
  m_textAlignment = alignment;
  m_textMargins = margins;
  update();
}

const QImage& ImageButton::CurrentBitmap() const {
  // The order sets the precedence: disabled beats pressed, and pressed or checked beats hover, so
  // a checked button shows no hover picture.
  const int state = !isEnabled() ? 3 : isDown() || isChecked() ? 2 : m_hover ? 1 : 0;
  return m_bitmaps[state].isNull() ? m_bitmaps[0] : m_bitmaps[state];
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage& picture = CurrentBitmap();
  if (!picture.isNull()) {
    if (m_stretch) {
      // Wider than the picture: its ends keep their shape and the middle stretches.
      const int end = std::min({picture.width() / 3, 8, width() / 2});
      const int h = height(), ph = picture.height(), pw = picture.width();
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(QRect(0, 0, end, h), picture, QRect(0, 0, end, ph));
      painter.drawImage(QRect(end, 0, width() - 2 * end, h), picture, QRect(end, 0, pw - 2 * end, ph));
      painter.drawImage(QRect(width() - end, 0, end, h), picture, QRect(pw - end, 0, end, ph));
    } else {
      painter.drawImage((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
    }
  }
  if (text().isEmpty()) return;
  // darker(160) divides the brightness by 1.6, so the default 250 drops to about 156.
  painter.setPen(isEnabled() ? m_textColor : m_textColor.darker(160));
  painter.setFont(font());
  QRect area = rect().marginsRemoved(m_textMargins);
  // The text moves while the button is held down; one that is merely checked keeps it in place.
  if (isDown()) area.translate(1, 1);
  painter.drawText(area, static_cast<int>(m_textAlignment) | Qt::TextSingleLine, text());
}

void ImageButton::enterEvent(QEnterEvent* event) {
  m_hover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
  m_hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}
