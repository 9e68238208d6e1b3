#pragma once

// An image button: a picture for each of the states normal, hover, pressed and
// disabled (a state without a picture shows the normal one), with an optional text
// drawn over it. Used for the buttons of the main window and of its panels, and for
// the labels drawn as buttons.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QMargins>

class ImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  // name is the object name, by which tests and style sheets find the control.
  ImageButton(const QString& name, QWidget* parent);

  // Pictures from files of folder (names may be empty: none). A file that does not
  // load leaves its state without a picture.
  void SetBitmaps(const QString& folder, const char* normal, const char* hover, const char* pressed,
                  const char* disabled);
  // One picture for all four states.
  void SetBitmap(const QString& folder, const char* all) { SetBitmaps(folder, all, all, all, all); }
  // Pictures drawn over the whole button instead of centred at their own size.
  void SetStretch(bool stretch);
  void SetTextColor(const QColor& colour);
  void SetTextAlignment(Qt::Alignment alignment, const QMargins& margins = {});
  // The picture of a state (0 normal, 1 hover, 2 pressed, 3 disabled); null when none.
  const QImage& Bitmap(int state) const { return m_bitmaps[state]; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const QImage& CurrentBitmap() const;

  QImage m_bitmaps[4];
  bool m_stretch = false;
  bool m_hover = false;
  QColor m_textColor{250, 250, 250};
  Qt::Alignment m_textAlignment = Qt::AlignCenter;
  QMargins m_textMargins;
};
