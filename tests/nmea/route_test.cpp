// Routes: GPX tracks and the built-in loop of the tools, recordings made with them
// read back as the player's route, and the position at a playback time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "avfile_fixtures.h"
#include "extra/recording_route.h"
#include "gps_route.h"

using namespace avtest;

namespace {

// In degrees: 0.0001 minute / 60 = 1/600000, about 1.7e-6. Neighbouring track points differ by
// 0.0001 degree of latitude, 60 times as much, so a position off by one point still fails within
// this tolerance.
constexpr double kNmeaStep = 1.0 / 600000;  // what a ten-thousandth of a minute can tell

// A track point a second heading north-east from 31.80 N 117.20 E, second i of a GPX file.
double LatitudeAt(int i) { return 31.8 + i * 0.0001; }
// Together the two steps come to about 35 knots on a course between north and east, which is what
// the speed and course bounds in the tests rest on.
double LongitudeAt(int i) { return 117.2 + i * 0.00015; }

// Point i is stamped i seconds after 08:00:00 UTC, or has no time at all. The two variants get
// different names, so both can live in one folder. Six decimals hold the coordinate steps exactly,
// which lets tests compare with LatitudeAt and LongitudeAt to 1e-9.
std::string WriteGpx(const TempFolder& folder, int points, bool timed = true) {
  const std::string path = folder.Path(timed ? "route.gpx" : "untimed.gpx");
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
         "<trk><trkseg>\n";
  for (int i = 0; i < points; ++i) {
    char line[200];
    std::snprintf(line, sizeof line, "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>10</ele>", LatitudeAt(i), LongitudeAt(i));
    out << line;
    if (timed) {
      // The carry into minutes matters: point 60 is 08:01:00. Only minutes are carried, so a timed
      // file must stay within 3600 points.
      std::snprintf(line, sizeof line, "<time>2024-05-01T08:%02d:%02dZ</time>", i / 60, i % 60);
      out << line;
    }
    out << "</trkpt>\n";
  }
  out << "</trkseg></trk></gpx>\n";
  return path;
}

std::string WriteText(const TempFolder& folder, const std::string& name, const std::string& text) {
  const std::string path = folder.Path(name);
  // The temporary stream is destroyed at the end of this statement, so the text is on file before
  // the path is handed out. An existing file of that name is replaced.
  std::ofstream(path) << text;
  return path;
}

// Makes a 20 s recording from the elementary stream and returns what the tool printed, without its
// line ends; the callers use that text as the recording's path.
std::string AsfMake(const TempFolder& folder, const std::string& es, const std::vector<std::string>& extra) {
  std::vector<std::string> command = {ASF_MAKE_TOOL, "--es", es, "--out", folder.Path("asf"), "--seconds", "20"};
  command.insert(command.end(), extra.begin(), extra.end());
  std::string output;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string. After a failure the caller goes on with whatever was printed.
  EXPECT_EQ(RunProgram(command, &output), 0) << output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

}  // namespace

TEST(GpsRoute, ReadsTheTrackPointsOfAGpxFile) {
  TempFolder folder;
  for (const bool timed : {true, false}) {
    CGpsRoute route;
    std::string error;
    ASSERT_TRUE(route.Load(WriteGpx(folder, 61, timed), error)) << error;
    EXPECT_EQ(route.PointCount(), 61u);
    // 61 points enclose 60 intervals of 1000 ms. The duration is also the lap length: 61000 ms
    // below wraps to 1000 ms, which is point 1.
    EXPECT_EQ(route.DurationMs(), 60000);  // untimed points are a second apart
    // The expected position follows from the first argument alone: 30500 ms lies halfway between
    // points 30 and 31, hence the averages below.
    const NmeaFix fix = route.FixAt(30500, 1714552230500);
    EXPECT_TRUE(fix.valid);
    EXPECT_NEAR(fix.latitude, (LatitudeAt(30) + LatitudeAt(31)) / 2, 1e-9);
    EXPECT_NEAR(fix.longitude, (LongitudeAt(30) + LongitudeAt(31)) / 2, 1e-9);
    EXPECT_GT(*fix.courseDeg, 0);
    EXPECT_LT(*fix.courseDeg, 90);
    EXPECT_GT(*fix.speedKnots, 20);  // about 19 m/s
    EXPECT_LT(*fix.speedKnots, 45);
    // After its end the route starts again.
    EXPECT_NEAR(route.FixAt(61000, 0).latitude, LatitudeAt(1), 1e-9);
  }
}

TEST(GpsRoute, RefusesFilesThatAreNoUsableTrack) {
  TempFolder folder;
  const std::string head = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
  const std::string tail = "</trkseg></trk></gpx>";
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Each reason is a fragment looked for in the message, and track points are counted from 1
  // there. 31 April has the right shape but is no date, so the calendar is checked as well as the
  // format.
  const Case cases[] = {
      {"not xml", "lat,lon\n1,2\n", "is not a GPX file"},
      {"other root", "<kml><trkpt lat=\"1\" lon=\"2\"/></kml>", "is not a GPX file"},
      {"no points", head + tail, "holds no track point"},
      {"latitude 91", head + "<trkpt lat=\"91\" lon=\"2\"/>" + tail, "track point 1 has no latitude"},
      {"longitude missing", head + "<trkpt lat=\"1\"/>" + tail, "track point 1 has no latitude"},
      {"latitude text", head + "<trkpt lat=\"1x\" lon=\"2\"/>" + tail, "has no latitude"},
      {"latitude nan", head + "<trkpt lat=\"nan\" lon=\"2\"/>" + tail, "has no latitude"},
      {"bad time", head + "<trkpt lat=\"1\" lon=\"2\"><time>yesterday</time></trkpt>" + tail, "not ISO 8601"},
      {"time 31 April", head + "<trkpt lat=\"1\" lon=\"2\"><time>2024-04-31T00:00:00Z</time></trkpt>" + tail,
       "not ISO 8601"},
      {"time backwards",
       head + "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-01T08:00:01Z</time></trkpt>" +
           "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-01T08:00:00Z</time></trkpt>" + tail,
       "track point 2 is earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGpsRoute route;
    std::string error;
    EXPECT_FALSE(route.Load(WriteText(folder, "bad.gpx", c.text), error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // A file that cannot be opened must be told apart from one whose content is refused.
  CGpsRoute route;
  std::string error;
  EXPECT_FALSE(route.Load(folder.Path("missing.gpx"), error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// GPX files as other GPS tools write them: names, metadata and extensions passed over,
// segments and repeats joined without a jump in speed, elevation into the altitude,
// routes and waypoints read as tracks.
TEST(GpsRoute, GpxOfOtherToolsDrivesWithoutJumps) {
  TempFolder folder;
  // Place and time are separate arguments so that a segment can start at a far point without a
  // matching wait in seconds. The elevation is 10 + i, so an altitude also tells which point it
  // came from.
  auto point = [](int i, int second, const char* tag = "trkpt") {
    char line[300];
    std::snprintf(line, sizeof line,
                  "<%s lat=\"%.6f\" lon=\"%.6f\"><ele>%d</ele><time>2024-05-01T08:%02d:%02dZ</time>"
                  "<name>P%d</name><extensions><speed>3</speed></extensions></%s>\n",
                  tag, LatitudeAt(i), LongitudeAt(i), 10 + i, second / 60, second % 60, i, tag);
    return std::string(line);
  };
  // The metadata time is an hour before the first point. Taken for the start of the track, it
  // would add 3600000 ms to the durations expected below.
  const std::string head =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"tool\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
      "<metadata><name>Trip</name><time>2024-05-01T07:00:00Z</time></metadata>";
  std::string named = head + "<trk><name>Morning</name><type>driving</type><trkseg>";
  for (int i = 0; i <= 20; ++i) named += point(i, i);
  named += "</trkseg></trk></gpx>";
  // Two segments 30 s and 2 km apart: the vehicle waits, then goes on from the second.
  std::string segments = head + "<trk><name>Two</name><trkseg>";
  for (int i = 0; i <= 10; ++i) segments += point(i, i);
  segments += "</trkseg><trkseg>";
  // Points 100 to 110 are stamped 40 to 50 s, while the first segment ends with point 10 at 10 s.
  // Interpolating over the gap would cover 90 steps in 30 s, three times the normal speed and well
  // past the 45 knot bound.
  for (int i = 100; i <= 110; ++i) segments += point(i, i - 60);
  segments += "</trkseg></trk></gpx>";
  std::string route = head + "<rte><name>Plan</name>";
  for (int i = 0; i <= 20; ++i) route += point(i, i, "rtept");
  route += "</rte></gpx>";
  std::string waypoints = head;
  for (int i = 0; i <= 20; ++i) waypoints += point(i, i, "wpt");
  waypoints += "</gpx>";

  const struct {
    const char* name;
    std::string text;
    int64_t durationMs;
  } cases[] = {{"named track", named, 20000},
               {"two segments", segments, 50000},
               {"route", route, 20000},
               {"waypoints", waypoints, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGpsRoute gps;
    std::string error;
    ASSERT_TRUE(gps.Load(WriteText(folder, "tool.gpx", c.text), error)) << error;
    EXPECT_EQ(gps.DurationMs(), c.durationMs);
    // It moves from its first second on, at the track's own speed, through its repeats.
    EXPECT_NEAR(gps.FixAt(1000, 0).latitude, LatitudeAt(1), 1e-9);
    // Three laps in quarter-second steps pass the return from the last point to the first twice;
    // that jump in position must not show up as speed.
    for (int64_t ms = 0; ms < 3 * c.durationMs; ms += 250) {
      const NmeaFix fix = gps.FixAt(ms, 0);
      EXPECT_LT(*fix.speedKnots, 45) << ms;
      ASSERT_TRUE(fix.altitudeM.has_value());
    }
    EXPECT_NEAR(*gps.FixAt(500, 0).altitudeM, 10.5, 1e-9) << "the elevation, interpolated";
    // At 2000 ms the vehicle is at point 2, whose elevation is 10 + 2 = 12 m, written with one
    // decimal and its unit.
    EXPECT_NE(FormatNmeaPosition(gps.FixAt(2000, 0)).find(",12.0,M,"), std::string::npos)
        << FormatNmeaPosition(gps.FixAt(2000, 0));
  }
  // Between the segments the vehicle waits at the first one's end.
  CGpsRoute gps;
  std::string error;
  ASSERT_TRUE(gps.Load(WriteText(folder, "tool.gpx", segments), error));
  // 25 s falls inside the gap from 10 s to 40 s. At 41 s the vehicle is one second into the second
  // segment, at point 101.
  const NmeaFix waiting = gps.FixAt(25000, 0);
  EXPECT_NEAR(waiting.latitude, LatitudeAt(10), 1e-9);
  EXPECT_EQ(*waiting.speedKnots, 0);
  EXPECT_NEAR(gps.FixAt(41000, 0).latitude, LatitudeAt(101), 1e-9);
}

TEST(GpsRoute, IsoTimesWithFractionsAndOffsets) {
  int64_t ms = 0;
  ASSERT_TRUE(ParseIsoTime("2024-05-01T08:30:00Z", ms));
  EXPECT_EQ(ms, 1714552200000);
  // The offset is taken off to reach UTC: 10:30 at +02:00 is 08:30, the same instant as above, and
  // the fraction .25 adds 250 ms.
  ASSERT_TRUE(ParseIsoTime("2024-05-01T10:30:00.25+02:00", ms));
  EXPECT_EQ(ms, 1714552200250);
  // In turn: a space for the T, no zone, month 13, a point without digits, a one-digit offset
  // hour, and text after the end.
  for (const char* bad : {"2024-05-01 08:30:00Z", "2024-05-01T08:30:00", "2024-13-01T08:30:00Z",
                          "2024-05-01T08:30:00.Z", "2024-05-01T08:30:00+2:00", "2024-05-01T08:30:00Zjunk"})
    EXPECT_FALSE(ParseIsoTime(bad, ms)) << bad;
}

TEST(GpsRoute, TheBuiltInLoopComesBackToItsStart) {
  CGpsRoute route;
  std::string error;
  ASSERT_TRUE(route.Load(CGpsRoute::kLoop, error));
  // Equal start and end would also hold for a route that never moves, so the position at half the
  // duration has to differ.
  const NmeaFix start = route.FixAt(0, 0), half = route.FixAt(route.DurationMs() / 2, 0),
                again = route.FixAt(route.DurationMs(), 0);
  EXPECT_NEAR(start.latitude, again.latitude, 1e-9);
  EXPECT_NEAR(start.longitude, again.longitude, 1e-9);
  EXPECT_GT(std::fabs(start.latitude - half.latitude), 0.005);  // the far side, over a kilometre away
}

TEST(PositionAt, InterpolatesAndHoldsOverGaps) {
  // The last two points straddle the 180th meridian. Their plain difference is -359 degrees, but
  // the short way is +1: at 21750 ms, 179.5 + 0.75 = 180.25, which is given as -179.75.
  const std::vector<RoutePoint> route = {{0, 10, 20},     {1000, 11, 22},    {2000, 12, 24},
                                         {20000, 30, 40}, {21000, 0, 179.5}, {22000, 0, -179.5}};
  struct Case {
    int64_t offsetMs;
    bool found;
    double latitude, longitude;
  };
  const Case cases[] = {
      {-1, false, 0, 0},
      {0, true, 10, 20},
      {500, true, 10.5, 21},
      {1000, true, 11, 22},
      {1999, true, 11.999, 23.998},
      {5000, true, 12, 24},  // a gap of 18 s: held at the last point
      {20000, true, 30, 40},
      {21500, true, 0, 180},  // the short way over the 180th meridian
      {21750, true, 0, -179.75},
      {99000, true, 0, -179.5},  // after the end: the last point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetMs);
    // The -7 values are a marker: when no position is found, the offset must be left as it was.
    RoutePoint point{-7, -7, -7};
    ASSERT_EQ(PositionAt(route, c.offsetMs, point), c.found);
    if (!c.found) {
      EXPECT_EQ(point.offsetMs, -7);
      continue;
    }
    // The result carries the time asked for, even when its position is held from an earlier point.
    EXPECT_EQ(point.offsetMs, c.offsetMs);
    EXPECT_NEAR(point.latitude, c.latitude, 1e-9);
    // 180 and -180 are the same meridian, so either sign is accepted there.
    EXPECT_NEAR(std::fabs(point.longitude) == 180 ? 180 : point.longitude, c.longitude, 1e-9);
  }
  RoutePoint point;
  EXPECT_FALSE(PositionAt({}, 0, point));
}

// A picture's position: only from a fix at most 2 s older than the picture.
TEST(PositionAt, APicturesPositionComesFromAFreshFix) {
  const std::vector<RoutePoint> route = {{0, 31.0, 117.0}, {1000, 31.1, 117.1}, {9000, 31.9, 117.9}};
  // The age counts from the last fix at or before the picture: 3000 ms is exactly 2 s after the
  // fix at 1000 and passes, 3001 does not, and 8999 fails although the next fix is 1 ms away.
  // While fresh, the position is still interpolated: 31.1 + 0.8 * 2000 / 8000 = 31.3.
  const struct {
    int64_t offsetMs;
    bool found;
    double latitude;
  } cases[] = {{-1, false, 0}, {0, true, 31.0}, {500, true, 31.05}, {3000, true, 31.3}, {3001, false, 0},
               {8999, false, 0}, {9000, true, 31.9}, {11000, true, 31.9}, {11001, false, 0}};
  for (const auto& c : cases) {
    RoutePoint point;
    EXPECT_EQ(FreshPositionAt(route, c.offsetMs, point), c.found) << c.offsetMs;
    if (c.found) {
      EXPECT_NEAR(point.latitude, c.latitude, 1e-9) << c.offsetMs;
    }
  }
}

TEST(RecordingRoute, AContainerFileGivesAPointASecondOnThePlaybackTimeLine) {
  TempFolder folder;
  const std::string path = folder.Path("route.264");
  // The time stamps start far from 0, so offsets beginning at 0 show that they are counted from
  // the first frame. The track is longer than the streams, so the route must end with the
  // recording and not with the GPX file.
  MakeContainer(path, {"--first-pts", "1000000000", "--gps", WriteGpx(folder, 61), "0=" + FixtureStream(false, 40),
                       "1=" + FixtureStream(false, 40)});
  // Starts non-empty so that the check below proves a successful read clears it.
  std::string error = "untouched";
  const std::vector<RoutePoint> route = ReadRecordingRoute(path, &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(route.size(), 40u);  // 0..39 s: the last picture is at 39.96 s
  for (size_t i = 0; i < route.size(); ++i) {
    EXPECT_EQ(route[i].offsetMs, static_cast<int64_t>(i) * 1000);
    // The tolerance is wider than the 1e-9 used for routes straight from GPX, because these
    // positions were rounded when the recording was written.
    EXPECT_NEAR(route[i].latitude, LatitudeAt(static_cast<int>(i)), kNmeaStep);
    EXPECT_NEAR(route[i].longitude, LongitudeAt(static_cast<int>(i)), kNmeaStep);
  }
  // A seek to 30 s plays from the first frame's time stamp + 30 s: there the unit was at point 30.
  RoutePoint at30;
  ASSERT_TRUE(PositionAt(route, 30000, at30));
  EXPECT_NEAR(at30.latitude, LatitudeAt(30), kNmeaStep);
  EXPECT_NEAR(at30.longitude, LongitudeAt(30), kNmeaStep);
}

TEST(RecordingRoute, AnAsfRecordingGivesThePositionsOfItsBinaryStream) {
  TempFolder folder;
  const std::string es = FixtureStream(false, 10);
  const std::string path = AsfMake(folder, es, {"--gps", WriteGpx(folder, 61)});
  std::string error;
  const std::vector<RoutePoint> route = ReadRecordingRoute(path, &error);
  EXPECT_EQ(error, "");
  // One point for each of the 20 seconds AsfMake asks for, not for the 10 passed to FixtureStream.
  ASSERT_EQ(route.size(), 20u);
  for (size_t i = 0; i < route.size(); ++i) {
    EXPECT_EQ(route[i].offsetMs, static_cast<int64_t>(i) * 1000);
    EXPECT_NEAR(route[i].latitude, LatitudeAt(static_cast<int>(i)), kNmeaStep);
  }
  // A recording made without positions gives an empty route and no error.
  EXPECT_TRUE(ReadRecordingRoute(AsfMake(folder, es, {"--no-position", "--channel", "3"}), &error).empty());
  EXPECT_EQ(error, "");
}

TEST(RecordingRoute, FilesWithoutPositionsAndFilesThatAreNoRecordings) {
  TempFolder folder;
  const std::string plain = folder.Path("plain.264");
  MakeContainer(plain, {"0=" + FixtureStream(false, 2)});
  std::string error = "untouched";
  EXPECT_TRUE(ReadRecordingRoute(plain, &error).empty());
  EXPECT_EQ(error, "");
  // An empty route alone does not tell a recording without positions from a file that could not be
  // read; only the error text does. Both file extensions are tried with content that is no
  // recording.
  for (const std::string& path : {folder.Path("missing.264"), WriteText(folder, "text.264", "not a recording"),
                                  WriteText(folder, "text.asf", "not a recording either")}) {
    EXPECT_TRUE(ReadRecordingRoute(path, &error).empty()) << path;
    EXPECT_NE(error, "") << path;
  }
}
