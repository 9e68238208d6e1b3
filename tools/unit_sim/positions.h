#pragma once

// The simulated unit's position reports (docs/vanlink-protocol.md, POSITION): once a
// second the unit's place on its route (the --gps route, or the built-in loop) as NMEA
// RMC and GGA sentences, on a thread of its own that sends through its connection.
// Units share a route but not a place on it: each starts where its device ID puts it.

#include <cstdint>
#include <memory>
#include <string>

class CGpsRoute;
class CSimConnection;
class CUnitServer;
struct SimStream;

// Where on the route a unit of this ID begins, in ms after the route's start.
int64_t RoutePhaseMs(const CGpsRoute& route, const std::string& deviceId);
// The sentences of one report: the unit's place elapsedMs after its reports began, at utcMs.
std::string PositionSentences(const CGpsRoute& route, const std::string& deviceId, int64_t elapsedMs, int64_t utcMs);
// Starts the reports of a session (the first one at once); the stream's Stop ends them.
std::shared_ptr<SimStream> StartPositionReports(CUnitServer& server, CSimConnection& connection, uint32_t session,
                                                uint32_t request);
