// The whole player on an X display with a wall of three simulated four-channel units
// on loopback addresses of the test's own: every channel of each unit in one grid of
// sixteen, every window's picture moving on the screen and its title naming its unit
// and channel; one unit stalled shows its state in its windows while the other units'
// pictures move on, and the sound chosen on a window of the stalled unit comes back
// by itself after the reconnect.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/services/resource_paths.h"
#include "live_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "screen_grab.h"
#include "take_unit.h"
#include "unit_sim_process.h"

namespace {

constexpr int kUnits = 3, kChannels = 4;
// The silence (5 s), attempts that time out and the waits between them, on a loaded machine.
constexpr int kReconnectWaitMs = 60000;

QString UnitId(int unit) { return QString("WALL-%1").arg(unit + 1); }

qint64 WavSize(const QString& path) { return QFileInfo(path).size(); }

}  // namespace

class LiveWallE2E : public QObject {
  Q_OBJECT

 private slots:
  void ThreeUnitsPlayInOneGridAndOneStallsAlone() {
    QVERIFY(lumo::WaveCaptureEnabled());
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QTemporaryDir folder;
    QString error;
    QVERIFY2(!MakeRecording(folder.path(), "live.264",
                            {.channels = kChannels, .seconds = 4, .voice = true, .filter = "hue=H=2*PI*t/4"}, &error)
                  .isEmpty(),
             qPrintable(error));
    std::vector<std::unique_ptr<CUnitSimProcess>> units;
    for (int unit = 0; unit < kUnits; ++unit) {
      units.push_back(std::make_unique<CUnitSimProcess>(
          folder.path(), QStringList{"--listen", TestLoopback(unit + 1), "--id", UnitId(unit), "--channels", "4"}));
      QVERIFY2(units.back()->Ready(), units.back()->Output().constData());
    }

    CLiveWindow live(TestSettings());
    QVERIFY(live.Ready());
    MainWindow& window = live.window;
    LiveViewPanel* panel = live.panel;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageCatcher messages;
    for (int unit = 0; unit < kUnits; ++unit) {
      TakeUnitAndWait(*panel, UnitId(unit), TestLoopback(unit + 1), "", kChannels);
      panel->ShowAllChannels();
    }
    QCOMPARE(messages.texts, QStringList());
    QCOMPARE(window.Grid()->GetWindowCount(), 16);

    // Every window shows its unit's channel, named in its title, and its picture moves.
    CLiveChannels& channels = panel->Channels();
    const auto windowOf = [&](int unit, int channel) {
      return channels.WindowOf(channels.Find(UnitId(unit).toStdString(), channel));
    };
    const auto surfaceOf = [&](int unit, int channel) { return window.Grid()->GetWindow(windowOf(unit, channel))->surface; };
    const auto moves = [&](int unit, int channel) {
      QImage first;
      CVideoWnd* surface = surfaceOf(unit, channel);
      return QTest::qWaitFor([&] { return ShowsAPicture(first = OnScreen(surface)); }, kPlaybackWaitMs) &&
             QTest::qWaitFor([&] { return OnScreen(surface) != first; }, kPlaybackWaitMs);
    };
    for (int unit = 0; unit < kUnits; ++unit)
      for (int channel = 0; channel < kChannels; ++channel) {
        QVERIFY2(windowOf(unit, channel) >= 0, qPrintable(UnitId(unit)));
        QVERIFY2(moves(unit, channel), qPrintable(QString("%1 CH%2 stands still").arg(UnitId(unit)).arg(channel + 1)));
        const std::string title = QString("%1 · CH%2 · live").arg(UnitId(unit)).arg(channel + 1).toStdString();
        CPanelWnd* cell = window.Grid()->GetWindow(windowOf(unit, channel));
        QVERIFY2(QTest::qWaitFor([&] { return cell->Title() == title; }, kPlaybackWaitMs), cell->Title().c_str());
      }
    const QString shots = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots)) OnScreen(&window).save(shots + "/live-wall-3-units.png");

    // The second unit's first channel gives the sound.
    QTest::mouseClick(surfaceOf(1, 0), Qt::LeftButton);
    panel->OnSound();
    QVERIFY(channels.AudioOn(channels.Find(UnitId(1).toStdString(), 0)));
    const QString wav = qEnvironmentVariable("LUMO_WAVE_CAPTURE");
    const qint64 before = WavSize(wav);
    QVERIFY2(QTest::qWaitFor([&] { return WavSize(wav) > before + 8000; }, kPlaybackWaitMs), "no sound");

    // The second unit stalls: its windows say so, the others play on.
    units[1]->ToggleStall();
    CPanelWnd* stalled = window.Grid()->GetWindow(windowOf(1, 0));
    QVERIFY2(QTest::qWaitFor([&] { return stalled->Title().rfind("WALL-2 · CH1 · no signal", 0) == 0; },
                             kReconnectWaitMs),
             stalled->Title().c_str());
    for (int unit : {0, 2}) QVERIFY2(moves(unit, 1), qPrintable(UnitId(unit) + " stopped with the stalled unit"));
    units[1]->ToggleStall();
    QVERIFY2(QTest::qWaitFor([&] { return stalled->Title() == "WALL-2 · CH1 · live"; }, kReconnectWaitMs),
             stalled->Title().c_str());
    QVERIFY(moves(1, 0));
    // Its sound comes back without a click.
    const qint64 recovered = WavSize(wav);
    QVERIFY2(QTest::qWaitFor([&] { return WavSize(wav) > recovered + 8000; }, kPlaybackWaitMs),
             "the sound did not come back");
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }
};

LUMO_PLAYER_TEST_MAIN(LiveWallE2E)
#include "live_wall_e2e.moc"
