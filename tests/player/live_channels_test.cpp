// The live channels of the grid with the real engine and device library against a
// simulated 4-channel unit (loopback, with a login): windows taken in order and
// selected, all windows busy, a channel open twice, another unit's channel into a
// busy window, the title strips with their states (live, wrong login, no signal),
// a unit's own login where the live one is refused, closing and reopening, sound on
// the selected window's channel, and the frame type mapping.

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "app/services/resource_paths.h"
#include "app/services/unit_logins.h"
#include "device/live_channels.h"
#include "lumo/frame_formats.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/engine_library.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/widget_window.h"
#include "live_clock.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "unit_sim_process.h"

namespace {

// Drives CLiveChannels with a real engine against a simulated four-channel unit on a loopback
// address, checking the result code of each call and what the grid's windows then hold. The unit,
// engine and settings are set up once and shared by the tests, while each test gets a fresh grid
// of four empty windows and the right login. Each CLiveChannels is a local of its test, so it is
// gone before cleanup() destroys the grid it refers to.
class GridHost : public QWidget, public CWindowOwner {
 public:
  GridHost() { resize(800, 600); }
  LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
  HWND Handle() { return &window; }
  CWidgetWindow window{this, this};
};

// Lists the values by window index, so {0, -1, 2, 3} means that window 1 is empty and the others
// show the channel of their own number.
QList<int> WindowValues(CPanel& grid) {
  QList<int> values;
  for (int i = 0; i < grid.GetWindowCount(); ++i) values << grid.GetWindowValue(i);
  return values;
}

}  // namespace

class LiveChannelsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QString error;
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {2, 4, 320, 240, true}, &error).isEmpty(), qPrintable(error));
    m_unit = std::make_unique<CUnitSimProcess>(m_folder.path(), QStringList{"--listen", TestLoopback(1), "--channels",
                                                                            "4", "--user", "viewer", "--password",
                                                                            "s3cret"});
    QVERIFY2(m_unit->Ready(), m_unit->Output().constData());
    // The engine is created only if the library loads. On failure m_engine stays null, which
    // cleanupTestCase() has to allow for because it runs even then.
    QVERIFY2(m_library.Load(EngineFolder()) && (m_engine = m_library.CreateEngine()), m_library.Error().c_str());
    m_engine->Init(0);
  }

  void init() {
    // The settings outlive a test, so the login is written again each time; otherwise the "wrong"
    // password of one test would reach the next.
    QVERIFY(TestSettings().Write({{&kLiveUserKey, "viewer"}, {&kLivePasswordKey, "s3cret"}}));
    m_host = std::make_unique<GridHost>();
    m_grid = std::make_unique<CPanel>();
    QCOMPARE(m_grid->Create(QRect(0, 0, 800, 600), m_host->Handle()), 0);
    m_grid->SetSplit(4);
    for (int i = 0; i < m_grid->GetWindowCount(); ++i) m_grid->SetWindowValue(i, -1);
    m_host->show();
  }

  void cleanup() {
    // The grid was created on the host's window handle, so it goes first.
    m_grid.reset();
    m_host.reset();
  }

  void cleanupTestCase() {
    m_unit.reset();
    if (m_engine) m_engine->Release();
    VANLINK_UnInitialize();
  }

  void ChannelsTakeTheFreeWindowsInOrder() {
    const std::string unit = TestLoopback(1).toStdString();
    CLiveChannels live(*m_engine, *m_grid, TestSettings());
    for (int ch = 0; ch < 4; ++ch) {
      int slot = -1;
      QCOMPARE(live.Open(Four(ch), -1, &slot), int(LIVE_OK));
      QCOMPARE(slot, ch);
      QCOMPARE(m_grid->SelectedValue(), slot);
      QVERIFY(live.EnginePort(slot) >= 0);
    }
    QCOMPARE(WindowValues(*m_grid), (QList<int>{0, 1, 2, 3}));
    // Each window's title names its unit and channel and follows its connection.
    QVERIFY2(QTest::qWaitFor([&] { return m_grid->GetWindow(2)->Title() == "FOUR · CH03 · live"; }, 15000),
             m_grid->GetWindow(2)->Title().c_str());
    QCOMPARE(live.Open({"OTHER", unit, 0, 4}), int(LIVE_NO_FREE_WINDOW));
    QCOMPARE(live.Open(Four(0)), int(LIVE_ALREADY_OPEN));
    for (int ch : {8, -1, 4}) QCOMPARE(live.Open(Four(ch)), int(LIVE_BAD_CHANNEL));  // the unit has 4 channels

    // Sound follows the selected window's channel.
    QCOMPARE(live.SetAudio(true), 0);
    QVERIFY(live.AudioOn(3));
    QCOMPARE(live.Close(1), 0);
    QCOMPARE(WindowValues(*m_grid), (QList<int>{0, -1, 2, 3}));
    QCOMPARE(live.Open(Four(1)), int(LIVE_OK));
    QCOMPARE(WindowValues(*m_grid), (QList<int>{0, 1, 2, 3}));
    // Another unit's channel into a window that shows one: it takes the window, the
    // others play on.
    int other = -1;
    QCOMPARE(live.Open({"OTHER", unit, 0, 4}, 2, &other), int(LIVE_OK));
    QCOMPARE(live.WindowOf(other), 2);
    QCOMPARE(live.Find("FOUR", 2), -1);
    QCOMPARE(live.Find("OTHER", 0), other);
    QVERIFY(live.IsOpen(0) && live.IsOpen(1) && live.IsOpen(3));
    QVERIFY(QTest::qWaitFor([&] { return live.State(other) == LiveState::Live; }, 15000));
    QCOMPARE(live.Close(9), 0);  // not open: nothing
    live.CloseUnit("FOUR");
    QCOMPARE(WindowValues(*m_grid), (QList<int>{-1, -1, other, -1}));
    live.Close(other);
    QCOMPARE(m_grid->GetWindow(2)->Title(), std::string());
    QCOMPARE(live.SetAudio(true), -1);  // the selected window shows nothing
  }

  void AWrongLoginAndASilentUnitSayWhatTheyAre() {
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "wrong"}}));
    lumo::ManualClock clock;
    CLiveChannels live(*m_engine, *m_grid, TestSettings());
    live.UseClock(clock);
    int refused = -1, silent = -1;
    // The window is taken at once; the connection is made on the link's thread.
    QCOMPARE(live.Open(Four(0), -1, &refused), int(LIVE_OK));
    QVERIFY(QTest::qWaitFor([&] { return live.State(refused) == LiveState::LoginRefused; }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return m_grid->GetWindow(0)->Title() == "FOUR · CH01 · wrong login"; }, 5000));
    QVERIFY2(QTest::qWaitFor([&] { return live.RunningLinks() == 0; }, 5000), "a refused login is not asked again");
    QCOMPARE(live.Open({"NOBODY", TestLoopback(2).toStdString(), 0, 0}, -1, &silent), int(LIVE_OK));
    QCOMPARE(live.State(silent), LiveState::Connecting);
    QVERIFY(AdvanceUntil(clock, [&] { return live.State(silent) == LiveState::NoSignal; }));
    QVERIFY2(QTest::qWaitFor([&] { return m_grid->GetWindow(1)->Title().find("NOBODY · CH01 · no signal") == 0; },
                             5000),
             m_grid->GetWindow(1)->Title().c_str());
    live.Close(refused);
    live.Close(silent);
    QCOMPARE(WindowValues(*m_grid), (QList<int>{-1, -1, -1, -1}));
  }

  // A unit with one free connection: the second channel waits, said "unit busy", and
  // takes the connection once the first lets it go.
  void AUnitsOwnLoginOpensWhereTheLiveLoginIsRefused() {
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "wrong"}}));
    CUnitLogins logins(TestSettings());
    QVERIFY2(logins.Set(TestLoopback(1).toStdString(), {"viewer", "s3cret"}), logins.Error().c_str());
    {
      CLiveChannels live(*m_engine, *m_grid, TestSettings());
      int slot = -1;
      QCOMPARE(live.Open(Four(0), -1, &slot), int(LIVE_OK));
      QVERIFY(QTest::qWaitFor([&] { return live.State(slot) == LiveState::Live; }, 15000));
    }
    // Forgotten, the unit has the live login again, which it refuses.
    QVERIFY2(logins.Forget(TestLoopback(1).toStdString()), logins.Error().c_str());
    CLiveChannels live(*m_engine, *m_grid, TestSettings());
    int slot = -1;
    QCOMPARE(live.Open(Four(0), -1, &slot), int(LIVE_OK));
    QVERIFY(QTest::qWaitFor([&] { return live.State(slot) == LiveState::LoginRefused; }, 15000));
  }

  void ABusyUnitSaysSoAndIsAskedAgain() {
    CUnitSimProcess small(m_folder.path(), {"--listen", TestLoopback(3), "--channels", "4", "--user", "viewer",
                                            "--password", "s3cret", "--max-sessions", "1"});
    QVERIFY2(small.Ready(), small.Output().constData());
    lumo::ManualClock clock;
    CLiveChannels live(*m_engine, *m_grid, TestSettings());
    live.UseClock(clock);
    const std::string address = TestLoopback(3).toStdString();
    int first = -1, second = -1;
    QCOMPARE(live.Open({"SMALL", address, 0, 4}, -1, &first), int(LIVE_OK));
    QVERIFY(AdvanceUntil(clock, [&] { return live.State(first) == LiveState::Live; }, kFramesTickWaitMs));
    QCOMPARE(live.Open({"SMALL", address, 1, 4}, -1, &second), int(LIVE_OK));
    QVERIFY(AdvanceUntil(clock, [&] { return live.State(second) == LiveState::Busy; }));
    QVERIFY2(QTest::qWaitFor([&] { return m_grid->GetWindow(1)->Title().rfind("SMALL · CH02 · unit busy", 0) == 0; },
                             5000),
             m_grid->GetWindow(1)->Title().c_str());
    live.Close(first);
    QVERIFY2(AdvanceUntil(clock, [&] { return live.State(second) == LiveState::Live; }, kFramesTickWaitMs),
             m_grid->GetWindow(1)->Title().c_str());
  }

  // With every engine channel taken the live channel is refused, rather than fed
  // under index -1.
  void NoEngineChannelLeavesNothingOpen() {
    std::vector<int> taken;
    for (int port; (port = m_engine->OpenChannel(nullptr, 0)) >= 0;) taken.push_back(port);
    QVERIFY(!taken.empty());
    CLiveChannels live(*m_engine, *m_grid, TestSettings());
    QCOMPARE(live.Open(Four(0)), int(LIVE_NO_ENGINE_CHANNEL));
    QVERIFY(!live.IsOpen(0));
    QCOMPARE(WindowValues(*m_grid), (QList<int>{-1, -1, -1, -1}));
    for (int port : taken) m_engine->CloseChannel(port);
    QCOMPARE(live.Open(Four(0)), int(LIVE_OK));  // the unit still takes it
  }

  void DeviceFrameTypesMapToTheEngines() {
    // Device types without an engine counterpart, 0 and unknown codes included, must give 0.
    const struct {
      int32_t device;
      uint32_t engine;
    } cases[] = {
        {VANLINK_FRAME_STREAM_HEADER, 1},
        {VANLINK_FRAME_VIDEO_KEY, FRAME_CODE_VIDEO_KEY},
        {VANLINK_FRAME_VIDEO, FRAME_CODE_VIDEO},
        {VANLINK_FRAME_AUDIO, FRAME_CODE_AUDIO},
        {VANLINK_FRAME_PLAYBACK_INFO, 0},
        {0, 0},
        {VanlinkFourCC('0', '3', 'd', 'c'), 0},
    };
    for (const auto& c : cases) QCOMPARE(uint32_t(CLiveChannels::EngineFrameType(c.device)), c.engine);
  }

 private:
  static LiveSource Four(int channel) { return {"FOUR", TestLoopback(1).toStdString(), channel, 4}; }

  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_unit;
  CEngineLibrary m_library;
  // Not owned by a smart pointer: cleanupTestCase() releases it while m_library still exists.
  CLumo_Decode* m_engine = nullptr;
  std::unique_ptr<GridHost> m_host;
  std::unique_ptr<CPanel> m_grid;
};

LUMO_PLAYER_TEST_MAIN(LiveChannelsTest)
#include "live_channels_test.moc"
