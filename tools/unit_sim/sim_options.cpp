/*
 * Turns the command line into a filled SimOptions, or into a text for the user when it cannot. One
 * pass over the arguments stores and checks each value by itself. What depends on several options,
 * namely required ones, pairs and derived defaults, is settled after that pass, so the options may
 * come in any order. The order of those last steps matters, as the key's path is built from the
 * settings path.
 */
#include "sim_options.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "query_fault.h"
#include "sim_start.h"

namespace {

// Printed for --help and also appended to some errors. The defaults named here are set elsewhere,
// in SimOptions and at the end of ParseSimOptions, so a change there needs one here.
const char kUsage[] =
    "usage: lumo_unit_sim --recordings DIR [options]\n"
    "Acts as a recorder unit: serves the container files of DIR to the player's device\n"
    "library (discovery on UDP 6688, sessions on TCP 6688), until stopped (Ctrl+C).\n"
    "\n"
    "  --recordings DIR      folder of .264/.cv1 container files\n"
    "  --listen ADDRESS      IPv4 address to listen on (default 127.0.0.1)\n"
    "  --id ID               device ID (default UNIT-1)\n"
    "  --channels N          channel count 1..8 (default: as many as the recordings hold)\n"
    "  --user NAME --password WORD\n"
    "                        the login every session must give (default: none checked)\n"
    "  --password-file FILE  the password from the first line of FILE instead, so that\n"
    "                        it does not show in the list of processes\n"
    "  --dial HOST:PORT      dial in to a player's login service instead of listening\n"
    "  --web-url URL         the web address the unit reports\n"
    "  --config FILE         settings file (default DIR/.lumo_unit_sim.xml)\n"
    "  --key FILE            the unit's private key, made there on the first start\n"
    "                        (default: beside the settings file, ending in .key)\n"
    "  --max-sessions N      sessions at a time before logins get \"no free connection\" (16)\n"
    "  --gps ROUTE           report positions along ROUTE: a GPX file's track points,\n"
    "                        'loop' (a built-in loop, the default) or 'none'\n"
    "  --unpaced             send playback spans as fast as the connection takes them,\n"
    "                        not at the pace of their time stamps (a fast download)\n"
    "Faults, for tests and demonstrations:\n"
    "  --refuse-logins       answer every login with \"no free connection\"\n"
    "  --drop-after S        close every connection S seconds after it began\n"
    "  --fail-play-after N   end every playback span after N frames with a failure status\n"
    "  --stall-after S       after S seconds a connection falls silent (sends nothing)\n"
    "  --stall-for S         a stall lasts S seconds, then the unit sends again\n"
    "  --slow-ms MS          wait MS milliseconds before every answer\n"
    "  --damage-every N      send every N-th frame with damaged bytes\n"
    "  --query-result V      answer the unit query with Result=\"V\" (\"\" allowed) in place of 1\n"
    "  --other-key           show a new key made for this run instead of the unit's own\n"
    "                        (an impostor, or a unit whose key changed)\n"
    "  --hostile             behave as a hostile unit: keep sending a paused playback\n"
    "Signal SIGUSR1 makes the whole unit fall silent (every connection, new ones too),\n"
    "and the next one makes it answer again (or the end of --stall-for).\n";

bool IsIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

// False does not always mean an error: --help returns it too, with the usage text as the message.
// On false, options may be partly filled.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& message) {
  bool haveUser = false, havePassword = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-h" || option == "--help") {
      message = kUsage;
      return false;
    }
    if (option == "--refuse-logins") {
      options.faults.refuseLogins = true;
      continue;
    }
    if (option == "--unpaced") {
      options.unpaced = true;
      continue;
    }
    if (option == "--other-key") {
      options.faults.otherKey = true;
      continue;
    }
    if (option == "--hostile") {
      options.faults.ignorePause = true;
      continue;
    }
    // The options without a value were dealt with above, so whatever gets here needs one. An
    // unknown option in last place ends here as well, which is why the message names both cases.
    if (i + 1 >= argc) {
      message = "lumo_unit_sim: " + option + " needs a value (or is unknown)\n" + kUsage;
      return false;
    }
    // Takes the next argument whatever it looks like: "--id --unpaced" makes the ID "--unpaced".
    const char* value = argv[++i];
    bool ok = true;
    if (option == "--recordings") {
      options.recordings = value;
    } else if (option == "--listen") {
      options.listen = value;
      ok = IsIPv4(options.listen);
    } else if (option == "--id") {
      options.id = value;
      // The limit counts bytes, not characters.
      ok = !options.id.empty() && options.id.size() <= 36;
    } else if (option == "--channels") {
      // 0 is outside the range because it stands for "as many as the recordings hold", which is
      // asked for by leaving the option out.
      ok = ParseNumber(value, 1, 8, options.channels);
    } else if (option == "--user") {
      options.user = value;
      // Recorded apart from the text, so that an empty name still counts as given in the pair
      // check below.
      haveUser = true;
      ok = options.user.size() <= 63;
    } else if (option == "--password") {
      options.password = value;
      havePassword = true;
      ok = options.password.size() <= 63;
    } else if (option == "--password-file") {
      std::ifstream in(value);
      // getline drops the line's end. An empty or unreadable file fails, but a file whose first
      // line is blank gives an empty password. When --password is given too, the later of the two
      // wins.
      havePassword = in && std::getline(in, options.password);
      ok = havePassword && options.password.size() <= 63;
    } else if (option == "--dial") {
      const std::string target = value;
      // Split at the last colon: "player:6688" gives host "player" and port 6688. A text without a
      // colon, or with nothing before it, is refused.
      const size_t colon = target.rfind(':');
      int port = 0;
      ok = colon != std::string::npos && colon > 0 && ParseNumber(target.c_str() + colon + 1, 1, 65535, port);
      // Without a colon the length is 0, since passing npos on would take the whole text as the
      // host.
      options.dialHost = target.substr(0, colon == std::string::npos ? 0 : colon);
      options.dialPort = static_cast<uint16_t>(port);
    } else if (option == "--web-url") {
      options.webUrl = value;
      ok = options.webUrl.size() <= 127;
    } else if (option == "--config") {
      options.config = value;
    } else if (option == "--key") {
      options.key = value;
      ok = !options.key.empty();
    } else if (option == "--gps") {
      options.gps = value;
    } else if (option == "--max-sessions") {
      ok = ParseNumber(value, 0, 1024, options.maxSessions);
    } else if (option == "--fail-play-after") {
      ok = ParseNumber(value, 1, 100000000, options.faults.failPlayAfter);
    } else if (option == "--drop-after") {
      ok = ParseNumber(value, 1, 86400, options.faults.dropAfterS);
    } else if (option == "--stall-after") {
      ok = ParseNumber(value, 1, 86400, options.faults.stallAfterS);
    } else if (option == "--stall-for") {
      ok = ParseNumber(value, 1, 86400, options.faults.stallForS);
    } else if (option == "--query-result") {
      // Assigning makes the optional hold a value even when the text is empty, so an empty Result
      // differs from the option not being given.
      options.faults.queryResult = value;
      ok = IsQueryResultValue(value);
    } else if (option == "--slow-ms") {
      // 0 is allowed and equals the default, as Answer sleeps only for values above 0.
      ok = ParseNumber(value, 0, 60000, options.faults.slowMs);
    } else if (option == "--damage-every") {
      ok = ParseNumber(value, 1, 1000000, options.faults.damageEvery);
    } else {
      message = "lumo_unit_sim: unknown option " + option + "\n" + kUsage;
      return false;
    }
    // The one exit for every rejected value. It leaves the long usage text out, so the option's
    // name stands out.
    if (!ok) {
      message = "lumo_unit_sim: the value of " + option + " is not valid\n";
      return false;
    }
  }
  if (options.recordings.empty()) {
    message = "lumo_unit_sim: --recordings DIR is required\n" + std::string(kUsage);
    return false;
  }
  // Either both or neither: a name without a password, or the reverse, would leave a login only
  // half defined.
  if (haveUser != havePassword) {
    message = "lumo_unit_sim: --user and --password (or --password-file) go together\n";
    return false;
  }
  // Loaded after the pass, so with --gps given twice only the last route is read. "none" skips
  // loading and leaves the route without points, and position requests are then refused as not
  // found.
  if (std::string why; options.gps != "none" && !options.route.Load(options.gps, why)) {
    message = "lumo_unit_sim: --gps: " + why + "\n";
    return false;
  }
  if (options.webUrl.empty()) options.webUrl = "http://" + options.listen + "/";
  if (options.config.empty()) options.config = options.recordings + "/.lumo_unit_sim.xml";
  // Has to follow the settings default above, as the path is made from it.
  if (options.key.empty()) {
    const size_t dot = options.config.rfind('.');
    const size_t slash = options.config.rfind('/');
    // A dot counts as the start of an extension only in the file's own name and, after a slash,
    // not as its first character. "recs/.lumo_unit_sim.xml" gives "recs/.lumo_unit_sim.key",
    // "a.b/settings" gives "a.b/settings.key" and "recs/.conf" gives "recs/.conf.key".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    options.key = (hasExtension ? options.config.substr(0, dot) : options.config) + ".key";
  }
  return true;
}
