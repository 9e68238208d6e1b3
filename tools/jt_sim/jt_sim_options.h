#pragma once

// What lumo_jt_sim is told on its command line.

#include <cstdint>
#include <string>

#include "gps_route.h"

struct JtSimFaults {
  bool refuseMedia = false;  // every 0x9101 and 0x9201 answered "failed"
  int dropAfterS = 0;        // close the connection this long after it began (and dial again)
  int stallAfterS = 0;       // after this long the terminal falls silent (sends and reads nothing)
  int slowMs = 0;            // wait this long before every answer
  int damageEvery = 0;       // every n-th media frame sent with damaged bytes
};

struct JtSimOptions {
  std::string recordings;  // folder of container files
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // the platform's JT/T 808 port
  std::string phone = "013912345678";
  bool v2019 = false;
  std::string authCode;  // known already: authenticate without registering
  std::string plate = "LUMO-001", maker = "LUMO1", model = "LUMO-JT-SIM", terminalId = "SIM0001";
  int channels = 0;  // 0: as many as the recordings hold
  std::string gps = CGpsRoute::kLoop;
  CGpsRoute route;
  int positionMs = 1000;
  int heartbeatS = 20;
  int registerEveryS = 5;  // a registration the platform has not answered is sent again
  bool udp = false;        // media over UDP
  JtSimFaults faults;
};

// Fills options from argv; false with a message (or the usage text) for the user.
bool ParseJtSimOptions(int argc, char** argv, JtSimOptions& options, std::string& message);
