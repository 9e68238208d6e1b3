/*
 * Sends a unit's place on its route at a fixed pace from a thread of its own. StartPositionReports
 * creates the stream and its thread, and RunReports then loops until the stream's stop flag is set
 * or a send fails. The thread holds the server and connection by reference, so both must outlive
 * it.
 */
#include "positions.h"

#include <time.h>

#include <chrono>
#include <functional>

#include "gps_route.h"
#include "sim_connection.h"
#include "streams.h"
#include "unit_server.h"
#include "vanlink/wire.h"

namespace {

constexpr auto kReportInterval = std::chrono::seconds(1);

int64_t UtcNowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void RunReports(CUnitServer& server, CSimConnection& connection, SimStream& stream, uint32_t session,
                uint32_t request) {
  const CGpsRoute& route = server.Options().route;
  const std::string& id = server.Options().id;
  const auto begun = std::chrono::steady_clock::now();
  // Due times are counted from the start, so the time spent sending does not add up to a drift.
  for (auto due = begun;; due += kReportInterval) {
    {
      std::unique_lock<std::mutex> lock(stream.lock);
      // True means stop was set; a timeout returns false and lets the report go out. The first due
      // time has already come, so there is no wait.
      if (stream.changed.wait_until(lock, due, [&] { return stream.stop.load(); })) return;
    }
    const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(due - begun).count();
    const int64_t utcMs = UtcNowMs();
    vanlink::PositionReport report;
    report.pts = static_cast<uint64_t>(utcMs) * 1000;  // the unit's clock, as its frames'
    report.sentences = PositionSentences(route, id, elapsedMs, utcMs);
    if (!connection.Send(vanlink::Kind::Position, session, request, vanlink::Encode(report))) return;
  }
}

}  // namespace

int64_t RoutePhaseMs(const CGpsRoute& route, const std::string& deviceId) {
  const int64_t duration = route.DurationMs();
  if (duration <= 0) return 0;
  // Whole seconds within the route: 90500 ms gives a remainder of 0..90, so a phase of 0 to 90000
  // ms.
  return static_cast<int64_t>(std::hash<std::string>{}(deviceId) % static_cast<uint64_t>(duration / 1000 + 1)) * 1000;
}

std::string PositionSentences(const CGpsRoute& route, const std::string& deviceId, int64_t elapsedMs, int64_t utcMs) {
  return FormatNmeaPosition(route.FixAt(RoutePhaseMs(route, deviceId) + elapsedMs, utcMs));
}

std::shared_ptr<SimStream> StartPositionReports(CUnitServer& server, CSimConnection& connection, uint32_t session,
                                                uint32_t request) {
  auto stream = std::make_shared<SimStream>();
  // A raw pointer, because a thread sharing ownership would keep its own stream alive.
  stream->thread = std::thread([&server, &connection, raw = stream.get(), session, request] {
    RunReports(server, connection, *raw, session, request);
  });
  return stream;
}
