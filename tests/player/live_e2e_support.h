#pragma once

// What the live view's end-to-end tests share: a recording that moves and sounds,
// choosing a unit in the device search, windows whose pictures move, and sound in the
// capture sink's WAV file.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <vector>

#include "device/find_device_dialog.h"
#include "live_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "platform/byte_order.h"
#include "playback_test_support.h"
#include "recording_fixture.h"
#include "screen_grab.h"
#include "widgets/image_button.h"

// channels of 4 s whose pictures change hue all the time, with the recording's voice:
// the file's path, or empty (error says why).
inline QString MakeMovingRecording(const QString& folder, int channels, QString* error) {
  return MakeRecording(folder, "live.264",
                       {.channels = channels, .seconds = 4, .voice = true, .filter = "hue=H=2*PI*t/4"}, error);
}

// A button of the live panel.
inline QWidget* PanelButton(LiveViewPanel* panel, const QString& name) { return panel->findChild<ImageButton*>(name); }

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
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  if (lumo::Load16<lumo::ByteOrder::Little>(data + 34) != 16) return false;
  for (qsizetype at = 44; at + 1 < bytes.size(); at += 2) {
    const auto sample = static_cast<int16_t>(lumo::Load16<lumo::ByteOrder::Little>(data + at));
    if (std::abs(sample) > 1000) return true;
  }
  return false;
}

// The live tests' last step: the first window selected and its sound switched on with
// the panel's button, sound reaches the capture sink (LUMO_WAVE_CAPTURE); then the
// screen is kept as shot in LUMO_SCREENSHOT_DIR when that is set. Empty, or what failed.
inline QString FirstWindowSoundFault(MainWindow& window, LiveViewPanel* panel, const QString& shot) {
  QTest::mouseClick(window.Grid()->GetWindow(0)->surface, Qt::LeftButton);
  if (window.Grid()->SelectedValue() != 0) return "the first window is not selected";
  QTest::mouseClick(PanelButton(panel, "sound"), Qt::LeftButton);
  if (!panel->AudioOn()) return "the sound button did not switch the sound on";
  const QString wav = qEnvironmentVariable("LUMO_WAVE_CAPTURE");
  if (!QTest::qWaitFor([&] { return WavHoldsSound(wav); }, kPlaybackWaitMs)) return "no sound in the WAV file";
  const QString shots = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
  if (!shots.isEmpty() && QDir().mkpath(shots)) OnScreen(&window).save(shots + "/" + shot);
  return QString();
}
