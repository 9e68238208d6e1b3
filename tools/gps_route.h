#pragma once

// CGpsRoute: a route a recorder drives along, for the tools that make recordings and
// for the unit simulator: the points of a GPX file as other GPS tools write it (its
// track points, else its route points, else its waypoints; lat, lon, ele and time;
// names, metadata and extensions passed over), or a built-in loop. It gives the
// position at any moment after the route's start. Between the segments of a track (or
// the routes of a file) the vehicle waits at the end of one until the next begins, and
// a route shorter than the recording starts again from its first point: the speed is
// always that of the leg being driven, never a jump.

#include <cstdint>
#include <string>
#include <vector>

#include "nmea/nmea.h"

class CGpsRoute {
 public:
  // The name that stands for the built-in loop instead of a GPX file.
  static constexpr const char* kLoop = "loop";

  // source: kLoop, or the path of a GPX file whose trkpt elements (in document order,
  // each trkseg a segment) are the route; without any, its rtept elements (each rte a
  // segment), else its wpt elements. Their times, when every point has one, say how
  // long each leg takes (they must not go backwards), else the points are a second
  // apart. False with an English reason in error (a file that is no GPX, a point out of
  // range, no point).
  bool Load(const std::string& source, std::string& error);

  // The position msFromStart after the route's start, interpolated between its points,
  // with the speed and course of that leg (0 while the vehicle waits) and the altitude
  // when the points give one; valid, stamped utcMs.
  NmeaFix FixAt(int64_t msFromStart, int64_t utcMs) const;
  // The time from the first point to the last (0 for a route of one point).
  int64_t DurationMs() const;
  size_t PointCount() const { return m_points.size(); }

 private:
  struct Point {
    int64_t ms;  // after the first point
    double latitude, longitude;
    bool startsSegment = false;  // the vehicle does not drive here from the point before
    bool hasElevation = false;
    double elevation = 0;  // metres (GPX ele)
  };
  // The leg driven at ms (from the route's start, after its repeats): the point at or
  // before it, and how far along the leg to the next (0 while waiting).
  size_t LegAt(int64_t ms, double& along) const;
  // Whether the vehicle drives from point i to the next.
  bool Drives(size_t i) const;
  void MakeLoop();
  bool LoadGpx(const std::string& path, std::string& error);

  std::vector<Point> m_points;
};

// Milliseconds since 1970 (UTC) of an ISO 8601 time as GPX writes it
// ("2024-05-01T08:30:00Z", fractions of a second and "+hh:mm" offsets allowed);
// false for anything else.
bool ParseIsoTime(const std::string& text, int64_t& utcMs);
