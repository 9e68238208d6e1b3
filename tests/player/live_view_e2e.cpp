// The whole player on an X display with a simulated eight-channel unit on a loopback
// address of the test's own (the device search asks that address): the unit is chosen
// in the device search dialog, channel buttons 1 to 8 are clicked, and all eight
// windows show moving pictures on the screen; the sound button on the first channel's
// window sends its sound to the sound output, whose capture sink's WAV file then holds
// sound that is not silence.

#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "app/services/resource_paths.h"
#include "live_e2e_support.h"
#include "player_test_main.h"
#include "unit_sim_process.h"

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
    QVERIFY2(!MakeMovingRecording(folder.path(), 8, &error).isEmpty(), qPrintable(error));
    CUnitSimProcess unit(folder.path(), {"--listen", TestLoopback(1), "--id", "E2E-8", "--channels", "8"});
    QVERIFY2(unit.Ready(), unit.Output().constData());

    CLiveWindow live(TestSettings());
    QVERIFY(live.Ready());
    MainWindow& window = live.window;
    LiveViewPanel* panel = live.panel;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.Mode(), VIEW_LIVE);

    SearchPicker picker("E2E-8");
    QTest::mouseClick(PanelButton(panel, "chooseUnit"), Qt::LeftButton);
    QVERIFY2(picker.picked, "the device search did not list the unit");
    QCOMPARE(panel->DeviceId(), QString("E2E-8"));
    QCOMPARE(window.Grid()->GetWindowCount(), 9);
    MessageCatcher messages;
    for (int k = 1; k <= 8; ++k) QTest::mouseClick(PanelButton(panel, QString("channel%1").arg(k)), Qt::LeftButton);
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

    // The first channel carries the recording's sound.
    const QString soundFault = FirstWindowSoundFault(window, panel, "live-view-8-channels.png");
    QVERIFY2(soundFault.isEmpty(), qPrintable(soundFault));
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }
};

LUMO_PLAYER_TEST_MAIN(LiveViewE2E)
#include "live_view_e2e.moc"
