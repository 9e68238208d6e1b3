// The whole player on an X display with two simulated JT/T terminals (lumo_jt_sim)
// dialled in to the JT/T 808 service: the first is chosen in the device search like any
// unit and its channel 1 switched on with the panel's button, channel 2 of the second
// terminal is opened beside it; both windows show moving pictures, and the first one's
// sound reaches the capture sink's WAV file.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

#include "app/services/resource_paths.h"
#include "device/live_channels.h"
#include "live_e2e_support.h"
#include "player_test_main.h"
#include "take_unit.h"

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
    QVERIFY2(!MakeMovingRecording(folder.path(), 2, &error).isEmpty(), qPrintable(error));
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
    MainWindow& window = live.window;
    LiveViewPanel* panel = live.panel;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SearchPicker picker("JT:013977770001");
    QTest::mouseClick(PanelButton(panel, "chooseUnit"), Qt::LeftButton);
    QVERIFY2(picker.picked, "the device search did not list the terminal");
    QCOMPARE(panel->DeviceId(), QString("JT:013977770001"));
    MessageCatcher messages;
    QTest::mouseClick(PanelButton(panel, "channel1"), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList());
    QVERIFY(panel->ChannelOpen(1));
    // The second terminal's channel 2 beside it, in the same grid.
    TakeUnitAndWait(*panel, "JT:013977770002", "JT:013977770002", "", 0);
    QTest::mouseClick(PanelButton(panel, "channel2"), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList());
    QVERIFY(panel->ChannelOpen(2));
    QCOMPARE(window.Grid()->GetWindowValue(1), 1);

    const QString fault =
        MovingPicturesFault({window.Grid()->GetWindow(0)->surface, window.Grid()->GetWindow(1)->surface});
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    const QString soundFault = FirstWindowSoundFault(window, panel, "jt-live-two-terminals.png");
    QVERIFY2(soundFault.isEmpty(), qPrintable(soundFault));
    panel->Channels().Close(1);
    for (QProcess& terminal : terminals) {
      terminal.terminate();
      terminal.waitForFinished(10000);
    }
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }
};

LUMO_PLAYER_TEST_MAIN(JtLiveE2E)
#include "jt_live_e2e.moc"
