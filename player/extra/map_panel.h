#pragma once

// The map beside the grid: the map view with our own page (share/lumo/map), and
// what it shows in each view mode. In live view: every unit the live view chose in
// this run as a marker at its latest reported position, the current unit
// highlighted; a click on a marker asks for that unit to become the live view's. In
// local files: the route of the recording playing (its position frames) with a
// marker at the playback time, following play, pause and seek; a click on the route
// seeks there. It also says where a snapshot's picture was taken.
//
// GUI thread, but OnPosition, which runs on the device library's receiver thread
// of each unit's position reports and only posts what it read to the GUI thread;
// the report starter, a pool of the panel's own that starts and stops the reports
// (the unit's answer may take the library's whole time-out) and posts the outcome
// back; and the route reader, a thread of the panel's own that reads one
// recording's route (the whole file) and posts it back. Whatever they post is
// dropped once the panel has gone. The starter is waited for and every report
// handle stopped, and the reader joined, before the panel goes.

#include <QBasicTimer>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extra/recording_route.h"
#include "vanlink/vanlink.h"

class MainWindow;
class MapHost;
class CSettings;
class WebView;

// A unit of the live view as the map keeps it.
struct MapUnit {
  QString id;
  QString address;
  QString url;
  int channels = 0;
  std::optional<RoutePoint> position;  // its latest report (offsetMs unused)
  qint64 positionAtMs = 0;              // when that report came (this computer's clock, ms since 1970)
};

class MapPanel : public QObject {
  Q_OBJECT

 public:
  // The id a click on the route sends, followed by the point's offset in ms.
  static constexpr char kRouteClickPrefix[] = "route@";
  static constexpr int kTickMs = 250;  // how often the playback marker follows the play time

  // The map's place is made as a child of main and handed to it; the view is made
  // when the place is first shown. main and settings outlive the panel.
  MapPanel(MainWindow& main, CSettings& settings);
  ~MapPanel() override;

  // The page of the share folder, with the settings' tile server.
  void LoadPage();
  // A page of the map's kind at url, in the view once it is made; a local file that
  // is not there counts as a page that cannot start (said on the standard error),
  // view or not.
  void LoadPage(const QUrl& url);
  // The page's address for a tile server (empty or invalid: none).
  static QUrl PageUrl(const std::string& tileServer);

  // Makes a unit the live view chose (again) the current one and starts its position
  // reports on the starter (Reporting once the unit agreed); an empty id: no unit is
  // current.
  void TrackUnit(const QString& id, const QString& address, const QString& url, int channels);
  // Every report stopped, the starter's work waited for (the main window shuts down).
  void StopReports();
  // What the map knows of the units, by ID.
  const std::map<QString, MapUnit>& Units() const { return m_units; }
  const QString& CurrentUnit() const { return m_currentUnit; }
  // The unit's position reports run (they end when its connection breaks; choosing
  // the unit again starts them anew).
  bool Reporting(const QString& id) const;
  // The unit was asked for its reports and has not answered yet.
  bool ReportsStarting(const QString& id) const;

  // Brings the map up to date with the view mode and playback (the timer's work).
  void OnTick();
  // The page reported that it is ready: everything it should show is sent again.
  void SyncPage();
  // A marker's or the route's click (the id the page sent).
  void OnMarkerClick(const QString& id);
  // The route shown, of the file RoutePath().
  const std::vector<RoutePoint>& Route() const { return m_route; }
  const QString& RoutePath() const { return m_routePath; }
  // The playback marker's place, when it is shown.
  const std::optional<RoutePoint>& PlaybackPosition() const { return m_playback; }

  // Where the picture of engine channel `channel` shown in a grid window was taken:
  // the position at its play time in local files, the current unit's latest in live
  // view; none otherwise.
  std::optional<RoutePoint> PositionOfChannel(int channel);

  // The map's place in the main window, and the view in it (null until the map was
  // first shown).
  MapHost& Host() const { return *m_host; }
  WebView* View() const;

 signals:
  // A unit's marker was clicked: the live view is to take that unit.
  void unitClicked(const MapUnit& unit);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  struct Report;
  static void OnPosition(VANLINK_HANDLE handle, const char* unit, const char* sentences, int32_t status, void* user);
  void OnUnitPosition(const QString& id, double latitude, double longitude);
  // The starter started `report` (started) or the unit refused or did not answer.
  void OnReportStarted(const std::shared_ptr<Report>& report, bool started);
  // The reports of `report` (still the unit's, or already replaced) ended.
  void OnReportsEnded(const std::shared_ptr<Report>& report);
  // The report's handle stopped on the starter; the report is dropped from the map.
  void StopOnStarter(std::shared_ptr<Report> report);
  // The place was shown for the first time: the view is made and its page loaded,
  // or, where the web engine cannot run, the map reported as failed.
  void MakeView();
  void RunScript(const QString& call);
  void ShowUnit(const MapUnit& unit);
  // The engine channel whose recording the map follows in local files, -1 none; its
  // file's path.
  int PlayingChannel() const;
  QString PathOfChannel(int channel) const;
  // The route of the recording at path is wanted: read on the reader thread unless
  // it is the one held (or being read).
  void WantRoute(const QString& path);
  void StartRouteReader(const QString& path);
  // The reader thread read the route of path.
  void OnRouteRead(const QString& path, std::vector<RoutePoint> route);

  MainWindow& m_main;
  CSettings& m_settings;
  MapHost* m_host;  // a child of main
  QBasicTimer m_timer;
  std::map<QString, MapUnit> m_units;
  std::map<QString, std::shared_ptr<Report>> m_reports;  // the report of each tracked unit
  QThreadPool m_starter;  // starts and stops reports; waited for in StopReports
  QString m_currentUnit;
  bool m_unitsShown = false;  // the page shows the units (live view)
  QString m_routePath;        // the file whose route m_route is
  std::vector<RoutePoint> m_route;
  QString m_routeWanted;        // the file of the recording followed now
  std::thread m_routeReader;    // reads one route at a time; joined when done
  bool m_routeReading = false;  // the reader runs
  bool m_routeShown = false;    // the page shows m_route
  std::optional<RoutePoint> m_playback;
};

// The panel made for main (after its OnInitDialog), its place beside the grid, wired to the main window's messages, its settings and shut-down.
MapPanel* InstallMapPanel(MainWindow& main, CSettings& settings);
