// The whole player on an X display with a simulated eight-channel unit on a loopback
// address of the test's own (the device search asks that address): the unit is chosen
// in the device search dialog, channel buttons 1 to 8 are clicked, and all eight
// windows show moving pictures on the screen; the sound button on the first channel's
// window sends its sound to the sound output, whose capture sink's WAV file then holds
// sound that is not silence.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <memory>

#include "app/services/resource_paths.h"
#include "device/find_device_dialog.h"
#include "live_e2e_support.h"
#include "live_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "screen_grab.h"
#include "unit_sim_process.h"
#include "widgets/image_button.h"


class LiveViewE2E : public QObject {
  Q_OBJECT

 private slots:
  void EightLiveChannelsMoveAndTheirSoundPlays() {
    QVERIFY(lumo::WaveCaptureEnabled());
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(1).toStdString()}}));
    QTemporaryDir folder;
    QString error;
    QVERIFY2(!MakeRecording(folder.path(), "live.264", {.channels = 8, .seconds = 4, .voice = true, .filter = "hue=H=2*PI*t/4"}, &error).isEmpty(), qPrintable(error));
    CUnitSimProcess unit(folder.path(), {"--listen", TestLoopback(1), "--id", "E2E-8", "--channels", "8"});
    QVERIFY2(unit.Ready(), unit.Output().constData());

    CLiveWindow live(TestSettings());
    QVERIFY(live.Ready());
    CLumo_PlayerDlg& window = live.window;
    LiveViewPanel* panel = live.panel;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.Mode(), VIEW_LIVE);

    SearchPicker picker("E2E-8");
    QTest::mouseClick(Button(panel, "chooseUnit"), Qt::LeftButton);
    QVERIFY2(picker.picked, "the device search did not list the unit");
    QCOMPARE(panel->DeviceId(), QString("E2E-8"));
    QCOMPARE(window.Grid()->GetWindowCount(), 9);
    MessageCatcher messages;
    for (int k = 1; k <= 8; ++k) QTest::mouseClick(Button(panel, QString("channel%1").arg(k)), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList());
    for (int k = 1; k <= 8; ++k) QVERIFY(panel->ChannelOpen(k));

    // Every window shows its channel on the screen, and each picture moves.
    std::vector<QWidget*> surfaces;
    for (int w = 0; w < 8; ++w) {
      QCOMPARE(window.Grid()->GetWindowValue(w), w);
      surfaces.push_back(window.Grid()->GetWindow(w)->surface);
    }
    const QString fault = MovingPicturesFault(surfaces);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // The first channel carries the recording's sound: select its window, press sound.
    QTest::mouseClick(window.Grid()->GetWindow(0)->surface, Qt::LeftButton);
    QCOMPARE(window.Grid()->SelectedValue(), 0);
    QTest::mouseClick(Button(panel, "sound"), Qt::LeftButton);
    QVERIFY(panel->AudioOn());
    const QString wav = qEnvironmentVariable("LUMO_WAVE_CAPTURE");
    QVERIFY2(QTest::qWaitFor([&] { return WavHoldsSound(wav); }, kPlaybackWaitMs), "no sound in the WAV file");

    const QString shots = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots)) OnScreen(&window).save(shots + "/live-view-8-channels.png");
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }

 private:
  static QWidget* Button(LiveViewPanel* panel, const QString& name) { return panel->findChild<ImageButton*>(name); }
};

LUMO_PLAYER_TEST_MAIN(LiveViewE2E)
#include "live_view_e2e.moc"
