#pragma once

// What lumo_unit_sim is told on its command line.

#include <cstdint>
#include <optional>
#include <string>

#include "gps_route.h"

struct SimFaults {
  bool refuseLogins = false;  // every login answered "no free connection" (-4)
  int dropAfterS = 0;         // close every connection this long after it began
  int failPlayAfter = 0;      // end every playback span after this many frames with a failure status
  int stallAfterS = 0;        // after this long a connection falls silent (sends and reads nothing)
  int stallForS = 0;          // a stall ends after this long (0: it lasts); sim_stall.h
  int slowMs = 0;             // wait this long before every answer
  int damageEvery = 0;        // every n-th frame sent with damaged bytes
  std::optional<std::string> queryResult;  // the unit query's Result value; query_fault.h
  bool otherKey = false;     // show a key made for this run, not the unit's own
  bool ignorePause = false;  // hostile: keep sending a paused playback
};

struct SimOptions {
  std::string recordings;            // folder of container files
  std::string listen = "127.0.0.1";  // address of the discovery and session ports
  std::string id = "UNIT-1";
  int channels = 0;  // 0: as many as the recordings hold
  std::string user, password;  // empty user: no login is checked
  std::string dialHost;        // dial in to this login service instead of listening
  uint16_t dialPort = 0;
  std::string webUrl;  // empty: http://<listen>/
  std::string config;  // settings file; empty: <recordings>/.lumo_unit_sim.xml
  std::string key;     // the unit's private key (PEM); ParseSimOptions puts it beside the settings
                       // file (.key); empty here: a key of this run alone
  int maxSessions = 16;
  std::string gps = CGpsRoute::kLoop;  // --gps: a GPX file, "loop", or "none"
  CGpsRoute route;                     // loaded from gps; no points: the unit has no positions
  bool unpaced = false;  // playback spans sent as fast as the connection takes them
  SimFaults faults;
};

// Fills options from argv; false with a message (or the usage text) for the user.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& message);
