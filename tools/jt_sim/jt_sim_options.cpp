#include "jt_sim_options.h"

#include "sim_start.h"

namespace {

const char kUsage[] =
    "usage: lumo_jt_sim --recordings DIR --port PORT [options]\n"
    "Acts as a terminal of the national standards (JT/T 808 and JT/T 1078): dials in to\n"
    "a platform, registers and authenticates, reports positions along a route and serves\n"
    "the container files of DIR as live channels and recordings, until stopped (Ctrl+C).\n"
    "\n"
    "  --recordings DIR      folder of .264/.cv1 container files\n"
    "  --host ADDRESS        the platform's address (default 127.0.0.1)\n"
    "  --port PORT           the platform's JT/T 808 port\n"
    "  --phone DIGITS        the terminal's phone number, at most 12 digits (013912345678)\n"
    "  --v2019               speak the 2019 edition (BCD[10] phone number)\n"
    "  --auth-code CODE      authenticate with CODE at once, without registering\n"
    "  --plate TEXT --maker ID --model TEXT\n"
    "                        what the registration says (LUMO-001, LUMO1, LUMO-JT-SIM)\n"
    "  --channels N          channel count 1..8 (default: as many as the recordings hold)\n"
    "  --gps ROUTE           positions along a GPX file's track, 'loop' (default) or 'none'\n"
    "  --position-ms MS      time between position reports (1000)\n"
    "  --heartbeat-s S       time between heartbeats (20)\n"
    "  --udp                 send media over UDP instead of TCP\n"
    "Faults, for tests and demonstrations:\n"
    "  --refuse-media        answer every live and playback request with \"failed\"\n"
    "  --drop-after S        close the connection S seconds after it began, then dial again\n"
    "  --stall-after S       after S seconds the terminal falls silent\n"
    "  --slow-ms MS          wait MS milliseconds before every answer\n"
    "  --damage-every N      send every N-th media frame with damaged bytes\n";

}  // namespace

bool ParseJtSimOptions(int argc, char** argv, JtSimOptions& options, std::string& message) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      message = kUsage;
      return false;
    }
    const auto flag = [&](const char* wanted, bool& field) {
      if (name != wanted) return false;
      field = true;
      return true;
    };
    if (flag("--v2019", options.v2019) || flag("--udp", options.udp) ||
        flag("--refuse-media", options.faults.refuseMedia))
      continue;
    if (i + 1 >= argc) {
      message = "lumo_jt_sim: " + name + " needs a value (or is unknown)\n" + kUsage;
      return false;
    }
    const char* value = argv[++i];
    int number = 0;
    bool ok = true;
    if (name == "--recordings") options.recordings = value;
    else if (name == "--host") options.host = value;
    else if (name == "--port") ok = ParseNumber(value, 1, 65535, number) && (options.port = static_cast<uint16_t>(number));
    else if (name == "--phone") {
      options.phone = value;
      ok = !options.phone.empty() && options.phone.size() <= 12 &&
           options.phone.find_first_not_of("0123456789") == std::string::npos;
    } else if (name == "--auth-code") options.authCode = value;
    else if (name == "--plate") options.plate = value;
    else if (name == "--maker") options.maker = value;
    else if (name == "--model") options.model = value;
    else if (name == "--channels") ok = ParseNumber(value, 1, 8, options.channels);
    else if (name == "--gps") options.gps = value;
    else if (name == "--position-ms") ok = ParseNumber(value, 100, 3600000, options.positionMs);
    else if (name == "--heartbeat-s") ok = ParseNumber(value, 1, 3600, options.heartbeatS);
    else if (name == "--drop-after") ok = ParseNumber(value, 1, 86400, options.faults.dropAfterS);
    else if (name == "--stall-after") ok = ParseNumber(value, 1, 86400, options.faults.stallAfterS);
    else if (name == "--slow-ms") ok = ParseNumber(value, 0, 60000, options.faults.slowMs);
    else if (name == "--damage-every") ok = ParseNumber(value, 1, 1000000, options.faults.damageEvery);
    else {
      message = "lumo_jt_sim: unknown option " + name + "\n" + kUsage;
      return false;
    }
    if (!ok) {
      message = "lumo_jt_sim: bad value for " + name + ": " + value + "\n";
      return false;
    }
  }
  if (options.recordings.empty() || options.port == 0) {
    message = "lumo_jt_sim: --recordings and --port are required\n" + std::string(kUsage);
    return false;
  }
  if (options.gps != "none") {
    std::string error;
    if (!options.route.Load(options.gps, error)) {
      message = "lumo_jt_sim: " + error + "\n";
      return false;
    }
  }
  return true;
}
