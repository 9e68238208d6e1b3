// The whole player on an X display with two simulated JT/T terminals (lumo_jt_sim)
// dialled in to the JT/T 808 service: the first is chosen in the device search like any
// unit and its channel 1 switched on with the panel's button, channel 2 of the second
// terminal is opened beside it; both windows show moving pictures, and the first one's
// sound reaches the capture sink's WAV file.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <cstring>

#include "app/services/resource_paths.h"
#include "device/find_device_dialog.h"
#include "device/live_channels.h"
#include "live_e2e_support.h"
#include "live_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "screen_grab.h"
#include "widgets/image_button.h"

namespace {

// Both terminals listed online by a device search of the library.
bool Online(const QStringList& ids) {
  struct Seen {
    std::mutex lock;
    QStringList ids;
    static void Found(const DeviceInfoRecord* record, int32_t status, void* user) {
      auto* seen = static_cast<Seen*>(user);
      if (status < 0 || !record || record->jtState != DEVICE_JT_ONLINE) return;
      std::lock_guard<std::mutex> guard(seen->lock);
      seen->ids << QString::fromUtf8(record->deviceId);
    }
  } seen;
  VANLINK_SetSearchCallBack(&Seen::Found, &seen);
  VANLINK_StartSearchDevice(VANLINK_DEVICE_PORT);
  QTest::qWait(200);
  VANLINK_StopSearchDevice();
  VANLINK_SetSearchCallBack(nullptr, nullptr);
  std::lock_guard<std::mutex> guard(seen.lock);
  for (const QString& id : ids)
    if (!seen.ids.contains(id)) return false;
  return true;
}

}  // namespace

class JtLiveE2E : public QObject {
  Q_OBJECT

 private slots:
  void TwoTerminalsLiveInTheGrid() {
    QVERIFY(lumo::WaveCaptureEnabled());
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, "127.0.0.1"}}));
    QCOMPARE(VANLINK_StartJT808Service(0), VANLINK_OK);
    QCOMPARE(VANLINK_SetJT808Accepted("013977770001,013977770002"), VANLINK_OK);
    QTemporaryDir folder;
    QString error;
    QVERIFY2(!MakeRecording(folder.path(), "live.264",
                            {.channels = 2, .seconds = 4, .voice = true, .filter = "hue=H=2*PI*t/4"}, &error)
                  .isEmpty(),
             qPrintable(error));
    QProcess terminals[2];
    const char* phones[2] = {"013977770001", "013977770002"};
    for (int i = 0; i < 2; ++i) {
      terminals[i].start(LUMO_JT_SIM, {"--recordings", folder.path(), "--port",
                                       QString::number(VANLINK_GetJT808ServicePort()), "--phone", phones[i]});
      QVERIFY(terminals[i].waitForStarted());
    }
    QVERIFY(QTest::qWaitFor([] { return Online({"JT:013977770001", "JT:013977770002"}); }, 20000));

    CLiveWindow live(TestSettings());
    QVERIFY(live.Ready());
    CLumo_PlayerDlg& window = live.window;
    LiveViewPanel* panel = live.panel;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SearchPicker picker("JT:013977770001");
    QTest::mouseClick(Button(panel, "chooseUnit"), Qt::LeftButton);
    QVERIFY2(picker.picked, "the device search did not list the terminal");
    QCOMPARE(panel->DeviceId(), QString("JT:013977770001"));
    MessageCatcher messages;
    QTest::mouseClick(Button(panel, "channel1"), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList());
    QVERIFY(panel->ChannelOpen(1));
    // The second terminal's channel 2 beside it, in the same grid.
    panel->TakeUnit("JT:013977770002", "JT:013977770002", "", 0);
    QTest::mouseClick(Button(panel, "channel2"), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList());
    QVERIFY(panel->ChannelOpen(2));
    QCOMPARE(window.Grid()->GetWindowValue(1), 1);

    const QString fault =
        MovingPicturesFault({window.Grid()->GetWindow(0)->surface, window.Grid()->GetWindow(1)->surface});
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QTest::mouseClick(window.Grid()->GetWindow(0)->surface, Qt::LeftButton);
    QCOMPARE(window.Grid()->SelectedValue(), 0);
    QTest::mouseClick(Button(panel, "sound"), Qt::LeftButton);
    QVERIFY(panel->AudioOn());
    const QString wav = qEnvironmentVariable("LUMO_WAVE_CAPTURE");
    QVERIFY2(QTest::qWaitFor([&] { return WavHoldsSound(wav); }, kPlaybackWaitMs), "no sound in the WAV file");

    const QString shots = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots)) OnScreen(&window).save(shots + "/jt-live-two-terminals.png");
    panel->Channels().Close(1);
    for (QProcess& terminal : terminals) {
      terminal.terminate();
      terminal.waitForFinished(10000);
    }
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }

 private:
  static QWidget* Button(LiveViewPanel* panel, const QString& name) { return panel->findChild<ImageButton*>(name); }
};

LUMO_PLAYER_TEST_MAIN(JtLiveE2E)
#include "jt_live_e2e.moc"
