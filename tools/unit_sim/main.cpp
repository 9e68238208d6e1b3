// lumo_unit_sim: a recorder unit on the network, serving a folder of container files
// to the player's device library (docs/vanlink-protocol.md). Runs until stopped.

#include <signal.h>

#include <cstdio>
#include <string>

#include "recordings.h"
#include "sim_options.h"
#include "sim_start.h"
#include "unit_server.h"

int main(int argc, char** argv) {
  SimOptions options;
  std::string message;
  if (!ParseSimOptions(argc, argv, options, message)) return ReportOptions(message);
  // Stop on SIGINT/SIGTERM, stall or resume on SIGUSR1, taken by sigwait below rather
  // than by a handler.
  const sigset_t stopSignals = BlockStopSignals({SIGUSR1});
  CRecordings recordings;
  if (!LoadRecordings("lumo_unit_sim", options.recordings, recordings)) return 2;
  std::string error;
  CUnitServer server(options, recordings);
  if (!server.Start(error)) {
    std::fprintf(stderr, "lumo_unit_sim: %s\n", error.c_str());
    return 3;
  }
  if (!options.dialHost.empty()) {
    if (!server.WaitDialledIn(30000)) {
      std::fprintf(stderr, "lumo_unit_sim: no answer from the login service at %s:%u\n", options.dialHost.c_str(),
                   options.dialPort);
      server.Stop();
      return 4;
    }
    std::printf("lumo_unit_sim ready: unit %s dialled in to %s:%u, %d channels, %zu recordings\n",
                options.id.c_str(), options.dialHost.c_str(), options.dialPort, server.Channels(),
                recordings.All().size());
  } else {
    std::printf("lumo_unit_sim ready: unit %s at %s, %d channels, %zu recordings\n", options.id.c_str(),
                options.listen.c_str(), server.Channels(), recordings.All().size());
  }
  std::fflush(stdout);
  int received = 0;
  while (sigwait(&stopSignals, &received) == 0 && received == SIGUSR1) {
    std::printf("lumo_unit_sim: %s\n", server.Stall().Toggle() ? "silent" : "answering again");
    std::fflush(stdout);
  }
  server.Stop();
  AVFILE_UnInitialize();
  return 0;
}
