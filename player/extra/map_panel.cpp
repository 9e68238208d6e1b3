#include "extra/map_panel.h"

#include <QDateTime>
#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimerEvent>
#include <QUrlQuery>
#include <cmath>
#include <cstdio>

#include "app/services/resource_paths.h"
#include "app/services/settings.h"
#include "app/services/unit_logins.h"
#include "extra/jpeg_gps_exif.h"
#include "extra/map_host.h"
#include "extra/web_view.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/file_list_rows.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/map_view_messages.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "nmea/nmea.h"
#include "widgets/report_list.h"

namespace {

// A text as a JavaScript string literal: whatever it holds stays a string.
QString JsString(const QString& text) {
  // A JSON document needs an array or object at its top, so the text goes in as the only element
  // of an array, and the brackets are cut off again: ["a\"b"] becomes "a\"b", with its quotes and
  // escapes.
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Seven decimals are about a centimetre on the ground. The decimal separator is a point whatever
// the user's locale, as JavaScript needs.
QString JsNumber(double value) { return QString::number(value, 'f', 7); }

// The offset is left out on purpose: while the recorded position stands still, the marker needs no
// new script.
bool SamePlace(const RoutePoint& a, const RoutePoint& b) {
  return a.latitude == b.latitude && a.longitude == b.longitude;
}

}  // namespace

// The position reports of one unit. panel, id and the shown fields are written
// on the GUI thread before the starter runs; handle by the starter before it posts
// its outcome (read on the GUI thread after that, or after the starter was waited
// for). panel is only looked through on the GUI thread.
struct MapPanel::Report {
  QPointer<MapPanel> panel;
  QString id;
  VANLINK_HANDLE handle = 0;
  bool started = false;  // the unit agreed (GUI thread)
  bool ended = false;    // its connection broke before the start was posted (GUI thread)
};

MapPanel::MapPanel(MainWindow& main, CSettings& settings)
    : QObject(&main), m_main(main), m_settings(settings), m_host(new MapHost(&main)) {
  m_host->hide();
  connect(m_host, &MapHost::viewWanted, this, &MapPanel::MakeView);
  m_timer.start(kTickMs, this);
}

MapPanel::~MapPanel() {
  StopReports();
  if (m_routeReader.joinable()) m_routeReader.join();
}

QUrl MapPanel::PageUrl(const std::string& tileServer) {
  QUrl page = QUrl::fromLocalFile(QString::fromStdString(ResourceFolder() + "/map/index.html"));
  if (IsTileServerUrl(tileServer)) {
    QUrlQuery query;
    query.addQueryItem("tiles", QString::fromStdString(tileServer));
    page.setQuery(query);
  }
  return page;
}

WebView* MapPanel::View() const { return m_host->View(); }

void MapPanel::MakeView() {
  if (View()) return;
  if (!WebEngineCanRun()) {
    std::fprintf(stderr, "lumo_player: the web engine has no OpenGL on this display: no map\n");
    SendMessage(m_main.Handle(), WM_MAP_LOAD_FAILED, 0, 0);
    return;
  }
  m_host->MakeView().SetOwner(m_main.Handle());
  LoadPage();
}

void MapPanel::LoadPage() { LoadPage(PageUrl(m_settings.Text(kTileServerKey))); }

void MapPanel::LoadPage(const QUrl& url) {
  WebView* view = View();
  if (view) view->SetPageLoaded(0);
  if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isReadable()) {
    // Without its page the map would show the browser's own error text.
    std::fprintf(stderr, "lumo_player: the map page %s is missing: no map\n", qPrintable(url.toLocalFile()));
    SendMessage(m_main.Handle(), WM_MAP_LOAD_FAILED, 0, 0);
    return;
  }
  if (view) view->load(url);
}

void MapPanel::RunScript(const QString& call) {
  WebView* view = View();
  if (view && view->PageLoaded()) view->Page().runJavaScript("window.lumoMap && lumoMap." + call + ";");
}

void MapPanel::SyncPage() {
  if (m_unitsShown)
    for (const auto& [id, unit] : m_units) ShowUnit(unit);
  QJsonArray points;
  for (const RoutePoint& point : m_route)
    points.append(QJsonArray{static_cast<double>(point.offsetMs), point.latitude, point.longitude});
  RunScript("setRoute(" + QString::fromUtf8(QJsonDocument(points).toJson(QJsonDocument::Compact)) + ")");
  if (m_playback)
    RunScript("setPlaybackPosition(" + JsNumber(m_playback->latitude) + ", " + JsNumber(m_playback->longitude) + ")");
}

void MapPanel::ShowUnit(const MapUnit& unit) {
  if (!unit.position) return;
  RunScript("setUnit(" + JsString(unit.id) + ", " + JsNumber(unit.position->latitude) + ", " +
            JsNumber(unit.position->longitude) + ", " + (unit.id == m_currentUnit ? "true" : "false") + ")");
}

void MapPanel::TrackUnit(const QString& id, const QString& address, const QString& url, int channels) {
  const QString previous = m_currentUnit;
  m_currentUnit = id;
  if (m_unitsShown && m_units.count(previous)) ShowUnit(m_units[previous]);
  if (id.isEmpty()) return;
  MapUnit& unit = m_units[id];
  unit.id = id;
  unit.address = address;
  unit.url = url;
  unit.channels = channels;
  if (m_unitsShown) ShowUnit(unit);
  if (m_reports.count(id)) return;
  auto report = std::make_shared<Report>();
  report->panel = this;
  report->id = id;
  m_reports[id] = report;
  const LiveLogin login = CUnitLogins(m_settings).Get(address.toStdString());
  m_starter.start([report, address = address.toStdString(), login] {
    const bool started = VANLINK_StartPositionReport(address.c_str(), 0, login.user.c_str(), login.password.c_str(), 0,
                                                     &MapPanel::OnPosition, report.get(), &report->handle) == 0;
    QMetaObject::invokeMethod(
        qApp, [report, started] {
          if (report->panel) report->panel->OnReportStarted(report, started);
        },
        Qt::QueuedConnection);
  });
}

bool MapPanel::Reporting(const QString& id) const {
  const auto found = m_reports.find(id);
  return found != m_reports.end() && found->second->started;
}

bool MapPanel::ReportsStarting(const QString& id) const {
  const auto found = m_reports.find(id);
  return found != m_reports.end() && !found->second->started;
}

void MapPanel::StopReports() {
  m_starter.waitForDone();
  for (auto& [id, report] : m_reports)
    if (report->handle) VANLINK_StopPositionReport(report->handle);
  m_reports.clear();
}

void MapPanel::OnReportStarted(const std::shared_ptr<Report>& report, bool started) {
  const auto found = m_reports.find(report->id);
  if (found == m_reports.end() || found->second != report) return;  // stopped meanwhile
  // A unit without positions, or one that does not answer, is simply not on the map.
  if (!started) {
    m_reports.erase(found);
    return;
  }
  report->started = true;
  if (report->ended) StopOnStarter(report);
}

void MapPanel::OnPosition(VANLINK_HANDLE, const char*, const char* sentences, int32_t status, void* user) {
  auto* report = static_cast<Report*>(user);
  const QPointer<MapPanel> panel = report->panel;
  if (status == VANLINK_EVENT_DISCONNECTED) {
    // The marker stays where the unit was last known; the handle is closed on the
    // starter.
    QMetaObject::invokeMethod(
        qApp,
        [panel, id = report->id, report] {
          if (!panel) return;
          const auto found = panel->m_reports.find(id);
          if (found != panel->m_reports.end() && found->second.get() == report) panel->OnReportsEnded(found->second);
        },
        Qt::QueuedConnection);
    return;
  }
  if (status != 0 || !sentences) return;
  NmeaFix fix;
  if (!ParseNmeaText(sentences, fix, nullptr) || !fix.valid) return;
  QMetaObject::invokeMethod(
      qApp,
      [panel, id = report->id, latitude = fix.latitude, longitude = fix.longitude] {
        if (panel) panel->OnUnitPosition(id, latitude, longitude);
      },
      Qt::QueuedConnection);
}

void MapPanel::OnReportsEnded(const std::shared_ptr<Report>& report) {
  if (!report->started) {
    report->ended = true;  // stopped once its start is posted
    return;
  }
  StopOnStarter(report);
}

void MapPanel::StopOnStarter(std::shared_ptr<Report> report) {
  // A copy: the caller's may be the map's own, which the erase destroys.
  m_reports.erase(report->id);
  m_starter.start([report = std::move(report)] { VANLINK_StopPositionReport(report->handle); });
}

void MapPanel::OnUnitPosition(const QString& id, double latitude, double longitude) {
  const auto found = m_units.find(id);
  if (found == m_units.end()) return;
  RoutePoint place;
  place.latitude = latitude;
  place.longitude = longitude;
  found->second.position = place;
  found->second.positionAtMs = QDateTime::currentMSecsSinceEpoch();
  if (m_unitsShown) ShowUnit(found->second);
}

void MapPanel::OnMarkerClick(const QString& id) {
  if (id.startsWith(kRouteClickPrefix)) {
    bool number = false;
    const qint64 offsetMs = id.mid(int(std::size(kRouteClickPrefix)) - 1).toLongLong(&number);
    if (!number || offsetMs < 0 || m_main.Mode() != VIEW_FILES || PlayingChannel() < 0) return;
    CPlayProcCtrl* progress = m_main.Controls().Progress();
    progress->setSliderPosition(
        std::clamp(static_cast<int>((offsetMs + 500) / 1000), progress->minimum(), progress->maximum()));
    m_main.Playback().Seek();
    return;
  }
  const auto unit = m_units.find(id);
  if (unit != m_units.end() && id != m_currentUnit) emit unitClicked(unit->second);
}

int MapPanel::PlayingChannel() const {
  CPanel* grid = m_main.Grid();
  if (!grid || m_main.Mode() != VIEW_FILES) return -1;
  // The selected window's recording, else the one the progress bar shows.
  if (const int selected = grid->SelectedValue(); selected >= 0) return selected;
  return m_main.Playback().Progress().CurrentPort();
}

QString MapPanel::PathOfChannel(int channel) const {
  if (channel < 0 || channel >= kPortRecordCount) return QString();
  const int item = m_main.Playback().Ports().Record(channel).listItem;
  ReportList* list = m_main.Controls().FileList();
  if (item < 0) return QString();
  for (int row = 0; row < list->topLevelItemCount(); ++row)
    if (list->ItemData(row) == item) return list->ItemText(row, COL_PATH);
  return QString();
}

void MapPanel::WantRoute(const QString& path) {
  if (path == m_routeWanted) return;
  m_routeWanted = path;
  // What the map showed belongs to another recording.
  m_routePath.clear();
  m_route.clear();
  m_playback.reset();
  RunScript("clearRoute()");
  if (!path.isEmpty() && !m_routeReading) StartRouteReader(path);
}

void MapPanel::StartRouteReader(const QString& path) {
  if (m_routeReader.joinable()) m_routeReader.join();  // it has posted its result: done
  m_routeReading = true;
  m_routeReader = std::thread([this, path] {
    std::string error;  // a recording that cannot be read simply has no route
    std::vector<RoutePoint> route = ReadRecordingRoute(path.toStdString(), &error);
    QMetaObject::invokeMethod(
        this, [this, path, route = std::move(route)]() mutable { OnRouteRead(path, std::move(route)); },
        Qt::QueuedConnection);
  });
}

void MapPanel::OnRouteRead(const QString& path, std::vector<RoutePoint> route) {
  m_routeReading = false;
  if (path != m_routeWanted) {
    // The recording changed while this one was read.
    if (!m_routeWanted.isEmpty()) StartRouteReader(m_routeWanted);
    return;
  }
  m_routePath = path;
  m_route = std::move(route);
  if (!m_route.empty()) SyncPage();
}

void MapPanel::OnTick() {
  // A map never shown follows nothing (a snapshot reads its route when it is taken).
  if (!View()) return;
  const bool live = m_main.Mode() == VIEW_LIVE;
  if (live != m_unitsShown) {
    m_unitsShown = live;
    for (const auto& [id, unit] : m_units)
      if (live)
        ShowUnit(unit);
      else
        RunScript("removeUnit(" + JsString(id) + ")");
  }
  const int channel = PlayingChannel();
  WantRoute(PathOfChannel(channel));
  if (m_route.empty() || !m_main.Engine()) return;
  RoutePoint place;
  const int seconds = std::max(m_main.Engine()->GetPlayTime(channel), 0);
  if (!PositionAt(m_route, int64_t{seconds} * 1000, place) || (m_playback && SamePlace(*m_playback, place))) return;
  m_playback = place;
  RunScript("setPlaybackPosition(" + JsNumber(place.latitude) + ", " + JsNumber(place.longitude) + ")");
}

std::optional<RoutePoint> MapPanel::PositionOfChannel(int channel) {
  if (m_main.Mode() == VIEW_LIVE) {
    // Only a fix at most 2 s old: a unit that lost its fix has no position for a picture.
    const auto unit = m_units.find(m_currentUnit);
    if (unit == m_units.end() || QDateTime::currentMSecsSinceEpoch() - unit->second.positionAtMs > kFixMaxAgeMs)
      return std::nullopt;
    return unit->second.position;
  }
  if (m_main.Mode() != VIEW_FILES || !m_main.Engine()) return std::nullopt;
  const QString path = PathOfChannel(channel);
  if (path.isEmpty()) return std::nullopt;
  std::string error;
  const std::vector<RoutePoint> route = path == m_routePath ? m_route : ReadRecordingRoute(path.toStdString(), &error);
  RoutePoint place;
  // The picture's own time, to the millisecond, and a fix at most 2 s older than it.
  const int pictureMs = m_main.Engine()->Control(channel, CONTROL_PICTURE_TIME, 0);
  const int64_t at = pictureMs >= 0 ? pictureMs : int64_t{std::max(m_main.Engine()->GetPlayTime(channel), 0)} * 1000;
  if (!FreshPositionAt(route, at, place)) return std::nullopt;
  return place;
}

void MapPanel::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer.timerId())
    OnTick();
  else
    QObject::timerEvent(event);
}

MapPanel* InstallMapPanel(MainWindow& main, CSettings& settings) {
  auto* panel = new MapPanel(main, settings);
  QObject::connect(&main, &MainWindow::mapPageLoaded, panel, [panel] {
    if (!panel->View()) return;
    panel->View()->SetPageLoaded(1);
    panel->SyncPage();
  });
  QObject::connect(&main, &MainWindow::mapMarkerClicked, panel, &MapPanel::OnMarkerClick);
  QObject::connect(&main, &MainWindow::shuttingDown, panel, &MapPanel::StopReports);
  auto tileServer = std::make_shared<std::string>(settings.Text(kTileServerKey));
  QObject::connect(&main, &MainWindow::settingsSaved, panel, [panel, &settings, tileServer] {
    if (settings.Text(kTileServerKey) == *tileServer) return;
    *tileServer = settings.Text(kTileServerKey);
    panel->LoadPage();
  });
  main.Capture().SetSavedHook([panel](int channel, const std::string& path) {
    if (const std::optional<RoutePoint> place = panel->PositionOfChannel(channel))
      WriteJpegGpsPosition(path, place->latitude, place->longitude, nullptr);
  });
  // Before the place can be shown: a missing page is known at once, and the view,
  // when the map is shown from the start, loads its page when it is made.
  panel->LoadPage();
  main.SetMapView(&panel->Host());
  return panel;
}
