#pragma once

// The play progress bar: a horizontal slider in seconds whose channel and thumb are
// two pictures of the skin, and which jumps to the clicked position instead of
// paging. The main window sets its range and position and seeks when it is let go.

#include <QImage>
#include <QSlider>

#include "widgets/colors.h"

class CPlayProcCtrl : public QSlider {
  Q_OBJECT

 public:
  // Loads "play_pos.jpg" and "play_pos_thumb.jpg" from skinFolder (missing: drawn as nothing).
  CPlayProcCtrl(int id, const QString& skinFolder, QWidget* parent);

  // The span the thumb's centre travels, in client pixels (left inclusive, right exclusive).
  QRect ChannelRect() const;
  // Where the thumb is drawn for the current position.
  QRect ThumbRect() const;
  // The position under client x: (x - channel left) * (maximum - minimum) / channel width,
  // truncated toward zero (the minimum is not added back). False when the channel has
  // no width.
  static bool PositionAt(int x, const QRect& channel, int minimum, int maximum, int* position);

  const QImage& ChannelImage() const { return m_channelImage; }
  const QImage& ThumbImage() const { return m_thumbImage; }

 signals:
  // The left button was let go (after a click or a drag).
  void captureReleased();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int ThumbWidth() const;
  void MoveTo(int x);

  COLORREF m_backColor = kWindowBackColor;
  QImage m_channelImage;
  QImage m_thumbImage;
};
