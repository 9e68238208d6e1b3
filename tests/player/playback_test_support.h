#pragma once

// Waiting on what the engine draws and plays, and answering the pop-up menus and
// message boxes the main window opens, for the player's playback tests. Every wait
// polls with a generous limit while the event loop runs.

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "mainwnd/video_wnd.h"
#include "platform/wave.h"
#include "widgets/notice_bar.h"

constexpr int kPlaybackWaitMs = 20000;

inline QImage Picture(QWidget* surface) { return surface->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Mean difference per colour component of two pictures brought to one small size.
inline double Distance(const QImage& a, const QImage& b) {
  const QSize size(32, 24);
  const QImage x = a.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  const QImage y = b.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < size.height(); ++row)
    for (int column = 0; column < size.width(); ++column) {
      const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (size.width() * size.height() * 3);
}

// True once the surface shows something other than its plain background.
inline bool WaitForPicture(QWidget* surface) {
  return QTest::qWaitFor(
      [surface] {
        const QImage picture = Picture(surface);
        if (picture.isNull()) return false;
        const QRgb corner = picture.pixel(0, 0);
        for (int y = 0; y < picture.height(); y += 7)
          for (int x = 0; x < picture.width(); x += 7)
            if (picture.pixel(x, y) != corner) return true;
        return false;
      },
      kPlaybackWaitMs);
}

inline bool WaitForPictureChange(QWidget* surface) {
  const QImage before = Picture(surface);
  return QTest::qWaitFor([&] { return Picture(surface) != before; }, kPlaybackWaitMs);
}

// True once the picture has stayed the same for a quarter of a second.
inline bool WaitForStillPicture(QWidget* surface) {
  QImage last = Picture(surface);
  QElapsedTimer still;
  still.start();
  return QTest::qWaitFor(
      [&] {
        const QImage now = Picture(surface);
        if (now != last) {
          last = now;
          still.restart();
        }
        return still.elapsed() >= 250;
      },
      kPlaybackWaitMs);
}

// True once a written buffer holds a sample louder than a whisper.
inline bool WaitForSound() {
  return QTest::qWaitFor(
      [] {
        for (const std::vector<uint8_t>& buffer : lumo::WaveCaptureWrites())
          for (size_t at = 0; at + 1 < buffer.size(); at += 2) {
            int16_t sample;
            std::memcpy(&sample, buffer.data() + at, sizeof sample);
            if (std::abs(sample) > 1000) return true;
          }
        return false;
      },
      kPlaybackWaitMs);
}

// Answers the next pop-up menu while it lives: records its texts and chooses the
// action whose data is `command` (none: the menu closes without a choice).
class MenuPicker {
 public:
  MenuPicker() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
  }
  void Pick(int command) {
    m_command = command;
    m_timer.start();
  }
  QStringList texts;

 private:
  void Poll() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    m_timer.stop();
    texts.clear();
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      texts << action->text();
      if (action->data().toInt() == m_command) chosen = action;
    }
    // After this slot returns: the chosen command may open windows of its own.
    QTimer::singleShot(0, menu, [menu, chosen] {
      if (chosen) {
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        menu->close();
      }
    });
  }
  int m_command = 0;
  QTimer m_timer;
};

// Answers every message box while it lives, pressing its first button, and keeps
// their texts.
// The text of the notice shown at the bottom of window; empty when none shows.
inline QString NoticeText(QWidget* window) {
  const NoticeBar* notice = window->findChild<NoticeBar*>();
  return notice && notice->isVisible() ? notice->Text() : QString();
}

class MessageCatcher {
 public:
  MessageCatcher() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      texts << box->text();
      captions << box->windowTitle();
      box->buttons().front()->click();
    });
    m_timer.start();
  }
  QStringList texts, captions;

 private:
  QTimer m_timer;
};
