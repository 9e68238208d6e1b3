/*
 * Draws a slider from two skin pictures and handles the mouse itself, so that a click goes
 * straight to the position under the pointer. Press and drag both pass through MoveTo, which maps
 * the pointer to a value over ChannelRect, while ThumbRect maps the value back to pixels. Letting
 * go ends the drag first and then emits captureReleased.
 */
#include "mainwnd/play_proc_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int kDefaultThumbWidth = 11;  // when the thumb picture is missing
constexpr int kThumbSkippedRows = 3;    // the thumb picture's top rows are not drawn
constexpr int kChannelHeight = 4;

}  // namespace

CPlayProcCtrl::CPlayProcCtrl(int id, const QString& skinFolder, QWidget* parent)
    : QSlider(Qt::Horizontal, parent),
      m_channelImage(skinFolder + "play_pos.jpg"),
      m_thumbImage(skinFolder + "play_pos_thumb.jpg") {
  setObjectName(QString::number(id));
  setTickPosition(QSlider::NoTicks);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the paint fills everything: no erase
}

int CPlayProcCtrl::ThumbWidth() const { return m_thumbImage.isNull() ? kDefaultThumbWidth : m_thumbImage.width(); }

// Half a thumb is left free at each end, the odd pixel on the right: a bar 211 wide with a thumb
// of 11 gives left 5 and width 200, the same span ThumbRect uses.
QRect CPlayProcCtrl::ChannelRect() const {
  const int thumb = ThumbWidth();
  const int left = thumb / 2;
  const int right = width() - (thumb - thumb / 2);
  return QRect(left, (height() - kChannelHeight) / 2, std::max(right - left, 0), kChannelHeight);
}

QRect CPlayProcCtrl::ThumbRect() const {
  const int thumb = ThumbWidth();
  const int span = std::max(width() - thumb, 0);
  const int left = QStyle::sliderPositionFromValue(minimum(), maximum(), value(), span);
  const int thumbHeight = m_thumbImage.isNull() ? height() : m_thumbImage.height() - kThumbSkippedRows;
  return QRect(left, (height() - thumbHeight) / 2, thumb, thumbHeight);
}

bool CPlayProcCtrl::PositionAt(int x, const QRect& channel, int minimum, int maximum, int* position) {
  const int64_t width = channel.width();
  if (width <= 0) return false;
  // 64 bits for the product, so that a long recording on a wide bar cannot overflow.
  *position = static_cast<int>((static_cast<int64_t>(x) - channel.left()) * (static_cast<int64_t>(maximum) - minimum) /
                               width);
  return true;
}

void CPlayProcCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(m_backColor));
  const QRect channel = ChannelRect();
  if (!m_channelImage.isNull()) {
    const int top = channel.top() - ThumbWidth() / 3;
    for (int left = channel.left(); left < channel.left() + channel.width(); left += m_channelImage.width())
      painter.drawImage(left, top, m_channelImage);
  }
  if (!m_thumbImage.isNull() && m_thumbImage.height() > kThumbSkippedRows) {
    const QRect thumb = ThumbRect();
    painter.drawImage(thumb.topLeft(), m_thumbImage,
                      QRect(0, kThumbSkippedRows, m_thumbImage.width(), m_thumbImage.height() - kThumbSkippedRows));
  }
}

void CPlayProcCtrl::MoveTo(int x) {
  int position = 0;
  if (PositionAt(x, ChannelRect(), minimum(), maximum(), &position)) setSliderPosition(position);
}

void CPlayProcCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Must come before MoveTo: QSlider emits sliderMoved only while the slider is down.
  setSliderDown(true);
  MoveTo(event->position().toPoint().x());
  event->accept();
}

void CPlayProcCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (isSliderDown()) MoveTo(event->position().toPoint().x());
  event->accept();
}

void CPlayProcCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Receivers of captureReleased thus find the slider up. The release itself moves nothing; the
  // last press or move decides the position.
  setSliderDown(false);
  update();
  emit captureReleased();
  event->accept();
}
