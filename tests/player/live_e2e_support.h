#pragma once

// What the live view's end-to-end tests share: choosing a unit in the device search,
// windows whose pictures move, and sound in the capture sink's WAV file.

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <vector>

#include "device/find_device_dialog.h"
#include "playback_test_support.h"
#include "screen_grab.h"

// Chooses the unit with id in the device search dialog once the search lists it.
class SearchPicker : public QObject {
 public:
  explicit SearchPicker(QString id) : m_id(std::move(id)) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      auto* dialog = qobject_cast<FindDeviceDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      const auto rows = dialog->List()->findItems(m_id, Qt::MatchExactly, 1);  // the "Device ID" column
      if (rows.isEmpty()) return;
      m_timer.stop();
      dialog->List()->setCurrentItem(rows.front());
      picked = true;
      QTest::mouseClick(dialog->findChild<QWidget*>("ok"), Qt::LeftButton);
    });
    m_timer.start(50);
  }
  bool picked = false;

 private:
  QString m_id;
  QTimer m_timer;
};

// The middle of a window: its picture, without the frame a selected window gets.
inline QImage PictureOf(QWidget* surface) {
  const QImage shown = OnScreen(surface);
  return shown.copy(shown.width() / 4, shown.height() / 4, shown.width() / 2, shown.height() / 2);
}

// Empty when every surface shows a picture and then another one within the wait; else
// which one did not.
inline QString MovingPicturesFault(const std::vector<QWidget*>& surfaces) {
  std::vector<QImage> first(surfaces.size());
  for (size_t w = 0; w < surfaces.size(); ++w)
    if (!QTest::qWaitFor([&] { return ShowsAPicture(first[w] = PictureOf(surfaces[w])); }, kPlaybackWaitMs))
      return QString("window %1 shows nothing").arg(w);
  for (size_t w = 0; w < surfaces.size(); ++w)
    if (!QTest::qWaitFor([&] { return PictureOf(surfaces[w]) != first[w]; }, kPlaybackWaitMs))
      return QString("window %1 stands still").arg(w);
  return QString();
}

// True when the capture sink's WAV file holds a 16-bit sample louder than a whisper.
inline bool WavHoldsSound(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (bytes.size() <= 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return false;
  uint16_t bits = 0;
  std::memcpy(&bits, bytes.constData() + 34, sizeof bits);
  if (bits != 16) return false;
  for (qsizetype at = 44; at + 1 < bytes.size(); at += 2) {
    int16_t sample;
    std::memcpy(&sample, bytes.constData() + at, sizeof sample);
    if (std::abs(sample) > 1000) return true;
  }
  return false;
}
