#pragma once

// A notice along the bottom of a window that says what a job did without stopping
// the user for a click: its text (the files it wrote), an "Open folder" button when
// it names a folder, and a close button. It goes by itself after kShownMs; a new
// notice replaces the one shown. One per window, made at need. GUI thread.

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

class NoticeBar : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kShownMs = 10000;

  // Shows text (and, when folder is not empty, the button that opens it) at the
  // bottom of window, and returns the notice.
  static NoticeBar* Show(QWidget* window, const QString& text, const QString& folder = QString());

  QString Text() const;
  const QString& Folder() const { return m_folder; }
  // Opens the folder in the desktop's file manager.
  void OpenFolder();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit NoticeBar(QWidget* window);
  // Bottom-right of the window, as wide as its text needs (at most the window's width).
  void Place();

  QLabel* m_text = nullptr;
  QPushButton* m_open = nullptr;
  QTimer* m_hide = nullptr;
  QString m_folder;
};
