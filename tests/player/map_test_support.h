#pragma once

// What the map's tests share: a GPX track made at test time, the map page's own
// account of what it shows, and a reader of the GPS fields of a JPEG's EXIF segment.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>
#include <cstdint>
#include <optional>
#include <vector>

#include "extra/web_view.h"

// Track point i, a second after point i-1, heading north-east from 31.80 N 117.20 E.
inline double TrackLatitude(int i) { return 31.8 + i * 0.0001; }
inline double TrackLongitude(int i) { return 117.2 + i * 0.00015; }
// NMEA keeps ten-thousandths of a minute.
constexpr double kNmeaPrecision = 1.0 / 600000 + 1e-9;

// folder/route.gpx with `points` timed track points.
QString WriteGpxTrack(const QString& folder, int points);

// lumoMap.state() of the page: {"units": {id: [lat, lon]}, "routePoints": n,
// "playback": [lat, lon] or null}; empty when the page did not answer.
QJsonObject MapPageState(WebView& view);

struct GpsPosition {
  double latitude;
  double longitude;
};
// The position in the GPS IFD of the JPEG's EXIF segment, read back byte by byte.
std::optional<GpsPosition> ReadJpegGps(const std::vector<uint8_t>& jpeg);
