#include "gps_route.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/date_time.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371000;
// A knot is 1852 m an hour, so 1 m/s is about 1.944 knots.
constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852;

// The built-in loop: a circle of 600 m round a point in Hefei, driven in 5 minutes.
constexpr double kLoopLatitude = 31.8206, kLoopLongitude = 117.2272, kLoopRadiusM = 600;
constexpr int kLoopSeconds = 300;

// Refuses huge files before libxml2 reads them; a day of points a second is far less.
constexpr long kMaxGpxBytes = 64L << 20;

// Accepts a null text, which is what a missing attribute gives, and returns false for it. White
// space after the number is allowed, but nothing else. The finite test is there because strtod
// also reads "nan" and "inf". value may be changed even when the result is false.
bool ParseCoordinate(const xmlChar* text, double limit, double& value) {
  if (!text) return false;
  const char* begin = reinterpret_cast<const char*>(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtod(begin, &end);
  if (errno || end == begin) return false;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  return *end == 0 && std::isfinite(value) && std::fabs(value) <= limit;
}

// One deleter for the libxml2 objects used here; the overload picks the matching free function
// from the pointer type, so early returns release everything.
struct XmlFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
  void operator()(xmlChar* text) const { xmlFree(text); }
};
template <typename T>
using XmlPtr = std::unique_ptr<T, XmlFree>;

// The text of the first child element named name (any namespace), null when none.
XmlPtr<xmlChar> ChildText(xmlNode* node, const char* name) {
  // Text and comment nodes between the elements are passed over. xmlNodeGetContent allocates the
  // string, and the returned pointer owns it.
  for (xmlNode* child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name)))
      return XmlPtr<xmlChar>(xmlNodeGetContent(child));
  return nullptr;
}

}  // namespace

bool ParseIsoTime(const std::string& text, int64_t& utcMs) {
  int year, month, day, hour, minute, second, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) !=
          6 ||
      used != 19)
    return false;
  size_t at = 19;
  int64_t fractionMs = 0;
  if (at < text.size() && text[at] == '.') {
    int digits = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
      if (digits < 3) fractionMs = fractionMs * 10 + (text[at] - '0');
    if (digits == 0) return false;
    for (; digits < 3; ++digits) fractionMs *= 10;
  }
  int offsetMinutes = 0;
  const std::string zone = text.substr(at);
  if (zone != "Z") {
    int zoneHour, zoneMinute;
    used = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
        std::sscanf(zone.c_str() + 1, "%2d:%2d%n", &zoneHour, &zoneMinute, &used) != 2 || used != 5 || zoneHour > 14 ||
        zoneMinute > 59)
      return false;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (zoneHour * 60 + zoneMinute);
  }
  const std::optional<int64_t> seconds =
      lumo::UnixFromCivil({year, month, day, hour, minute, second}, offsetMinutes * 60);
  if (!seconds) return false;
  utcMs = *seconds * 1000 + fractionMs;
  return true;
}

bool CGpsRoute::Load(const std::string& source, std::string& error) {
  m_points.clear();
  if (source == kLoop) {
    MakeLoop();
    return true;
  }
  return LoadGpx(source, error);
}

void CGpsRoute::MakeLoop() {
  const double degreesPerMetre = 180 / (kPi * kEarthRadiusM);
  for (int second = 0; second <= kLoopSeconds; ++second) {
    const double angle = 2 * kPi * second / kLoopSeconds;
    const double north = kLoopRadiusM * std::cos(angle), east = kLoopRadiusM * std::sin(angle);
    m_points.push_back(Point{second * int64_t{1000}, kLoopLatitude + north * degreesPerMetre,
                             kLoopLongitude + east * degreesPerMetre / std::cos(kLoopLatitude * kPi / 180)});
    m_points.back().startsSegment = second == 0;
  }
}

bool CGpsRoute::LoadGpx(const std::string& path, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  const bool sized = std::fseek(file, 0, SEEK_END) == 0;
  const long size = sized ? std::ftell(file) : -1;
  std::fclose(file);
  if (size < 0 || size > kMaxGpxBytes) {
    error = path + " is not a GPX file of at most 64 MiB";
    return false;
  }
  // No network, no entities expanded, no DTD loaded: the file is data, nothing more.
  XmlPtr<xmlDoc> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || !xmlStrEqual(root->name, reinterpret_cast<const xmlChar*>("gpx"))) {
    error = path + " is not a GPX file";
    return false;
  }
  XmlPtr<xmlXPathContext> context(xmlXPathNewContext(doc.get()));
  // Track points, else route points, else waypoints: what other tools write.
  XmlPtr<xmlXPathObject> found;
  const xmlNodeSet* nodes = nullptr;
  for (const char* kind : {"trkpt", "rtept", "wpt"}) {
    const std::string expression = std::string("//*[local-name()='") + kind + "']";
    found.reset(context ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get())
                        : nullptr);
    nodes = found ? found->nodesetval : nullptr;
    if (nodes && nodes->nodeNr > 0) break;
  }
  if (!nodes || nodes->nodeNr == 0) {
    error = path + " holds no track point (trkpt), route point (rtept) or waypoint (wpt)";
    return false;
  }
  bool allTimed = true;
  std::vector<int64_t> times;
  for (int i = 0; i < nodes->nodeNr; ++i) {
    xmlNode* node = nodes->nodeTab[i];
    const std::string where = path + ": track point " + std::to_string(i + 1);
    XmlPtr<xmlChar> lat(xmlGetProp(node, reinterpret_cast<const xmlChar*>("lat")));
    XmlPtr<xmlChar> lon(xmlGetProp(node, reinterpret_cast<const xmlChar*>("lon")));
    Point point{0, 0, 0};
    if (!ParseCoordinate(lat.get(), 90, point.latitude) || !ParseCoordinate(lon.get(), 180, point.longitude)) {
      error = where + " has no latitude -90..90 and longitude -180..180";
      return false;
    }
    // A new segment (trkseg, rte) begins where the parent element changes; waypoints
    // (children of gpx itself) are driven one after the other.
    point.startsSegment = i == 0 || (node->parent != nodes->nodeTab[i - 1]->parent &&
                                     !xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>("wpt")));
    if (const XmlPtr<xmlChar> ele = ChildText(node, "ele")) {
      if (!ParseCoordinate(ele.get(), 100000, point.elevation)) {
        error = where + " has an elevation (ele) that is no number of metres";
        return false;
      }
      point.hasElevation = true;
    }
    m_points.push_back(point);
    const XmlPtr<xmlChar> time = ChildText(node, "time");
    int64_t ms = 0;
    if (!time) {
      allTimed = false;
    } else if (!ParseIsoTime(reinterpret_cast<const char*>(time.get()), ms)) {
      error = where + " has a time that is not ISO 8601";
      return false;
    } else {
      if (!times.empty() && ms < times.back()) {
        error = where + " is earlier than the point before it";
        return false;
      }
      times.push_back(ms);
    }
  }
  for (size_t i = 0; i < m_points.size(); ++i)
    m_points[i].ms = allTimed ? times[i] - times[0] : static_cast<int64_t>(i) * 1000;
  return true;
}

int64_t CGpsRoute::DurationMs() const { return m_points.empty() ? 0 : m_points.back().ms; }

bool CGpsRoute::Drives(size_t i) const {
  return i + 1 < m_points.size() && !m_points[i + 1].startsSegment && m_points[i + 1].ms > m_points[i].ms;
}

size_t CGpsRoute::LegAt(int64_t ms, double& along) const {
  along = 0;
  const int64_t duration = DurationMs();
  if (duration > 0) ms = ((ms % duration) + duration) % duration;  // the route again from its first point
  // The last point at or before ms.
  const auto after = std::upper_bound(m_points.begin(), m_points.end(), ms,
                                      [](int64_t value, const Point& point) { return value < point.ms; });
  const size_t i = after == m_points.begin() ? 0 : static_cast<size_t>(after - m_points.begin()) - 1;
  // Between segments the vehicle waits where the last one ended.
  if (Drives(i))
    along = static_cast<double>(ms - m_points[i].ms) / static_cast<double>(m_points[i + 1].ms - m_points[i].ms);
  return i;
}

NmeaFix CGpsRoute::FixAt(int64_t msFromStart, int64_t utcMs) const {
  NmeaFix fix;
  fix.type = NmeaSentenceType::Rmc;
  fix.valid = !m_points.empty();
  fix.speedKnots = 0;
  fix.courseDeg = 0;
  if (fix.valid) {
    double t = 0;
    const size_t i = LegAt(msFromStart, t);
    const Point& a = m_points[i];
    const Point& b = Drives(i) ? m_points[i + 1] : a;
    fix.latitude = a.latitude + (b.latitude - a.latitude) * t;
    fix.longitude = a.longitude + (b.longitude - a.longitude) * t;
    if (a.hasElevation) fix.altitudeM = b.hasElevation ? a.elevation + (b.elevation - a.elevation) * t : a.elevation;
    if (&b != &a) {
      // Over a leg of a GPS track the earth is flat enough.
      const double north = (b.latitude - a.latitude) * kPi / 180 * kEarthRadiusM;
      const double east = (b.longitude - a.longitude) * kPi / 180 * kEarthRadiusM * std::cos(a.latitude * kPi / 180);
      const double metres = std::hypot(north, east);
      fix.speedKnots = metres / (static_cast<double>(b.ms - a.ms) / 1000) * kKnotsPerMetrePerSecond;
      double course = std::atan2(east, north) * 180 / kPi;
      if (course < 0) course += 360;
      fix.courseDeg = metres > 0 ? course : 0;
    }
  }
  fix.utcMs = utcMs;
  fix.timeOfDayMs = ((utcMs % 86400000) + 86400000) % 86400000;
  fix.quality = 1;
  fix.satellites = 8;
  return fix;
}
