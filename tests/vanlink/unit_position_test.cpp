// A unit's position reports through the library, from simulated units on loopback
// addresses of this test's own: once a second along the unit's route, until the stop;
// a unit without positions refuses; a lost connection ends the reports with one call.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>

#include "nmea/nmea.h"
#include "unit_sim_fixture.h"
#include "vanlink/vanlink.h"

using vltest::LibraryScope;
using vltest::SimulatedUnit;
using vltest::UniqueLoopback;

namespace {

// A straight track heading north-east: point i at 31.8 + i/10000 N, 117.2 + 1.5 i/10000 E.
std::string WriteTrack(const avtest::TempFolder& folder, int points) {
  const std::string path = folder.Path("track.gpx");
  std::ofstream out(path);
  out << "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
  // Point i is stamped 08:00:00 plus i seconds, so i = 3599, the last point of a 3600-point track,
  // gives 08:59:59.
  for (int i = 0; i < points; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "<trkpt lat=\"%.6f\" lon=\"%.6f\"><time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                  31.8 + i * 0.0001, 117.2 + i * 0.00015, 8 + i / 3600, i / 60 % 60, i % 60);
    out << line;
  }
  out << "</trkseg></trk></gpx>\n";
  // The stream closes as it leaves scope here, so the file is complete before the caller hands its
  // path to the simulator.
  return path;
}

// One call of the report callback, copied out of its C strings. hasText keeps a null text apart
// from an empty one, since both leave sentences empty.
struct Report {
  VANLINK_HANDLE handle;
  std::string unit;
  bool hasText;
  std::string sentences;
  int32_t status;
};

class Reports {
 public:
  static void Add(VANLINK_HANDLE handle, const char* unit, const char* sentences, int32_t status, void* user) {
    auto* self = static_cast<Reports*>(user);
    {
      std::lock_guard<std::mutex> guard(self->m_lock);
      self->m_reports.push_back(
          Report{handle, unit ? unit : "", sentences != nullptr, sentences ? sentences : "", status});
    }
    self->m_changed.notify_all();
  }
  bool WaitForCount(size_t count, int timeoutMs) {
    return WaitFor([&](const std::vector<Report>& reports) { return reports.size() >= count; }, timeoutMs);
  }
  template <class Pred>
  bool WaitFor(Pred pred, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_reports); });
  }
  std::vector<Report> All() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reports;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Report> m_reports;
};

// Once the unit at address has sent two more reports on a handle of their own (a
// second or more apart): time for a stopped handle's reports to have come, had they.
void WaitForTwoMoreReports(const std::string& address) {
  Reports later;
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "", "", 0, Reports::Add, &later, &handle), VANLINK_OK);
  EXPECT_TRUE(later.WaitForCount(2, 10000));
  EXPECT_EQ(VANLINK_StopPositionReport(handle), VANLINK_OK);
}

}  // namespace

TEST(UnitPositions, ReportsComeOnceASecondAlongTheRouteUntilTheStop) {
  LibraryScope library;
  avtest::TempFolder folder;
  const std::string address = UniqueLoopback(40);
  SimulatedUnit unit({"--listen", address, "--id", "GPS-1", "--gps", WriteTrack(folder, 3600)});
  ASSERT_TRUE(unit.Ready());
  Reports reports;
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "", "", 0, Reports::Add, &reports, &handle), VANLINK_OK);
  ASSERT_NE(handle, 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(reports.WaitForCount(4, 15000));
  const double elapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(VANLINK_StopPositionReport(handle), VANLINK_OK);
  EXPECT_EQ(VANLINK_StopPositionReport(handle), VANLINK_ERR_HANDLE);
  const size_t atStop = reports.All().size();
  EXPECT_GT(elapsedS, 2.5);  // the first at once, then one a second

  std::vector<NmeaFix> fixes;
  for (const Report& report : reports.All()) {
    EXPECT_EQ(report.handle, handle);
    EXPECT_EQ(report.unit, address);
    EXPECT_EQ(report.status, 0);
    NmeaFix fix;
    std::string why;
    ASSERT_TRUE(ParseNmeaText(report.sentences, fix, &why)) << report.sentences << why;
    EXPECT_TRUE(fix.valid);
    EXPECT_EQ(fix.quality, 1);
    // On the track, a point further along each second.
    EXPECT_NEAR(fix.longitude - 117.2, 1.5 * (fix.latitude - 31.8), 3.0 / 600000);
    if (!fixes.empty()) {
      EXPECT_NEAR(fix.latitude - fixes.back().latitude, 0.0001, 2.0 / 600000);
      EXPECT_GT(*fix.utcMs, *fixes.back().utcMs);
    }
    fixes.push_back(fix);
  }
  // After the stop nothing more comes.
  WaitForTwoMoreReports(address);
  EXPECT_EQ(reports.All().size(), atStop);
}

TEST(UnitPositions, AUnitWithoutPositionsRefusesAndBadArgumentsAreRefused) {
  Reports reports;
  // Starts non-zero, so that a failed start can be seen to clear it.
  VANLINK_HANDLE handle = 7;
  // Runs before the LibraryScope below exists, hence the answer that the library is not
  // initialized.
  EXPECT_EQ(VANLINK_StartPositionReport("127.0.0.1", 0, "", "", 0, Reports::Add, &reports, &handle),
            VANLINK_ERR_NOT_INITIALIZED);
  EXPECT_EQ(handle, 0);
  LibraryScope library;
  const std::string address = UniqueLoopback(41);
  SimulatedUnit unit({"--listen", address, "--gps", "none", "--user", "op", "--password", "pw"});
  ASSERT_TRUE(unit.Ready());
  EXPECT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "op", "pw", 0, Reports::Add, &reports, &handle),
            VANLINK_ERR_REFUSED);
  EXPECT_EQ(handle, 0);
  // The wrong password is reported ahead of the missing positions: the same unit answers a good
  // login with a refusal.
  EXPECT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "op", "wrong", 0, Reports::Add, &reports, &handle),
            VANLINK_ERR_USER);
  // A missing callback, address or handle pointer is an argument error, even though this unit
  // would refuse the request anyway.
  EXPECT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "op", "pw", 0, nullptr, &reports, &handle),
            VANLINK_ERR_ARGUMENT);
  EXPECT_EQ(VANLINK_StartPositionReport(nullptr, 0, "op", "pw", 0, Reports::Add, &reports, &handle),
            VANLINK_ERR_ARGUMENT);
  EXPECT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "op", "pw", 0, Reports::Add, &reports, nullptr),
            VANLINK_ERR_ARGUMENT);
  // A start that fails tells so by its return value alone, never through the callback.
  EXPECT_TRUE(reports.All().empty());
}

TEST(UnitPositions, ALostConnectionEndsTheReportsWithOneCall) {
  LibraryScope library;
  const std::string address = UniqueLoopback(42);
  SimulatedUnit unit({"--listen", address, "--drop-after", "2"});  // the built-in loop
  ASSERT_TRUE(unit.Ready());
  Reports reports;
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "", "", 0, Reports::Add, &reports, &handle), VANLINK_OK);
  EXPECT_TRUE(reports.WaitFor([](const std::vector<Report>& all) { return !all.empty() && all.back().status != 0; },
                              15000));
  std::vector<Report> all = reports.All();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.back().status, VANLINK_EVENT_DISCONNECTED);
  EXPECT_FALSE(all.back().hasText);
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    NmeaFix fix;
    EXPECT_TRUE(ParseNmeaText(all[i].sentences, fix, nullptr) && fix.valid) << all[i].sentences;
  }
  EXPECT_EQ(VANLINK_StopPositionReport(handle), VANLINK_OK);
  EXPECT_EQ(reports.All().size(), all.size());
}

TEST(UnitPositions, ADialledInUnitReportsByItsId) {
  LibraryScope library;
  ASSERT_EQ(VANLINK_StartLoginService(0, 0), VANLINK_OK);
  // The port is asked of the library after the service has started, so the test depends on no
  // fixed number.
  SimulatedUnit unit({"--dial", "127.0.0.1:" + std::to_string(VANLINK_GetLoginServicePort()), "--id", "VAN-9"});
  ASSERT_TRUE(unit.Ready());
  Reports reports;
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_StartPositionReport("VAN-9", 0, "", "", 0, Reports::Add, &reports, &handle), VANLINK_OK);
  ASSERT_TRUE(reports.WaitForCount(2, 10000));
  EXPECT_EQ(VANLINK_StopPositionReport(handle), VANLINK_OK);
  for (const Report& report : reports.All()) {
    // The report names the unit as the start call did, here by its ID and not by a network
    // address.
    EXPECT_EQ(report.unit, "VAN-9");
    NmeaFix fix;
    EXPECT_TRUE(ParseNmeaText(report.sentences, fix, nullptr) && fix.valid);
    // The built-in loop lies within a kilometre of its centre.
    EXPECT_NEAR(fix.latitude, 31.8206, 0.01);
    // 0.01 degree is about 1.1 km of latitude, and about 0.95 km of longitude this far north.
    EXPECT_NEAR(fix.longitude, 117.2272, 0.01);
  }
}

TEST(UnitPositions, ACallbackMayStopItsOwnReports) {
  LibraryScope library;
  const std::string address = UniqueLoopback(43);
  SimulatedUnit unit({"--listen", address});
  ASSERT_TRUE(unit.Ready());
  struct Stopper {
    std::mutex lock;
    std::condition_variable stopped;
    int calls = 0;
    std::optional<int32_t> stopResult;
    static void Report(VANLINK_HANDLE handle, const char*, const char*, int32_t, void* user) {
      auto* self = static_cast<Stopper*>(user);
      std::unique_lock<std::mutex> guard(self->lock);
      if (++self->calls != 2) return;
      guard.unlock();  // the stop waits for no callback but this one
      const int32_t result = VANLINK_StopPositionReport(handle);
      guard.lock();
      self->stopResult = result;
      self->stopped.notify_all();
    }
  } stopper;
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_StartPositionReport(address.c_str(), 0, "", "", 0, Stopper::Report, &stopper, &handle), VANLINK_OK);
  {
    std::unique_lock<std::mutex> lock(stopper.lock);
    ASSERT_TRUE(stopper.stopped.wait_for(lock, std::chrono::seconds(10), [&] { return stopper.stopResult.has_value(); }));
    EXPECT_EQ(*stopper.stopResult, VANLINK_OK);
  }
  WaitForTwoMoreReports(address);
  std::lock_guard<std::mutex> guard(stopper.lock);
  EXPECT_EQ(stopper.calls, 2);
  EXPECT_EQ(VANLINK_StopPositionReport(handle), VANLINK_ERR_HANDLE);
}
