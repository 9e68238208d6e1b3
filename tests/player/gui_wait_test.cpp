// The window stays responsive while a unit is slow or silent: each GUI action that
// talks to a unit (taking it in the live panel, Find Device's OK, its positions on
// the map, its configuration pages, a search of its recordings) runs against a
// simulated unit on a loopback address of the test's own that answers after 3 s or
// not at all. While the call is
// under way a 10 ms timer's worst lateness stays below 100 ms; then the late answer,
// or the give-up, shows as it would have after a wait.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/services/resource_paths.h"
#include "device/find_device_dialog.h"
#include "device/remote_recordings_panel.h"
#include "device/unit_config_dialog.h"
#include "extra/map_panel.h"
#include "live_window.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "take_unit.h"
#include "unit_sim_process.h"

namespace {

constexpr int kTickMs = 10;
constexpr qint64 kMostLateMs = 100;
constexpr int kMeasureMs = 2000;
constexpr int kWaitMs = 30000;
constexpr char kSlowMs[] = "3000";

// The worst lateness of a kTickMs timer between its start and Worst().
class LoopLateness : public QObject {
 public:
  LoopLateness() {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      m_worstMs = std::max(m_worstMs, m_since.restart() - kTickMs);
    });
    Restart();
  }
  // Measured from now on.
  void Restart() {
    m_worstMs = 0;
    m_since.start();
    m_clock.start();
    m_timer.start(kTickMs);
  }
  // Runs the event loop until kMeasureMs passed since the start (at once when they
  // did), then the worst lateness seen.
  qint64 Worst() {
    if (const qint64 left = kMeasureMs - m_clock.elapsed(); left > 0) {
      QEventLoop loop;
      QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
      loop.exec();
    }
    m_timer.stop();
    m_worstMs = std::max(m_worstMs, m_since.elapsed() - kTickMs);
    return m_worstMs;
  }

 private:
  QTimer m_timer;
  QElapsedTimer m_since, m_clock;
  qint64 m_worstMs = 0;
};

enum class Action { TakeUnit, FindDeviceOk, MapPositions, Configuration, SearchRecordings };
enum class Fault { Slow, Silent };

}  // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Fault)

class GuiWaitTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QString error;
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {1, 2, 320, 240, false}, &error).isEmpty(), qPrintable(error));
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }

  // Each group of rows is a function of its own, which the test command runs as a test
  // of its own, side by side: every row waits out a slow or silent unit in real time.
  void TakingAUnitLeavesTheWindowResponsive_data() {
    Columns();
    QTest::newRow("take a slow unit") << Action::TakeUnit << Fault::Slow;
    QTest::newRow("take a silent unit") << Action::TakeUnit << Fault::Silent;
    QTest::newRow("Find Device's OK on a slow unit") << Action::FindDeviceOk << Fault::Slow;
  }
  void TakingAUnitLeavesTheWindowResponsive() { StaysResponsive(); }

  void PositionsLeaveTheWindowResponsive_data() {
    Columns();
    QTest::newRow("positions of a slow unit") << Action::MapPositions << Fault::Slow;
    QTest::newRow("positions of a silent unit") << Action::MapPositions << Fault::Silent;
  }
  void PositionsLeaveTheWindowResponsive() { StaysResponsive(); }

  void ConfigurationAndRecordingsLeaveTheWindowResponsive_data() {
    Columns();
    QTest::newRow("configuration of a slow unit") << Action::Configuration << Fault::Slow;
    QTest::newRow("recordings of a slow unit") << Action::SearchRecordings << Fault::Slow;
    QTest::newRow("recordings of a unit fallen silent") << Action::SearchRecordings << Fault::Silent;
  }
  void ConfigurationAndRecordingsLeaveTheWindowResponsive() { StaysResponsive(); }

 private:
  static void Columns() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<Fault>("fault");
  }

  // The row's action on a unit with the row's fault: the event loop is never late by
  // kMostLateMs or more while it is under way, and its answer or give-up shows after.
  void StaysResponsive() {
    QFETCH(Action, action);
    QFETCH(Fault, fault);
    const QString address = TestLoopback(++m_units);  // a unit of its own for each row
    QStringList arguments{"--listen", address, "--id", "SLOW", "--channels", "4", "--gps", "loop"};
    if (fault == Fault::Slow) arguments << "--slow-ms" << kSlowMs;
    CUnitSimProcess unit(m_folder.path(), arguments);
    QVERIFY2(unit.Ready(), unit.Output().constData());
    // A unit whose recordings are searched is taken first, and falls silent after.
    if (fault == Fault::Silent && action != Action::SearchRecordings) unit.ToggleStall();
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, address.toStdString()}, {&kUnitAddressesKey, ""}}));

    CLiveWindow live(TestSettings());
    QVERIFY(live.Ready());
    LiveViewPanel* panel = live.panel;
    MessageCatcher messages;
    QSignalSpy asked(panel, &LiveViewPanel::unitAsked);
    std::unique_ptr<MapPanel> map;
    std::unique_ptr<UnitConfigDialog> config;
    QString reading;
    RemoteRecordingsPanel* recordings = nullptr;
    if (action == Action::SearchRecordings) {
      recordings = InstallRemotePanel(live.window, *panel);
      QCOMPARE(TakeUnitAndWait(*panel, "SLOW", address, "", 4), VANLINK_OK);
      live.window.EnterMode(VIEW_REMOTE);
      asked.clear();
      if (fault == Fault::Silent) unit.ToggleStall();
    }
    LoopLateness lateness;
    switch (action) {
      case Action::TakeUnit: panel->TakeUnit("SLOW", address, "", 4); break;
      case Action::FindDeviceOk: {
        // The search lists the unit late too; OK is clicked once it is there.
        QTimer picker;
        connect(&picker, &QTimer::timeout, this, [&] {
          auto* dialog = qobject_cast<FindDeviceDialog*>(QApplication::activeModalWidget());
          if (!dialog || dialog->List()->topLevelItemCount() == 0) return;
          picker.stop();
          dialog->List()->setCurrentItem(dialog->List()->topLevelItem(0));
          dialog->OnOK();
          lateness.Restart();  // measured from the click on
        });
        picker.start(kTickMs);
        panel->ChooseUnit();
        break;
      }
      case Action::MapPositions:
        map = std::make_unique<MapPanel>(live.window, TestSettings());
        map->TrackUnit("SLOW", address, "", 4);
        QVERIFY(map->ReportsStarting("SLOW"));
        break;
      case Action::Configuration:
        config = std::make_unique<UnitConfigDialog>(&live.window);
        config->SetDeviceAddress(address);
        config->show();
        config->OnInitDialog();
        QTRY_VERIFY_WITH_TIMEOUT(!(reading = ChannelsStatus(*config)).isEmpty(), kWaitMs);
        break;
      case Action::SearchRecordings:
        recordings->OnSearch();
        QVERIFY(recordings->Searching());
        break;
    }
    const qint64 worstMs = lateness.Worst();
    QVERIFY2(worstMs < kMostLateMs, qPrintable(QString("the event loop was %1 ms late").arg(worstMs)));

    switch (action) {
      case Action::TakeUnit:
      case Action::FindDeviceOk:
        QVERIFY(!asked.isEmpty() || asked.wait(kWaitMs));
        if (fault == Fault::Slow) {
          QCOMPARE(asked.first().at(0).value<int32_t>(), VANLINK_OK);
          QCOMPARE(panel->DeviceId(), QString("SLOW"));
          QCOMPARE(panel->DeviceAddress(), address);
          QCOMPARE(messages.texts, QStringList());
        } else {
          QVERIFY(asked.first().at(0).value<int32_t>() != VANLINK_OK);
          QVERIFY(panel->DeviceId().isEmpty());
          QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{AppText(Text::UnitNoAnswer)}, kWaitMs);
        }
        break;
      case Action::MapPositions:
        QTRY_VERIFY_WITH_TIMEOUT(!map->ReportsStarting("SLOW"), kWaitMs);
        QCOMPARE(map->Reporting("SLOW"), fault == Fault::Slow);
        QCOMPARE(map->CurrentUnit(), QString("SLOW"));
        if (fault == Fault::Slow)
          QTRY_VERIFY_WITH_TIMEOUT(map->Units().at("SLOW").position.has_value(), kWaitMs);
        break;
      case Action::Configuration:
        QTRY_VERIFY_WITH_TIMEOUT(ChannelsStatus(*config) != reading, kWaitMs);
        QVERIFY(!ChannelsStatus(*config).isEmpty());
        break;
      case Action::SearchRecordings:
        QTRY_VERIFY_WITH_TIMEOUT(!recordings->Searching(), kWaitMs);
        // Today holds none of the unit's recordings; a silent unit lists nothing.
        if (fault == Fault::Slow)
          QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{AppText(Text::NoRecordings)}, kWaitMs);
        QCOMPARE(recordings->RecordCount(), 0);
        break;
    }
  }

  static QString ChannelsStatus(QWidget& dialog) {
    auto* page = dialog.findChild<QWidget*>("Channels");
    auto* label = page ? page->findChild<QLabel*>("status") : nullptr;
    return label ? label->text() : QString();
  }

  QTemporaryDir m_folder;
  int m_units = 0;
};

LUMO_PLAYER_TEST_MAIN(GuiWaitTest)
#include "gui_wait_test.moc"
