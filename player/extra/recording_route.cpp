/*
 * Reads the positions stored in a recording into a list sorted by time, and answers where the unit
 * was at a given moment. ReadRecordingRoute picks one of two readers by the file name; both turn
 * raw sentences into points through PointOf and set their times against an origin taken from the
 * file. The two lookups search by bisection, so they need a route in the order ReadRecordingRoute
 * leaves it. Nothing is kept between calls.
 */
#include "extra/recording_route.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "asf/asf.h"
#include "avfile/avfile.h"
#include "nmea/nmea.h"

namespace {

bool EndsWithAsf(const std::string& path) {
  // Without this check size() - 4 would wrap round for a shorter name and substr would throw.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".asf";
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A position's sentences as a point, when they hold a fix.
bool PointOf(const uint8_t* data, size_t length, int64_t offsetMs, RoutePoint& point) {
  // The point is written only once the text has parsed and holds a valid fix; on false it is
  // untouched.
  if (!data || length == 0) return false;
  NmeaFix fix;
  if (!ParseNmeaText(std::string_view(reinterpret_cast<const char*>(data), length), fix, nullptr) || !fix.valid)
    return false;
  point = RoutePoint{offsetMs, fix.latitude, fix.longitude};
  return true;
}

std::vector<RoutePoint> ReadContainerRoute(const std::string& path, std::string* error) {
  std::vector<RoutePoint> route;
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_POSITIONS;
  int handle = 0;
  int result = AVFILE_FEOpenFile(path.c_str(), 0, &param, 1, 0, &handle);
  if (result != AVFILE_OK) {
    SetError(error, path + ": " + AvFileResultText(result));
    return route;
  }
  AVFILE_FILEINFO info{};
  AVFILE_FEGetFileInfo(handle, &info);
  // The engine counts play time from the file's first picture or sound frame.
  bool haveOrigin = info.frameCount > 0;
  uint64_t origin = info.firstPts;
  AVFILE_FRAME frame{};
  while ((result = AVFILE_FEReadFrame(handle, &frame, nullptr)) == AVFILE_OK) {
    if (!haveOrigin) {  // a file of positions alone counts from its first one
      origin = frame.pts;
      haveOrigin = true;
    }
    // Both stamps are made signed before the subtraction, so a frame stamped before the origin
    // gets a negative offset instead of a huge one. Origin 5000000 and pts 7500000 give 2500 ms;
    // pts 4000000 gives -1000.
    const int64_t offsetMs = (static_cast<int64_t>(frame.pts) - static_cast<int64_t>(origin)) / 1000;
    RoutePoint point;
    if (frame.type == AVFILE_FRAME_POSITION && frame.length > 0 &&
        PointOf(frame.data, static_cast<size_t>(frame.length), offsetMs, point))
      route.push_back(point);
  }
  AVFILE_FECloseFile(handle);
  // The loop stops at any result but OK, and only the end mark means the file was read through.
  // After any other result the points so far are dropped, so an error never comes with a partial
  // route.
  if (result != AVFILE_END) {
    SetError(error, path + ": " + AvFileResultText(result));
    route.clear();
  }
  return route;
}

std::vector<RoutePoint> ReadAsfRoute(const std::string& path, std::string* error) {
  std::vector<RoutePoint> route;
  ASF_READER reader = nullptr;
  ASF_FILEINFO info{};
  if (ASF_CreateReader(&reader, path.c_str()) != ASF_OK || !reader || ASF_ReadFileInfo(reader, &info) != ASF_OK) {
    // The reader may exist although its file info could not be read, and then still has to be
    // released.
    if (reader) ASF_DestroyReader(reader);
    SetError(error, path + ": not an ASF recording that can be read");
    return route;
  }
  if (info.binaryStream == 0) {  // no position stream: an empty route
    ASF_DestroyReader(reader);
    return route;
  }
  // The ASF source counts from the first video frame; positions read before it wait for it.
  struct Pending {
    int64_t timeMs;
    RoutePoint point;
  };
  std::vector<Pending> pending;
  bool haveOrigin = false;
  int64_t origin = 0;
  ASF_FRAME frame{};
  int result;
  while ((result = ASF_ReadFrame(reader, &frame)) == ASF_OK) {
    if (!haveOrigin && frame.kind != ASF_KIND_OTHER) {
      origin = frame.timeMs;
      haveOrigin = true;
    }
    RoutePoint point;
    // The offset is 0 for now and is filled in after the loop, when the origin is known. The point
    // holds plain numbers, so the frame can be freed right after.
    if (frame.stream == info.binaryStream && frame.length > 0 &&
        PointOf(static_cast<const uint8_t*>(frame.data), static_cast<size_t>(frame.length), 0, point))
      pending.push_back(Pending{frame.timeMs, point});
    ASF_FreeFrame(&frame);
  }
  ASF_DestroyReader(reader);
  if (result != ASF_ERR_END) {
    SetError(error, path + ": the recording could not be read to its end");
    return route;
  }
  // With no frame to set the origin, time counts from the first position.
  if (!haveOrigin && !pending.empty()) origin = pending.front().timeMs;
  for (Pending& p : pending) {
    p.point.offsetMs = p.timeMs - origin;
    route.push_back(p.point);
  }
  return route;
}

}  // namespace

std::vector<RoutePoint> ReadRecordingRoute(const std::string& path, std::string* error) {
  if (error) error->clear();
  std::vector<RoutePoint> route = EndsWithAsf(path) ? ReadAsfRoute(path, error) : ReadContainerRoute(path, error);
  // Stable, so points with equal offsets keep their reading order; the lookups then use the one
  // read last.
  std::stable_sort(route.begin(), route.end(),
                   [](const RoutePoint& a, const RoutePoint& b) { return a.offsetMs < b.offsetMs; });
  return route;
}

bool FreshPositionAt(const std::vector<RoutePoint>& route, int64_t offsetMs, RoutePoint& point) {
  const auto after = std::upper_bound(route.begin(), route.end(), offsetMs,
                                      [](int64_t value, const RoutePoint& p) { return value < p.offsetMs; });
  // The age counts from the latest point at or before the moment, even if a later one is near.
  // With points at 1000 and 9000, 3000 is accepted but 3500 is refused, though PositionAt would
  // interpolate there.
  if (after == route.begin() || offsetMs - (after - 1)->offsetMs > kFixMaxAgeMs) return false;
  return PositionAt(route, offsetMs, point);
}

bool PositionAt(const std::vector<RoutePoint>& route, int64_t offsetMs, RoutePoint& point) {
  const auto after = std::upper_bound(route.begin(), route.end(), offsetMs,
                                      [](int64_t value, const RoutePoint& p) { return value < p.offsetMs; });
  if (after == route.begin()) return false;  // empty, or before the first point
  const RoutePoint& before = *(after - 1);
  point = before;
  point.offsetMs = offsetMs;
  // The end test comes first because after may not be dereferenced there. Points at 0 and 12000
  // lie too far apart, so 5000 gets the position of the first.
  if (after == route.end() || before.offsetMs == offsetMs || after->offsetMs - before.offsetMs > kRouteGapMs)
    return true;
  // The divisor is above zero, as after lies strictly later than offsetMs. Points at 1000 and 5000
  // give t = 0.25 for 2000.
  const double t =
      static_cast<double>(offsetMs - before.offsetMs) / static_cast<double>(after->offsetMs - before.offsetMs);
  point.latitude = before.latitude + (after->latitude - before.latitude) * t;
  // The short way round where the route crosses the 180th meridian.
  double east = after->longitude - before.longitude;
  // From 179 to -179 the plain difference is -358, corrected to 2; at t = 0.75 the sum is 180.5,
  // which is folded back to -179.5.
  if (east > 180) east -= 360;
  if (east < -180) east += 360;
  point.longitude = before.longitude + east * t;
  if (point.longitude > 180) point.longitude -= 360;
  if (point.longitude < -180) point.longitude += 360;
  return true;
}
