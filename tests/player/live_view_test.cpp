// The live view panel in the main window, with the real engine and device library
// against simulated 4- and 8-channel units on loopback addresses of the test's own:
// the grid fitted to the unit, the channel buttons, several units in one grid (all
// windows busy, every channel shown, a list row dropped on a window, sound), a wall
// kept by name and shown again at the next start, the unit query failing, leaving
// and re-entering live view, and a wrong live login.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/services/resource_paths.h"
#include "device/live_view_panel.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "message_taker.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "take_unit.h"
#include "unit_sim_process.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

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
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "s3cret"}}));
    // No test starts with the wall of another.
    QVERIFY(WallStore(TestSettings().File()).SetLast(std::string()));
    OpenWindow();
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
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);
    QCOMPARE(m_window->Grid()->GetWindowCount(), 4);
    QCOMPARE(m_window->SplitCount(), 4);
    for (int k = 5; k <= 8; ++k) QVERIFY(Button(QString("channel%1").arg(k))->isHidden());
    QCOMPARE(Button("deviceId")->text(), QString("Device ID:FOUR"));
    QCOMPARE(Button("deviceAddress")->text(), "IP: " + TestLoopback(1));
    QVERIFY(m_window->Buttons().deviceLabel->text().contains("FOUR"));

    TakeUnitAndWait(*m_panel, "EIGHT", TestLoopback(2), "", 8);
    QCOMPARE(m_window->Grid()->GetWindowCount(), 9);
    QCOMPARE(m_window->SplitCount(), 9);
    for (int k = 5; k <= 8; ++k) QVERIFY(!Button(QString("channel%1").arg(k))->isHidden());
    TakeUnitAndWait(*m_panel, "ODD", TestLoopback(1), "", -1);  // a count of 0xFF: 4 windows
    QCOMPARE(m_window->Grid()->GetWindowCount(), 4);
  }

  void SeveralUnitsShareTheGrid() {
    MessageTaker messages;
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);
    for (int k = 1; k <= 4; ++k) m_panel->ToggleChannel(k);
    QCOMPARE(messages.texts, QStringList());
    for (int k = 1; k <= 4; ++k) QVERIFY(m_panel->ChannelOpen(k));
    TakeUnitAndWait(*m_panel, "EIGHT", TestLoopback(2), "", 8);  // another unit: the first plays on
    QCOMPARE(m_window->SplitCount(), 4);
    for (int k = 1; k <= 4; ++k) QVERIFY(!m_panel->ChannelOpen(k));
    QCOMPARE(m_panel->Channels().Find("FOUR", 3), 3);
    m_panel->ToggleChannel(1);
    QCOMPARE(messages.texts, QStringList{AppText(Text::LiveNoFreeWindow)});
    // Every channel of the unit: the grid grows to sixteen windows to take them.
    m_panel->ShowAllChannels();
    QCOMPARE(m_window->SplitCount(), 16);
    for (int k = 1; k <= 8; ++k) QVERIFY(m_panel->ChannelOpen(k));
    QCOMPARE(m_panel->UnitList()->topLevelItemCount(), 4 + 8);
    const int eighth = m_panel->Channels().WindowOf(m_panel->Channels().Find("EIGHT", 7));
    QVERIFY(QTest::qWaitFor(
        [&] { return m_window->Grid()->GetWindow(eighth)->Title().rfind("EIGHT · CH8 · ", 0) == 0; }, 5000));
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);  // back to the first: its channels are there
    for (int k = 1; k <= 4; ++k) QVERIFY(m_panel->ChannelOpen(k));

    // A row of the unit list dropped on a window shows that channel there.
    m_panel->OpenListRow(4, 0);  // EIGHT CH01, moved from its window into window 0
    QCOMPARE(m_panel->Channels().WindowOf(m_panel->Channels().Find("EIGHT", 0)), 0);
    QCOMPARE(m_panel->Channels().Find("FOUR", 0), -1);

    // Sound acts on the selected window's channel; closing a channel with sound on
    // switches it off.
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(1));
    m_panel->OnSound();
    QVERIFY(m_panel->AudioOn());
    m_panel->ToggleChannel(2);
    QVERIFY(!m_panel->AudioOn() && !m_panel->ChannelOpen(2));
  }

  void AWallIsKeptByNameAndComesBack() {
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);
    m_panel->ToggleChannel(2);
    TakeUnitAndWait(*m_panel, "EIGHT", TestLoopback(2), "", 8);
    m_panel->ToggleChannel(6);
    QVERIFY(m_panel->SaveWall("Depot"));
    QCOMPARE(m_panel->WallList()->currentText(), QString("Depot"));
    m_panel->ToggleChannel(6);
    QCOMPARE(m_panel->Channels().FreeWindows(), 3);
    QVERIFY(m_panel->ShowWall("Depot"));
    QCOMPARE(m_panel->Channels().WindowOf(m_panel->Channels().Find("FOUR", 1)), 0);
    QCOMPARE(m_panel->Channels().WindowOf(m_panel->Channels().Find("EIGHT", 5)), 1);
    QVERIFY(!m_panel->ShowWall("Nowhere"));

    // The next start shows it again, in live view.
    cleanup();
    OpenWindow();
    QCOMPARE(m_panel->WallList()->currentText(), QString("Depot"));
    m_window->EnterMode(VIEW_LIVE);
    QVERIFY(m_panel->Channels().Find("FOUR", 1) >= 0 && m_panel->Channels().Find("EIGHT", 5) >= 0);
    QVERIFY2(WaitForPicture(m_window->Grid()->GetWindow(1)->surface), "the restored wall shows nothing");
  }

  void AUnitThatDoesNotAnswerIsNotTaken() {
    MessageTaker messages;
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);
    TakeUnitAndWait(*m_panel, "NOBODY", TestLoopback(3), "", 8);
    QCOMPARE(messages.texts, QStringList{AppText(Text::UnitNoAnswer)});
    QCOMPARE(m_panel->DeviceId(), QString("FOUR"));
  }

  void LeavingLiveViewClosesAndReturningReopens() {
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);
    m_panel->ToggleChannel(2);
    m_panel->ToggleChannel(3);
    // Buttons do nothing outside live view: in remote playback and with local files.
    for (const ViewMode mode : {VIEW_REMOTE, VIEW_FILES}) {
      m_window->EnterMode(mode);
      QCOMPARE(m_panel->Channels().FreeWindows(), m_window->Grid()->GetWindowCount());
      QVERIFY(!m_panel->ChannelOpen(2) && !m_panel->ChannelOpen(3));
      m_panel->ToggleChannel(1);
      m_panel->OnSound();
      QVERIFY2(!m_panel->ChannelOpen(1) && !m_panel->AudioOn(), qPrintable(QString::number(mode)));
    }
    m_window->EnterMode(VIEW_LIVE);
    QVERIFY(m_panel->ChannelOpen(2) && m_panel->ChannelOpen(3) && !m_panel->ChannelOpen(1));
    QCOMPARE(m_panel->Channels().WindowOf(m_panel->Channels().Find("FOUR", 1)), 0);
    QCOMPARE(m_panel->Channels().WindowOf(m_panel->Channels().Find("FOUR", 2)), 1);
  }

  // The snapshot of a live window: its picture once the channel's frames arrive.
  void TheSnapshotTakesTheLiveWindowsPicture() {
    QTemporaryDir pictures;
    m_window->SetFolders({pictures.path().toStdString(), pictures.path().toStdString()});
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);
    m_panel->ToggleChannel(3);
    QVERIFY(m_panel->EnginePortOf(0) >= 0);
    QCOMPARE(m_panel->EnginePortOf(1), -1);
    MessageTaker messages;
    QStringList saved;
    QVERIFY(QTest::qWaitFor(
        [&] {
          m_window->Capture().CaptureSelected();
          return !(saved = QDir(pictures.path()).entryList({"*.jpg", "*.bmp", "*.png"}, QDir::Files)).isEmpty();
        },
        15000));
    // Named by the unit's channel, not by the window's place in the wall.
    QVERIFY2(saved.front().endsWith("-ch03.jpg"), qPrintable(saved.front()));
  }

  void AWrongLiveLoginSaysSo() {
    MessageTaker messages;
    TakeUnitAndWait(*m_panel, "FOUR", TestLoopback(1), "", 4);
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "wrong"}}));
    m_panel->ToggleChannel(1);
    // The window says it, not a message that each window of a wall would repeat; the
    // channel has the unit's own name for it.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_window->Grid()->GetWindow(0)->Title() == "FOUR · CH1 · wrong login"; }, 15000));
    QCOMPARE(messages.texts, QStringList());
    m_panel->ToggleChannel(1);
    QVERIFY(!m_panel->ChannelOpen(1));
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "s3cret"}}));
    m_panel->ToggleChannel(1);
    QVERIFY(m_panel->ChannelOpen(1));
    QVERIFY2(WaitForPicture(m_window->Grid()->GetWindow(0)->surface), "the channel shows nothing");
  }

 private:
  void OpenWindow() {
    m_window = new MainWindow(TestSettings());
    connect(m_window, &MainWindow::initialised, this,
            [this] { m_panel = InstallLivePanel(*m_window, TestSettings()); });
    QVERIFY(m_window->OnInitDialog());
    QVERIFY(m_panel);
    m_window->show();
  }
  ImageButton* Button(const QString& name) { return m_panel->findChild<ImageButton*>(name); }

  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_four, m_eight;
  MainWindow* m_window = nullptr;
  LiveViewPanel* m_panel = nullptr;
};

LUMO_PLAYER_TEST_MAIN(LiveViewTest)
#include "live_view_test.moc"
