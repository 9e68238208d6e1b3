// The map beside the grid in the main window, offscreen, with the real engine: the
// page loads from the share folder, the Map button shows and hides it and the choice
// is remembered, the settings' tile server reaches it; a recording with positions draws its route, the marker follows a
// seek and a click on the route seeks; a snapshot records where its picture was
// taken; the EXIF writer's segment read back byte by byte; and a live unit of the
// simulator moving on the map.

#include "extra/map_panel.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>
#include <QWindow>
#include <cmath>

#include "app/services/resource_paths.h"
#include "device/live_view_panel.h"
#include "extra/jpeg_gps_exif.h"
#include "extra/map_host.h"
#include "extra/web_view.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/settings_dialog.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "map_test_support.h"
#include "message_taker.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "take_unit.h"
#include "unit_sim_process.h"
#include "widgets/image_button.h"

namespace {

constexpr int kWaitMs = 30000;

std::vector<uint8_t> ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool Near(const QJsonValue& place, double latitude, double longitude) {
  const QJsonArray pair = place.toArray();
  return pair.size() == 2 && std::fabs(pair[0].toDouble() - latitude) <= kNmeaPrecision &&
         std::fabs(pair[1].toDouble() - longitude) <= kNmeaPrecision;
}

}  // namespace

class MapPanelTest : public QObject {
  Q_OBJECT

 private:
  LocalPlayback& Playback() { return m_window->Playback(); }
  int PlayingChannel() { return m_window->Grid()->GetWindowValue(0); }
  // The recording with positions plays, sought to `seconds` and paused as soon as
  // it plays there; the play time it holds (`seconds`, or the next second on a
  // slow machine).
  int PlayPausedAt(int seconds) {
    if (PlayingChannel() < 0) {
      m_window->OpenFiles({m_recording});
      // A shown map reads the recording's route; a hidden one does not.
      auto playing = [&] { return PlayingChannel() >= 0 && (!m_map->View() || m_map->Route().size() >= 40); };
      if (!QTest::qWaitFor(playing, kWaitMs)) return -1;
    } else if (Playback().Ports().Record(PlayingChannel()).paused) {
      Playback().Pause();  // on again: a seek shows in the play time while it plays
    }
    m_window->Controls().Progress()->setSliderPosition(seconds);
    Playback().Seek();
    auto there = [&] {
      const int time = m_window->Engine()->GetPlayTime(PlayingChannel());
      return time >= seconds && time <= seconds + 1;
    };
    if (!QTest::qWaitFor(there, kWaitMs)) return -1;
    Playback().Pause();
    QTest::qWait(300);
    return m_window->Engine()->GetPlayTime(PlayingChannel());
  }
  // The map shown with the Map button, its view made and its page loaded.
  bool ShowMap() {
    if (!m_window->MapShown()) m_window->Buttons().mapButton->click();
    return QTest::qWaitFor([&] { return m_map->View() && m_map->View()->PageLoaded() == 1; }, kWaitMs);
  }

  QTemporaryDir m_folder;
  QString m_gpx;
  QString m_recording;
  MainWindow* m_window = nullptr;
  MapPanel* m_map = nullptr;
  LiveViewPanel* m_live = nullptr;

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(1).toStdString()}}));
    QString error;
    m_gpx = WriteGpxTrack(m_folder.path(), 61);
    m_recording = MakeRecording(m_folder.path(), "route.264", {1, 40, 160, 120, false}, &error, {"--gps", m_gpx});
    QVERIFY2(!m_recording.isEmpty(), qPrintable(error));
  }

  void init() {
    m_window = new MainWindow(TestSettings());
    connect(m_window, &MainWindow::initialised, this, [this] {
      m_live = InstallLivePanel(*m_window, TestSettings());
      m_map = InstallMapPanel(*m_window, TestSettings());
      ConnectMapToLiveView(*m_map, *m_window, *m_live);
    });
    QVERIFY(m_window->OnInitDialog());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
  }

  void cleanup() {
    TestSettings().Write({{&kMapShownKey, "0"}});
    m_window->OnDestroy();
    delete m_window;
    m_map = nullptr;
    m_live = nullptr;
  }

  void TheMapButtonShowsTheMapBesideTheGrid() {
    // Hidden, the map has no web engine, and the main window is drawn on the raster path.
    QVERIFY(!m_window->MapShown());
    QVERIFY(!m_map->View());
    QVERIFY(m_window->findChildren<QWebEngineView*>().isEmpty());
    const int gridWidth = m_window->Grid()->Root()->width();
    m_window->Buttons().mapButton->click();
    QVERIFY(m_window->MapShown());
    QTRY_VERIFY_WITH_TIMEOUT(m_map->View() && m_map->View()->PageLoaded() == 1, kWaitMs);
    QVERIFY(!m_window->MapFailed());
    QCOMPARE(m_map->View()->LoadFailed(), 0);
    QVERIFY(m_map->View()->url().isLocalFile());
    QVERIFY(m_map->View()->url().path().endsWith("/map/index.html"));
    QVERIFY(m_map->View()->isVisible());
    QVERIFY(m_window->Grid()->Root()->width() < gridWidth);
    QCOMPARE(m_map->Host().geometry().left(), m_window->Grid()->Root()->geometry().right() + 1);
    // The view is in a window of its own over the map's place; the main window
    // stays a raster one.
    QWidget* viewWindow = m_map->View()->window();
    QVERIFY(viewWindow != m_window);
    QVERIFY(viewWindow->isVisible());
    QCOMPARE(viewWindow->geometry(), QRect(m_map->Host().mapToGlobal(QPoint(0, 0)), m_map->Host().size()));
    QCOMPARE(m_window->windowHandle()->surfaceType(), QSurface::RasterSurface);
    QCOMPARE(TestSettings().Int(kMapShownKey), 1);
    // The choice holds in the next window, and a second press hides the map.
    m_window->OnDestroy();
    delete m_window;
    init();
    QVERIFY(m_window->MapShown());
    QTRY_VERIFY_WITH_TIMEOUT(m_map->View() && m_map->View()->isVisible(), kWaitMs);
    m_window->Buttons().mapButton->click();
    QVERIFY(!m_window->MapShown());
    QVERIFY(!m_map->View()->isVisible());
    QVERIFY(!m_map->View()->window()->isVisible());
    QCOMPARE(m_window->Grid()->Root()->width(), gridWidth);
    QCOMPARE(TestSettings().Int(kMapShownKey), 0);
  }

  // The map page without its Leaflet folder reports that it cannot start.
  void PageThatCannotStartHidesTheMap() {
    QVERIFY(ShowMap());
    QTemporaryDir copy;
    for (const char* name : {"index.html", "map.js", "map.css"})
      QVERIFY(QFile::copy(QString::fromStdString(ResourceFolder() + "/map/") + name, copy.filePath(name)));
    m_map->View()->load(QUrl::fromLocalFile(copy.filePath("index.html")));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->MapFailed(), kWaitMs);
    QVERIFY(!m_map->View()->window()->isVisible());
    QVERIFY(m_map->Host().geometry().isEmpty());
    QCOMPARE(m_window->Grid()->Root()->geometry(), GridPlace(VIEW_LIVE, m_window->width(), m_window->height()));
    // The Map button says why there is no map.
    MessageTaker messages;
    m_window->Buttons().mapButton->click();
    QCOMPARE(messages.texts, QStringList{AppText(Text::MapFailed)});
    QVERIFY(!m_map->View()->window()->isVisible());
  }

  void AMissingPageIsAPageThatCannotStart() {
    QTemporaryDir empty;
    m_map->LoadPage(QUrl::fromLocalFile(empty.filePath("index.html")));
    QVERIFY(m_window->MapFailed());
    QVERIFY(!m_map->View());  // known without making the view
  }

  void RouteAndMarkerFollowPlaybackAndSeek() {
    QVERIFY(ShowMap());
    const int at = PlayPausedAt(30);
    QVERIFY(at == 30 || at == 31);
    std::string error;
    const std::vector<RoutePoint> route = ReadRecordingRoute(m_recording.toStdString(), &error);
    RoutePoint recorded;
    QVERIFY(PositionAt(route, at * 1000, recorded));
    QVERIFY(std::fabs(recorded.latitude - TrackLatitude(at)) <= kNmeaPrecision);
    QTRY_VERIFY_WITH_TIMEOUT(Near(MapPageState(*m_map->View())["playback"], recorded.latitude, recorded.longitude),
                             kWaitMs);
    QCOMPARE(MapPageState(*m_map->View())["routePoints"].toInt(), int(route.size()));
    // A seek back moves the marker there.
    const int back = PlayPausedAt(10);
    QVERIFY(back == 10 || back == 11);
    QTRY_VERIFY_WITH_TIMEOUT(Near(MapPageState(*m_map->View())["playback"], TrackLatitude(back), TrackLongitude(back)),
                             kWaitMs);
  }

  void AClickOnTheRouteSeeksThere() {
    QVERIFY(ShowMap());  // Leaflet needs its size to place a click
    QVERIFY(PlayPausedAt(5) >= 5);
    QTRY_VERIFY_WITH_TIMEOUT(MapPageState(*m_map->View())["routePoints"].toInt() >= 40, kWaitMs);
    Playback().Pause();  // playing on: a seek shows in the play time while it plays
    // A click in the middle of the drawn route (a straight line): the nearest
    // point is about half way, 20 s in.
    QString clicked;
    bool done = false;
    m_map->View()->Page().runJavaScript(
        "(function () { var line = document.querySelector('path.leaflet-interactive');"
        "  if (!line) return 'no route';"
        "  var box = line.getBoundingClientRect();"
        "  line.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: box.left + box.width / 2,"
        "                                               clientY: box.top + box.height / 2}));"
        "  return 'clicked'; })()",
        [&](const QVariant& value) { clicked = value.toString(), done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QCOMPARE(clicked, QString("clicked"));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(m_window->Engine()->GetPlayTime(PlayingChannel()) - 20) <= 3, kWaitMs);
    QVERIFY(PlayPausedAt(5) >= 5);
    Playback().Pause();  // playing on
    // What the page sends for a click near the route's point at 20 s.
    m_map->View()->Page().runJavaScript("window.external.DeviceMarker_Click('route@20000')");
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Engine()->GetPlayTime(PlayingChannel()) >= 20, kWaitMs);
    QVERIFY(m_window->Engine()->GetPlayTime(PlayingChannel()) <= 23);
    // Ids that are no route point are ignored.
    m_map->OnMarkerClick("route@x");
    m_map->OnMarkerClick("NOBODY");
    QVERIFY(m_window->Engine()->GetPlayTime(PlayingChannel()) >= 20);
  }

  // With the map hidden (no view, no route read while playing).
  void SnapshotRecordsWhereThePictureWasTaken() {
    QTemporaryDir pictures;
    m_window->SetFolders({pictures.path().toStdString(), pictures.path().toStdString()});
    const int at = PlayPausedAt(30);
    QVERIFY(at == 30 || at == 31);
    MessageTaker taker;
    m_window->Grid()->Select(PANEL_KIND_WINDOW, 0);
    m_window->Capture().CaptureSelected();
    const QStringList saved = QDir(pictures.path()).entryList({"*.jpg"});
    QCOMPARE(saved.size(), 1);
    const std::optional<GpsPosition> place = ReadJpegGps(ReadBytes(pictures.filePath(saved[0])));
    QVERIFY(place.has_value());
    // The track's position at the picture's own millisecond (a point a second, a
    // straight line between them).
    const double seconds = m_window->Engine()->Control(PlayingChannel(), CONTROL_PICTURE_TIME, 0) / 1000.0;
    // Both follow the picture shown, which a loaded machine may still have moved on
    // after the pause that PlayPausedAt waited for.
    const int shownAt = m_window->Engine()->GetPlayTime(PlayingChannel());
    QVERIFY2(seconds >= shownAt && seconds < shownAt + 1, qPrintable(QString("%1 s in second %2").arg(seconds).arg(shownAt)));
    QVERIFY(std::fabs(place->latitude - (TrackLatitude(0) + seconds * (TrackLatitude(1) - TrackLatitude(0)))) <=
            kNmeaPrecision + 1e-6);
    QVERIFY(std::fabs(place->longitude - (TrackLongitude(0) + seconds * (TrackLongitude(1) - TrackLongitude(0)))) <=
            kNmeaPrecision + 1e-6);
    QVERIFY(!QImage(pictures.filePath(saved[0])).isNull());  // still a picture
  }

  // Units of the simulator reporting their positions: chosen in the live view, a
  // unit's marker appears and moves; a click on a marker chooses that unit.
  void ALiveUnitMovesOnTheMap() {
    QVERIFY(ShowMap());
    CUnitSimProcess unit(m_folder.path(), {"--listen", TestLoopback(1), "--id", "MAPUNIT", "--gps", m_gpx});
    QVERIFY2(unit.Ready(), unit.Output().constData());
    TakeUnitAndWait(*m_live, "MAPUNIT", TestLoopback(1), "", 1);
    QCOMPARE(m_map->CurrentUnit(), QString("MAPUNIT"));
    QTRY_VERIFY_WITH_TIMEOUT(MapPageState(*m_map->View())["units"].toObject().contains("MAPUNIT"), kWaitMs);
    const QJsonArray first = MapPageState(*m_map->View())["units"].toObject()["MAPUNIT"].toArray();
    QTRY_VERIFY_WITH_TIMEOUT(MapPageState(*m_map->View())["units"].toObject()["MAPUNIT"].toArray() != first, kWaitMs);
    const QJsonArray later = MapPageState(*m_map->View())["units"].toObject()["MAPUNIT"].toArray();
    QVERIFY(later[0].toDouble() >= 31.8 && later[0].toDouble() <= TrackLatitude(60) + kNmeaPrecision);
    QVERIFY(later[1].toDouble() >= 117.2 && later[1].toDouble() <= TrackLongitude(60) + kNmeaPrecision);
    // A snapshot of the unit's live window records where the unit was: a point of
    // its track.
    QTemporaryDir pictures;
    m_window->SetFolders({pictures.path().toStdString(), pictures.path().toStdString()});
    m_live->ToggleChannel(1);
    QVERIFY(m_live->EnginePortOf(0) >= 0);
    // A picture gets the position only from a report at most 2 s old: on a loaded
    // machine a report may come late, so pictures are taken until one has it.
    std::optional<GpsPosition> taken;
    {
      MessageTaker messages;
      QVERIFY(QTest::qWaitFor(
          [&] {
            m_window->Capture().CaptureSelected();
            for (const QString& name : QDir(pictures.path()).entryList({"*.jpg"}, QDir::Files)) {
              taken = ReadJpegGps(ReadBytes(pictures.filePath(name)));
              QFile::remove(pictures.filePath(name));
              if (taken) return true;
            }
            return false;
          },
          kWaitMs));
    }
    QVERIFY(taken.has_value());
    bool onTrack = false;
    for (int i = 0; i <= 60; ++i)
      onTrack |= std::fabs(taken->latitude - TrackLatitude(i)) <= kNmeaPrecision + 1e-6 &&
                 std::fabs(taken->longitude - TrackLongitude(i)) <= kNmeaPrecision + 1e-6;
    QVERIFY2(onTrack, qPrintable(QString("%1 %2").arg(taken->latitude, 0, 'f', 7).arg(taken->longitude, 0, 'f', 7)));
    m_live->ToggleChannel(1);

    // Its marker is the live view's unit; a click on it chooses nobody new.
    QSignalSpy clicked(m_map, &MapPanel::unitClicked);
    m_map->View()->Page().runJavaScript("window.external.DeviceMarker_Click('MAPUNIT')");
    QTest::qWait(300);
    QCOMPARE(clicked.count(), 0);
    // A second unit chosen: both are on the map, and a click on the first unit's
    // marker makes it the live view's unit again.
    CUnitSimProcess other(m_folder.path(), {"--listen", TestLoopback(2), "--id", "OTHER", "--gps", "loop"});
    QVERIFY2(other.Ready(), other.Output().constData());
    TakeUnitAndWait(*m_live, "OTHER", TestLoopback(2), "", 1);
    QCOMPARE(m_map->CurrentUnit(), QString("OTHER"));
    QTRY_VERIFY_WITH_TIMEOUT(MapPageState(*m_map->View())["units"].toObject().contains("OTHER"), kWaitMs);
    QVERIFY(MapPageState(*m_map->View())["units"].toObject().contains("MAPUNIT"));
    m_map->View()->Page().runJavaScript("window.external.DeviceMarker_Click('MAPUNIT')");
    QTRY_COMPARE_WITH_TIMEOUT(m_live->DeviceId(), QString("MAPUNIT"), kWaitMs);
    QCOMPARE(m_live->DeviceAddress(), TestLoopback(1));
    QCOMPARE(m_map->CurrentUnit(), QString("MAPUNIT"));
    // Leaving live view takes the units off the map.
    m_window->Buttons().modeFiles->click();
    QTRY_VERIFY_WITH_TIMEOUT(MapPageState(*m_map->View())["units"].toObject().isEmpty(), kWaitMs);
  }

  // A unit's ID is only ever text on the map: markup, script, quotes and control
  // characters show as they are and run nothing.
  void HostileUnitIdsAreShownAsText() {
    // One page takes every case, as a map takes many units: each new label is checked
    // as it comes, and no handler of any of them has run once they are all there.
    const QString ids[] = {
        "<img src=x onerror=\"window.fired=1\">",        // an image with a handler
        "<script>window.fired=1</script>",                  // a script
        "'\");window.fired=1;//",                           // quotes
        QString::fromUtf8("A\x01\x1b[31m\u202eB"),          // control and bidirectional
        "__proto__",                                        // a prototype's name
        QString(1000, 'x'),                                 // long
    };
    QVERIFY(ShowMap());
    QVariant shown;
    bool done = false;
    for (const QString& id : ids) {
      const QByteArray json = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
      const QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
      done = false;
      m_map->View()->Page().runJavaScript(
          "lumoMap.setUnit(" + literal + ", 31.8, 117.2, true);"
          "var labels = document.querySelectorAll('.unit-label');"
          "JSON.stringify({text: labels.length ? labels[labels.length - 1].textContent : null,"
          " labels: labels.length, elements: document.querySelectorAll('.unit-label *').length,"
          " fired: !!window.fired,"
          " listed: Object.keys(JSON.parse(lumoMap.state()).units).indexOf(" + literal + ") >= 0})",
          [&](const QVariant& value) { shown = value, done = true; });
      QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
      const QJsonObject result = QJsonDocument::fromJson(shown.toString().toUtf8()).object();
      QCOMPARE(result["text"].toString(), id);
      // Each label holds its own text element and nothing inside it.
      QCOMPARE(result["elements"].toInt(), result["labels"].toInt());
      QCOMPARE(result["fired"].toBool(), false);
      QVERIFY2(result["listed"].toBool(), qPrintable(id));
    }
    QTest::qWait(200);  // an image's error handler would have run by now
    done = false;
    m_map->View()->Page().runJavaScript("!!window.fired", [&](const QVariant& value) { shown = value, done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QCOMPARE(shown.toBool(), false);
  }

  // Even markup that got into the page would run nothing: its policy allows no inline
  // handler and no script of elsewhere.
  void ThePagesPolicyRunsNoInjectedScript() {
    QVERIFY(ShowMap());
    bool done = false;
    m_map->View()->Page().runJavaScript(
        "var holder = document.createElement('div');"
        "holder.innerHTML = '<img src=\"data:,x\" onerror=\"window.injected=1\" onload=\"window.injected=1\">';"
        "document.body.appendChild(holder);"
        "var script = document.createElement('script'); script.src = 'data:text/javascript,window.injected=2';"
        "document.body.appendChild(script);",
        [&](const QVariant&) { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QTest::qWait(300);
    QVariant injected;
    done = false;
    m_map->View()->Page().runJavaScript("String(window.injected)", [&](const QVariant& value) { injected = value, done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QCOMPARE(injected.toString(), QString("undefined"));
  }

  // A unit whose connection breaks keeps its marker; chosen again, it reports anew.
  void ReportsOfALostUnitStartAgain() {
    CUnitSimProcess unit(m_folder.path(),
                         {"--listen", TestLoopback(4), "--id", "DROPPY", "--gps", "loop", "--drop-after", "2"});
    QVERIFY(ShowMap());
    QVERIFY2(unit.Ready(), unit.Output().constData());
    TakeUnitAndWait(*m_live, "DROPPY", TestLoopback(4), "", 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_map->Reporting("DROPPY"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_map->Units().at("DROPPY").position.has_value(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->Reporting("DROPPY"), kWaitMs);
    QVERIFY(MapPageState(*m_map->View())["units"].toObject().contains("DROPPY"));
    m_map->TrackUnit("DROPPY", TestLoopback(4), "", 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_map->Reporting("DROPPY"), kWaitMs);
  }

  void TileServerUrls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("taken");
    QTest::newRow("https") << "https://tile.example.org/{z}/{x}/{y}.png" << true;
    QTest::newRow("http with port and sub-domain") << "http://{s}.tiles.example.org:8080/{z}/{x}/{y}" << true;
    QTest::newRow("no {y}") << "https://tile.example.org/{z}/{x}.png" << false;
    QTest::newRow("ftp") << "ftp://tile.example.org/{z}/{x}/{y}.png" << false;
    QTest::newRow("script") << "javascript:alert(1)//{z}{x}{y}" << false;
    QTest::newRow("quote") << "https://t.example.org/{z}/{x}/{y}.png\");x(\"" << false;
    QTest::newRow("tag") << "https://t.example.org/<b>/{z}/{x}/{y}" << false;
    QTest::newRow("space") << "https://t.example.org/{z} /{x}/{y}" << false;
    QTest::newRow("too long") << "https://t.example.org/{z}/{x}/{y}/" + QString(260, 'a') << false;
    QTest::newRow("empty") << "" << false;
  }
  void TileServerUrls() {
    QFETCH(QString, url);
    QFETCH(bool, taken);
    QCOMPARE(IsTileServerUrl(url.toStdString()), taken);
    QCOMPARE(MapPanel::PageUrl(url.toStdString()).hasQuery(), taken);
  }

  // The settings dialog keeps a good tile server and refuses a bad one; the map
  // loads again with its tiles.
  void TheSettingsTileServerReachesTheMap() {
    QVERIFY(ShowMap());
    MessageTaker taker;
    SettingsDialog settings(TestSettings());
    settings.folders = m_window->Folders();
    settings.OnInitDialog();
    auto* tiles = settings.findChild<QLineEdit*>("tileServer");
    QVERIFY(tiles);
    tiles->setText("ftp://tiles.example.org/{z}/{x}/{y}.png");
    settings.OnOK();
    QCOMPARE(settings.result(), 0);  // still open
    QCOMPARE(TestSettings().Text(kTileServerKey), std::string());
    // A tile server that is not there: the page starts all the same.
    const QString server = "http://" + TestLoopback(3) + ":9/{z}/{x}/{y}.png";
    tiles->setText(server);
    settings.OnOK();
    QCOMPARE(settings.result(), int(QDialog::Accepted));
    QCOMPARE(TestSettings().Text(kTileServerKey), server.toStdString());
    emit m_window->settingsSaved();
    QCOMPARE(m_map->View()->PageLoaded(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_map->View()->PageLoaded(), 1, kWaitMs);
    QCOMPARE(QUrlQuery(m_map->View()->url()).queryItemValue("tiles", QUrl::FullyDecoded), server);
    QVariant plain;
    bool done = false;
    m_map->View()->Page().runJavaScript("document.getElementById('map').classList.contains('plain')",
                                     [&](const QVariant& value) { plain = value, done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QCOMPARE(plain.toBool(), false);
    QVERIFY(TestSettings().Write({{&kTileServerKey, ""}}));
  }

  void ExifSegmentReadsBack_data() {
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("north east") << 31.8030 << 117.2045;
    QTest::newRow("south west") << -33.4489 << -70.6693;
    QTest::newRow("poles and date line") << -90.0 << 180.0;
    QTest::newRow("zero") << 0.0 << 0.0;
  }
  void ExifSegmentReadsBack() {
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    // A JFIF picture: the APP0 stays first, an older EXIF segment is replaced.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    QVERIFY(image.save(&buffer, "JPG"));
    std::vector<uint8_t> jpeg(encoded.begin(), encoded.end());
    QCOMPARE(jpeg[3], uint8_t{0xE0});
    QVERIFY(InsertGpsExif(jpeg, GpsExifSegment(1, 2)));
    QVERIFY(InsertGpsExif(jpeg, GpsExifSegment(latitude, longitude)));
    QCOMPARE(jpeg[3], uint8_t{0xE0});
    const std::optional<GpsPosition> place = ReadJpegGps(jpeg);
    QVERIFY(place.has_value());
    QVERIFY(std::fabs(place->latitude - latitude) < 1e-6);
    QVERIFY(std::fabs(place->longitude - longitude) < 1e-6);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(jpeg.data()), int(jpeg.size())).count("Exif"), 1);
    QVERIFY(!QImage::fromData(jpeg.data(), int(jpeg.size()), "JPG").isNull());
  }

  void ExifRefusesWhatItCannotWrite() {
    QVERIFY(GpsExifSegment(91, 0).empty());
    QVERIFY(GpsExifSegment(0, -180.5).empty());
    QVERIFY(GpsExifSegment(std::nan(""), 0).empty());
    std::vector<uint8_t> notJpeg = {'P', 'N', 'G', 0};
    QVERIFY(!InsertGpsExif(notJpeg, GpsExifSegment(1, 1)));
    std::vector<uint8_t> cut = {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 'J'};  // a segment past the end
    QVERIFY(!InsertGpsExif(cut, GpsExifSegment(1, 1)));
    QCOMPARE(cut.size(), size_t{7});
    std::string error;
    QVERIFY(!WriteJpegGpsPosition(m_folder.filePath("none.jpg").toStdString(), 1, 1, &error));
    QVERIFY(!error.empty());
  }
};

LUMO_PLAYER_TEST_MAIN(MapPanelTest)
#include "map_panel_test.moc"
