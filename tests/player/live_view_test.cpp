// The live view panel in the main window, with the real engine and device library
// against simulated 4- and 8-channel units on loopback addresses of the test's own:
// the grid fitted to the unit, the channel buttons, all windows busy, the unit query
// failing, another unit closing the channels, leaving and re-entering live view, and
// a wrong live login.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/services/resource_paths.h"
#include "device/dlg_realtime.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "playback_test_support.h"
#include "message_taker.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "unit_sim_process.h"
#include "widgets/button_st.h"

// Drives the live panel inside a real main window against two simulator processes, one with 4
// channels and one with 8, which all the tests share. The init slot builds a fresh window and
// panel for each test and cleanup removes them, while the settings object and the simulators live
// on between tests. A test takes a unit, toggles its channels and then reads the grid, the panel
// state and the messages collected by MessageTaker. ToggleChannel and ChannelOpen count channels
// from 1, whereas Channels().IsOpen and EnginePortOf count windows from 0.
class LiveViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    // The user and password here, in the library login below and in the simulators' arguments must
    // agree, or the channels would be refused. CreateFrom comes first because it sets up the
    // settings that Write then changes.
    QVERIFY(TestSettings().Write({{&kLiveUserKey, "viewer"}, {&kLivePasswordKey, "s3cret"}}));
    VANLINK_SetLogin("viewer", "s3cret");
    QString error;
    // Both simulators are started on this folder, so the recording is made before they are.
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {2, 4, 320, 240, true}, &error).isEmpty(), qPrintable(error));
    const QStringList login{"--user", "viewer", "--password", "s3cret"};
    m_four = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--id", "FOUR", "--channels", "4"} + login);
    m_eight = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(2), "--id", "EIGHT", "--channels", "8"} + login);
    QVERIFY2(m_four->Ready(), m_four->Output().constData());
    QVERIFY2(m_eight->Ready(), m_eight->Output().constData());
  }

  void init() {
    // Written again before each test because AWrongLiveLoginSaysSo stores a wrong password, and a
    // failing check there returns before the right one is put back.
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "s3cret"}}));
    m_window = new CLumo_PlayerDlg(TestSettings());
    // Connected before OnInitDialog, which emits the signal; a later connection would miss it and
    // leave m_panel null.
    connect(m_window, &CLumo_PlayerDlg::initialised, this,
            [this] { m_panel = InstallLivePanel(*m_window, TestSettings()); });
    QVERIFY(m_window->OnInitDialog());
    QVERIFY(m_panel);
    m_window->show();
  }

  void cleanup() {
    // OnDestroy runs while the window is still whole. The panel is deleted with the window that
    // owns it, so its pointer is cleared as well.
    m_window->OnDestroy();
    delete m_window;
    m_panel = nullptr;
  }

  void cleanupTestCase() {
    m_four.reset();
    m_eight.reset();
    VANLINK_UnInitialize();
  }

  void TheGridFitsTheUnitsChannelCount() {
    m_panel->TakeUnit("FOUR", TestLoopback(1), "", 4);
    QCOMPARE(m_window->Grid()->GetWindowCount(), 4);
    QCOMPARE(m_window->SplitCount(), 4);
    // The button of channel k has the id 1032 + k, so channels 5 to 8 are the ids 1037 to 1040.
    for (int k = 5; k <= 8; ++k) QVERIFY(Button(1032 + k)->isHidden());
    QCOMPARE(Button(CDlgRealtime::IDC_DEVICE_ID)->text(), QString("Device ID:FOUR"));
    QCOMPARE(Button(CDlgRealtime::IDC_ADDRESS)->text(), "IP: " + TestLoopback(1));
    QVERIFY(m_window->Button(IDC_DEVICE_LABEL)->text().contains("FOUR"));

    m_panel->TakeUnit("EIGHT", TestLoopback(2), "", 8);
    // Eight channels get the 3 by 3 grid, which leaves one window spare, although the main window
    // also has a split of 8.
    QCOMPARE(m_window->Grid()->GetWindowCount(), 9);
    QCOMPARE(m_window->SplitCount(), 9);
    for (int k = 5; k <= 8; ++k) QVERIFY(!Button(1032 + k)->isHidden());
    m_panel->TakeUnit("ODD", TestLoopback(1), "", -1);  // a count of 0xFF: 4 windows
    QCOMPARE(m_window->Grid()->GetWindowCount(), 4);
  }

  void ChannelsOpenUntilEveryWindowIsBusy() {
    MessageTaker messages;
    m_panel->TakeUnit("FOUR", TestLoopback(1), "", 4);
    for (int k = 1; k <= 4; ++k) m_panel->ToggleChannel(k);
    QCOMPARE(messages.texts, QStringList());
    for (int k = 1; k <= 4; ++k) QVERIFY(m_panel->ChannelOpen(k));
    m_panel->TakeUnit("EIGHT", TestLoopback(2), "", 8);  // another unit: its channels start closed
    for (int k = 1; k <= 4; ++k) QVERIFY(!m_panel->ChannelOpen(k));
    // Taking the 8-channel unit gave 9 windows. With only 4 of them, channels 1 to 4 fill the grid
    // and the fifth finds no free window, which gives exactly one message and leaves channel 5
    // closed.
    m_window->SetSplitCount(4);
    for (int k = 1; k <= 5; ++k) m_panel->ToggleChannel(k);
    QCOMPARE(messages.texts, QStringList{AppText(Text::ChannelOpenFailed)});
    QVERIFY(!m_panel->ChannelOpen(5));
    m_panel->TakeUnit("EIGHT", TestLoopback(2), "", 8);  // the same unit keeps them
    for (int k = 1; k <= 4; ++k) QVERIFY(m_panel->ChannelOpen(k));

    // Sound acts on the selected window's channel; closing a channel with sound on
    // switches it off first.
    m_panel->OnSound();
    QVERIFY(m_panel->AudioOn());
    m_panel->ToggleChannel(4);
    QVERIFY(!m_panel->AudioOn() && !m_panel->ChannelOpen(4));
  }

  void AUnitThatDoesNotAnswerIsNotTaken() {
    MessageTaker messages;
    m_panel->TakeUnit("FOUR", TestLoopback(1), "", 4);
    // No simulator listens on the third loopback address, so the query fails and the unit taken
    // before stays current.
    m_panel->TakeUnit("NOBODY", TestLoopback(3), "", 8);
    QCOMPARE(messages.texts, QStringList{AppText(Text::UnitNoAnswer)});
    QCOMPARE(m_panel->DeviceId(), QString("FOUR"));
  }

  void LeavingLiveViewClosesAndReturningReopens() {
    m_panel->TakeUnit("FOUR", TestLoopback(1), "", 4);
    m_panel->ToggleChannel(2);
    m_panel->ToggleChannel(3);
    // Buttons do nothing outside live view: in remote playback and with local files.
    for (const ViewMode mode : {VIEW_REMOTE, VIEW_FILES}) {
      m_window->EnterMode(mode);
      QVERIFY(!m_panel->Channels().IsOpen(1) && !m_panel->Channels().IsOpen(2));
      m_panel->ToggleChannel(1);
      m_panel->OnSound();
      QVERIFY2(!m_panel->Channels().IsOpen(0) && !m_panel->AudioOn(), qPrintable(QString::number(mode)));
    }
    // Only the channels open on leaving come back. Channel 1, pressed while live view was left,
    // stays closed, so an ignored press is not remembered either.
    m_window->EnterMode(VIEW_LIVE);
    QVERIFY(m_panel->Channels().IsOpen(1) && m_panel->Channels().IsOpen(2));
    QVERIFY(m_panel->ChannelOpen(2) && m_panel->ChannelOpen(3) && !m_panel->ChannelOpen(1));
  }

  // The snapshot of a live window: its picture once the channel's frames arrive.
  void TheSnapshotTakesTheLiveWindowsPicture() {
    QTemporaryDir pictures;
    // The folder starts empty, so a picture found in it can only come from this test.
    m_window->SetFolders({pictures.path().toStdString(), pictures.path().toStdString()});
    m_panel->TakeUnit("FOUR", TestLoopback(1), "", 4);
    m_panel->ToggleChannel(1);
    QVERIFY(m_panel->EnginePortOf(0) >= 0);
    QCOMPARE(m_panel->EnginePortOf(1), -1);
    MessageTaker messages;
    // Capturing is repeated at each poll because there is nothing to save until the first frame is
    // decoded. The wait ends with the first picture file or fails after 15 seconds.
    QVERIFY(QTest::qWaitFor(
        [&] {
          m_window->Capture().CaptureSelected();
          return !QDir(pictures.path()).entryList({"*.jpg", "*.bmp", "*.png"}, QDir::Files).isEmpty();
        },
        15000));
  }

  void AWrongLiveLoginSaysSo() {
    MessageTaker messages;
    m_panel->TakeUnit("FOUR", TestLoopback(1), "", 4);
    // The password changes after the unit was taken, so the refusal shows that it is read when a
    // channel opens. For the same reason the corrected password works below without taking the
    // unit again.
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "wrong"}}));
    m_panel->ToggleChannel(1);
    QCOMPARE(messages.texts, QStringList{AppText(Text::LiveLoginRefused)});
    QVERIFY(!m_panel->ChannelOpen(1));
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "s3cret"}}));
    m_panel->ToggleChannel(1);
    QVERIFY(m_panel->ChannelOpen(1));
    // An open channel proves only the login; the picture proves that frames reach the surface of
    // the first window.
    QVERIFY2(WaitForPicture(m_window->Grid()->GetWindow(0)->surface), "the channel shows nothing");
  }

 private:
  // Searches the panel alone, since the main window has controls of its own with some of the same
  // ids, such as 1037 and 1040. The object name is the id in decimal.
  CButtonST* Button(int id) { return m_panel->findChild<CButtonST*>(QString::number(id)); }

  // Declared before the processes, so that it is destroyed, and the folder deleted, after them.
  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_four, m_eight;
  CLumo_PlayerDlg* m_window = nullptr;
  CDlgRealtime* m_panel = nullptr;
};

LUMO_PLAYER_TEST_MAIN(LiveViewTest)
#include "live_view_test.moc"
