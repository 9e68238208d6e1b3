// lumo_jt_sim: a terminal of the national standards for vehicle video (JT/T 808 and
// JT/T 1078), serving a folder of container files to a platform such as the player.
// Runs until stopped (SIGINT, SIGTERM).

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "jt_sim_options.h"
#include "jt_terminal_sim.h"
#include "recordings.h"
#include "sim_start.h"

int main(int argc, char** argv) {
  JtSimOptions options;
  std::string message;
  if (!ParseJtSimOptions(argc, argv, options, message)) return ReportOptions(message);
  const sigset_t stopSignals = BlockStopSignals();
  CRecordings recordings;
  if (!LoadRecordings("lumo_jt_sim", options.recordings, recordings)) return 2;
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    stop = true;
  });
  CJtTerminalSim terminal(options, recordings);
  std::printf("lumo_jt_sim ready: terminal %s dialling %s:%u, %d channels, %zu recordings\n", options.phone.c_str(),
              options.host.c_str(), options.port, terminal.Channels(), recordings.All().size());
  std::fflush(stdout);
  const CJtTerminalSim::Outcome outcome = terminal.Run(stop);
  if (!stop) kill(getpid(), SIGTERM);  // ends the waiter
  waiter.join();
  AVFILE_UnInitialize();
  switch (outcome) {
    case CJtTerminalSim::Outcome::Refused: return 5;
    case CJtTerminalSim::Outcome::Unreachable:
      std::fprintf(stderr, "lumo_jt_sim: no platform at %s:%u\n", options.host.c_str(), options.port);
      return 4;
    default: return 0;
  }
}
