// Live channels whose unit falls silent, in the main window with the real engine and
// device library against a simulated unit on a loopback address of the test's own
// (stalled and resumed by its signal): the window's title goes from "live" to "no
// signal - reconnecting in N s", the connection is reopened by itself and the
// pictures and the title's "live" come back once the unit answers again; closing the
// channel while it is being retried stops the retries and leaves no thread behind.
// The links run on a clock the test moves on, so nobody waits out the silence.

#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/services/resource_paths.h"
#include "live_clock.h"
#include "live_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "take_unit.h"
#include "unit_sim_process.h"

namespace {

// Long enough for an attempt that times out (two 5 s waits of the library, which
// keeps real time) on a loaded machine.
constexpr int kReconnectWaitMs = 60000;

}  // namespace

class LiveReconnectTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QString error;
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {2, 4, 320, 240, false}, &error).isEmpty(),
             qPrintable(error));
    m_unit = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--id", "STALL", "--channels", "2"});
    QVERIFY2(m_unit->Ready(), m_unit->Output().constData());
  }

  void init() {
    m_live = std::make_unique<CLiveWindow>(TestSettings());
    QVERIFY(m_live->Ready());
    m_window = &m_live->window;
    m_panel = m_live->panel;
    m_clock = std::make_unique<lumo::ManualClock>();
    m_panel->Channels().UseClock(*m_clock);
    TakeUnitAndWait(*m_panel, "STALL", TestLoopback(1), "", 2);
    m_panel->ToggleChannel(1);
    QVERIFY(m_panel->ChannelOpen(1));
    QCOMPARE(m_window->Grid()->GetWindowValue(0), 0);
    QVERIFY2(WaitForPicture(Surface()), "the live channel shows nothing");
    QVERIFY(AdvanceUntil(*m_clock, [&] { return m_panel->Channels().State(0) == LiveState::Live; }, kFramesTickWaitMs));
    QVERIFY2(QTest::qWaitFor([&] { return Cell()->Title() == LiveTitle(); }, 5000), Cell()->Title().c_str());
  }

  void cleanup() {
    if (m_stalled) m_unit->ToggleStall();
    m_stalled = false;
    m_live.reset();
    m_clock.reset();
    m_window = nullptr;
    m_panel = nullptr;
  }

  void cleanupTestCase() {
    m_unit.reset();
    VANLINK_UnInitialize();
  }

  void AStalledChannelIsMarkedAndComesBackByItself() {
    Stall();
    QVERIFY2(AdvanceUntil(*m_clock, [&] { return m_panel->Channels().NoSignal(0); }), "no signal never noticed");
    QVERIFY2(QTest::qWaitFor([&] { return Cell()->Title().rfind("STALL · CH1 · no signal", 0) == 0; }, 5000),
             "the window is not marked");
    QVERIFY(m_panel->ChannelOpen(1));  // still on, for the user and for the retries
    QVERIFY2(AdvanceUntil(*m_clock, [&] { return m_panel->Channels().Attempts(0) >= 1; }), "no reconnection attempt");

    Stall();  // the unit answers again
    QVERIFY2(AdvanceUntil(*m_clock, [&] { return m_panel->Channels().State(0) == LiveState::Live; }, kFramesTickWaitMs),
             "the pictures do not come back");
    QVERIFY2(QTest::qWaitFor([&] { return Cell()->Title() == LiveTitle(); }, 5000), "still marked");
    QVERIFY(!m_panel->Channels().NoSignal(0));
    QVERIFY2(WaitForPictureChange(Surface()), "the pictures do not move again");
    QCOMPARE(m_window->Grid()->GetWindowValue(0), 0);
    QCOMPARE(m_panel->Channels().RunningLinks(), 1);
  }

  void ClosingWhileRetryingStopsTheRetries() {
    Stall();
    QVERIFY2(AdvanceUntil(*m_clock, [&] { return m_panel->Channels().Attempts(0) >= 1; }), "no reconnection attempt");
    m_panel->ToggleChannel(1);
    QVERIFY(!m_panel->ChannelOpen(1) && !m_panel->Channels().IsOpen(0));
    QCOMPARE(m_window->Grid()->GetWindowValue(0), -1);
    QCOMPARE(Cell()->Title(), std::string());
    // An attempt in progress ends within the library's time-outs, and none follows.
    QVERIFY2(QTest::qWaitFor([&] { return m_panel->Channels().RunningLinks() == 0; }, kReconnectWaitMs),
             "a retry thread is left");
    Stall();
    // The unit answers again: the channel opens as usual in the freed window.
    m_panel->ToggleChannel(1);
    QVERIFY(m_panel->ChannelOpen(1));
    QVERIFY2(WaitForPicture(Surface()), "the reopened channel shows nothing");
  }

 private:
  void Stall() {
    m_unit->ToggleStall();
    m_stalled = !m_stalled;
  }
  CPanelWnd* Cell() { return m_window->Grid()->GetWindow(0); }
  QWidget* Surface() { return Cell()->surface; }
  // The unit names its channels "CH1", "CH2"...
  static std::string LiveTitle() { return "STALL · CH1 · live"; }

  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_unit;
  bool m_stalled = false;
  std::unique_ptr<lumo::ManualClock> m_clock;  // the live links'; outlives the window
  std::unique_ptr<CLiveWindow> m_live;
  MainWindow* m_window = nullptr;
  LiveViewPanel* m_panel = nullptr;
};

LUMO_PLAYER_TEST_MAIN(LiveReconnectTest)
#include "live_reconnect_test.moc"
