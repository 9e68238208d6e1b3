// Positions of a JT/T terminal on the map: chosen in the live view like any unit, the
// terminal's 0x0200 reports move its marker along its route, to the millionth of a
// degree the standard gives.

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "app/lumo_player_app.h"
#include "app/services/resource_paths.h"
#include "device/live_view_panel.h"
#include "extra/map_panel.h"
#include "mainwnd/main_window.h"
#include "widgets/image_button.h"
#include "map_test_support.h"
#include "player_test_main.h"
#include "take_unit.h"

namespace {

constexpr int kWaitMs = 30000;

}  // namespace

class JtMapTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QCOMPARE(VANLINK_StartJT808Service(0), VANLINK_OK);
    QCOMPARE(VANLINK_SetJT808Accepted("013988880001"), VANLINK_OK);
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }

  void ATerminalMovesOnTheMap() {
    QTemporaryDir folder;
    const QString gpx = WriteGpxTrack(folder.path(), 61);
    QProcess terminal;
    // No recordings are needed for positions: the folder holds the route alone.
    terminal.start(LUMO_JT_SIM, {"--recordings", folder.path(), "--port", QString::number(VANLINK_GetJT808ServicePort()),
                                 "--phone", "013988880001", "--gps", gpx});
    QVERIFY(terminal.waitForStarted());

    MainWindow window(TestSettings());
    LiveViewPanel* live = nullptr;
    MapPanel* map = nullptr;
    connect(&window, &MainWindow::initialised, this, [&] {
      live = InstallLivePanel(window, TestSettings());
      map = InstallMapPanel(window, TestSettings());
      ConnectMapToLiveView(*map, window, *live);
    });
    QVERIFY(window.OnInitDialog());
    window.show();
    // The map is made when it is first shown.
    window.Buttons().mapButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(map->View() && map->View()->PageLoaded() == 1, kWaitMs);

    // Chosen once it is online (before that its reports cannot start).
    const QString id = "JT:013988880001";
    QVERIFY(QTest::qWaitFor(
        [&] {
          TakeUnitAndWait(*live, id, id, "", 2);
          if (map->Reporting(id)) return true;
          QTest::qWait(200);
          return false;
        },
        kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(MapPageState(*map->View())["units"].toObject().contains(id), kWaitMs);
    const QJsonArray first = MapPageState(*map->View())["units"].toObject()[id].toArray();
    QTRY_VERIFY_WITH_TIMEOUT(MapPageState(*map->View())["units"].toObject()[id].toArray() != first, kWaitMs);
    const QJsonArray later = MapPageState(*map->View())["units"].toObject()[id].toArray();
    // A point of the track, or between two of them (the simulator moves along it).
    bool onTrack = false;
    for (int i = 0; i < 60; ++i)
      onTrack |= later[0].toDouble() >= TrackLatitude(i) - 1e-6 && later[0].toDouble() <= TrackLatitude(i + 1) + 1e-6 &&
                 later[1].toDouble() >= TrackLongitude(i) - 1e-6 && later[1].toDouble() <= TrackLongitude(i + 1) + 1e-6;
    QVERIFY2(onTrack, qPrintable(QString("%1 %2").arg(later[0].toDouble(), 0, 'f', 7).arg(later[1].toDouble(), 0, 'f', 7)));

    map->StopReports();
    window.OnDestroy();
    terminal.terminate();
    QVERIFY(terminal.waitForFinished(10000));
  }
};

LUMO_PLAYER_TEST_MAIN(JtMapTest)
#include "jt_map_test.moc"
