#pragma once

// CGpsRoute: a route a recorder drives along, for the tools that make recordings and
// for the unit simulator: the track points of a GPX file (lat, lon and time), or a
// built-in loop. It gives the position at any moment after the route's start; a route
// shorter than the recording starts again from its first point.

#include <cstdint>
#include <string>
#include <vector>

#include "nmea/nmea.h"

class CGpsRoute {
 public:
  // The name that stands for the built-in loop instead of a GPX file.
  static constexpr const char* kLoop = "loop";

  // source: kLoop, or the path of a GPX file whose trkpt elements (in document order)
  // are the route; their times, when every point has one, say how long each leg takes
  // (they must not go backwards), else the points are a second apart. False with an
  // English reason in error (a file that is no GPX, a point out of range, no point).
  bool Load(const std::string& source, std::string& error);

  // The position msFromStart after the route's start, interpolated between its points,
  // with speed and course over the following second; valid, stamped utcMs.
  NmeaFix FixAt(int64_t msFromStart, int64_t utcMs) const;
  // The time from the first point to the last (0 for a route of one point).
  int64_t DurationMs() const;
  size_t PointCount() const { return m_points.size(); }

 private:
  struct Point {
    int64_t ms;  // after the first point
    double latitude, longitude;
  };
  void Locate(int64_t ms, double& latitude, double& longitude) const;
  void MakeLoop();
  bool LoadGpx(const std::string& path, std::string& error);

  std::vector<Point> m_points;
};

// Seconds since 1970 of a date and time taken as UTC, or as local time when local is
// set (a recording's start); false when the fields are no real date and time.
bool CivilSeconds(int year, int month, int day, int hour, int minute, int second, bool local, int64_t& seconds);

// Milliseconds since 1970 (UTC) of an ISO 8601 time as GPX writes it
// ("2024-05-01T08:30:00Z", fractions of a second and "+hh:mm" offsets allowed);
// false for anything else.
bool ParseIsoTime(const std::string& text, int64_t& utcMs);
