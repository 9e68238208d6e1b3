#pragma once

// The route of a recording: where the unit was, second by second, read from the
// position frames of a container file (.264, .cv1) or the binary stream of an ASF
// recording, on the time line of the player's playback position of that file.
//
// No Qt here: the map view and the tests call it alike, from any thread (one call
// opens and reads the file on its own and holds nothing afterwards).

#include <cstdint>
#include <string>
#include <vector>

struct RoutePoint {
  // Milliseconds on the playback time line: for a container file from the file's first
  // frame (the engine's play time, GetPlayTime, counts from there, and a seek to s
  // seconds goes to that first frame's time stamp + s); for an ASF recording from its
  // first video frame, as the ASF source counts.
  int64_t offsetMs = 0;
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
};

// Every valid position of the recording, in order of offsetMs (positions without a fix
// are left out; ones that do not parse are skipped). Empty with *error empty: the file
// holds no positions. Empty with *error set (an English text): the file could not be
// read (a missing file, not a recording). ASF is told by the name ending ".asf" (any
// case); every other name is read as a container file.
std::vector<RoutePoint> ReadRecordingRoute(const std::string& path, std::string* error);

// Where the unit was at offsetMs: linearly interpolated between the two points around
// it when they are at most kRouteGapMs apart, else the latest point at or before it
// (a gap in the positions: the unit is shown where it was last known). After the last
// point: the last point. False (point untouched) when the route is empty or offsetMs
// lies before its first point. point.offsetMs is set to offsetMs.
constexpr int64_t kRouteGapMs = 10000;
bool PositionAt(const std::vector<RoutePoint>& route, int64_t offsetMs, RoutePoint& point);
// Where a picture at offsetMs was taken, for its EXIF: PositionAt, but only when the
// route has a point at most kFixMaxAgeMs before offsetMs (a unit that lost its fix
// keeps no position for its pictures).
constexpr int64_t kFixMaxAgeMs = 2000;
bool FreshPositionAt(const std::vector<RoutePoint>& route, int64_t offsetMs, RoutePoint& point);
