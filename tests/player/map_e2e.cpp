// The map on an X display: the player with the map shown beside the grid plays a
// recording with positions; the route and the playback marker are drawn on the
// screen, and the screenshot is kept in $LUMO_SCREENSHOT_DIR/map_route.png.

#include <QDir>
#include <QJsonArray>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "app/services/resource_paths.h"
#include "device/live_view_panel.h"
#include "extra/map_panel.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "map_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"

namespace {

constexpr int kWaitMs = 60000;

QImage OnScreen(QWidget* widget) {
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

// Pixels near a colour (the page's route blue, its marker red).
int CountNear(const QImage& shown, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor pixel = shown.pixelColor(x, y);
      if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
              std::abs(pixel.blue() - colour.blue()) <
          40)
        ++count;
    }
  return count;
}

}  // namespace

class MapE2E : public QObject {
  Q_OBJECT

 private slots:
  void RouteAndMarkerOnTheScreen() {
    QTemporaryDir folder;
    QString error;
    const QString recording = MakeRecording(folder.path(), "route.264", {1, 40, 160, 120, false}, &error,
                                            {"--gps", WriteGpxTrack(folder.path(), 61)});
    QVERIFY2(!recording.isEmpty(), qPrintable(error));
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QVERIFY(TestSettings().Write({{&kMapShownKey, "1"}}));

    MainWindow window(TestSettings());
    MapPanel* map = nullptr;
    connect(&window, &MainWindow::initialised, this, [&] {
      map = InstallMapPanel(window, TestSettings());
      ConnectMapToLiveView(*map, window, *InstallLivePanel(window, TestSettings()));
    });
    QVERIFY(window.OnInitDialog());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(map->View() && map->View()->PageLoaded() == 1, kWaitMs);
    QVERIFY(window.MapShown());

    window.OpenFiles({recording});
    QTRY_VERIFY_WITH_TIMEOUT(map->Route().size() >= 40, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.Engine()->GetPlayTime(window.Grid()->GetWindowValue(0)) > 0, kWaitMs);
    window.Controls().Progress()->setSliderPosition(30);
    window.Playback().Seek();
    QTRY_VERIFY_WITH_TIMEOUT(window.Engine()->GetPlayTime(window.Grid()->GetWindowValue(0)) >= 30, kWaitMs);
    window.Playback().Pause();
    // The marker where the recording says the unit was at the play time.
    QTest::qWait(300);
    const int at = window.Engine()->GetPlayTime(window.Grid()->GetWindowValue(0));
    QVERIFY(at == 30 || at == 31);
    RoutePoint recorded;
    QVERIFY(PositionAt(map->Route(), int64_t{at} * 1000, recorded));
    auto markerThere = [&] {
      const QJsonArray place = MapPageState(*map->View())["playback"].toArray();
      return place.size() == 2 && std::fabs(place[0].toDouble() - recorded.latitude) < 1e-7 &&
             std::fabs(place[1].toDouble() - recorded.longitude) < 1e-7;
    };
    QTRY_VERIFY_WITH_TIMEOUT(markerThere(), kWaitMs);
    QCOMPARE(MapPageState(*map->View())["routePoints"].toInt(), int(map->Route().size()));
    QTest::qWait(500);  // drawn

    // The route (blue) and the marker (red) are on the screen in the map's place.
    auto drawn = [&] {
      const QImage shown = OnScreen(map->View());
      return CountNear(shown, QColor(29, 112, 184)) > 200 && CountNear(shown, QColor(230, 57, 70)) > 40;
    };
    const bool onScreen = QTest::qWaitFor(drawn, 20000);
    const QString folderOut = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!folderOut.isEmpty()) {
      QVERIFY(QDir().mkpath(folderOut));
      const QString path = folderOut + "/map_route.png";
      QVERIFY2(window.screen()->grabWindow(window.winId()).save(path), qPrintable(path));
    }
    QVERIFY(onScreen);
    window.OnDestroy();
  }
};

LUMO_PLAYER_TEST_MAIN(MapE2E)
#include "map_e2e.moc"
