// lumo_merge: merges up to four channels of a recording into one 2 x 2 mosaic
// recording through the Lumo media engine, printing the progress as it goes.

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "lumo/lumo_decode.h"
#include "platform/job_files.h"

namespace {

// The handler only sets this flag, which is all that may be done there without risk; the loop in
// main sees it within about 200 ms and does the stopping itself.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

void PrintUsage(FILE* to) {
  std::fputs(
      "usage: lumo_merge SOURCE --out FILE [--channels 0,1,2,3] [--audio N|none] [--from SEC] [--to SEC]\n"
      "Merges channels 0..3 of the recording SOURCE (.264, .cv1) into FILE, one video\n"
      "channel showing them as a 2 x 2 mosaic (H.264), with the sound of channel N\n"
      "(default 0). --from and --to choose a span in seconds from the recording's\n"
      "first frame (default: all of it). The output appears under its name once\n"
      "complete; Ctrl-C stops and keeps what was merged as FILE's -partial name.\n",
      to);
}

// Bit c of mask stands for channel c, so 0x0F is all four. An audio of -1 means no sound, and a to
// of 0 means the end of the recording.
struct Options {
  std::string source;
  std::string out;
  int mask = 0x0F;
  int audio = 0;
  double from = 0;
  double to = 0;
};

// "0,1,2,3" into a mask of channels 0..3; false for anything else.
bool ParseChannels(const char* text, int* mask) {
  *mask = 0;
  const char* at = text;
  while (*at) {
    // Accepts one digit followed by a comma or the end: "0,2" gives mask 0x05, while "01", "4" and
    // "0;1" fail.
    if (*at < '0' || *at > '3' || (at[1] && at[1] != ',')) return false;
    const int bit = 1 << (*at - '0');
    // A channel named twice is an error, not ignored.
    if (*mask & bit) return false;
    *mask |= bit;
    // Steps over the digit and its comma, if there is one, so a comma at the very end is accepted.
    // Empty text leaves the mask 0 and fails below.
    at += at[1] ? 2 : 1;
  }
  return *mask != 0;
}

bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  *seconds = std::strtod(text, &end);
  // The whole text has to be a number, so "1.5x" and "" fail. NaN fails the comparisons, and the
  // upper limit shuts out infinity and keeps the later conversion to microseconds well inside 64
  // bits.
  return end != text && *end == '\0' && *seconds >= 0 && *seconds < 1e9;
}

// An option that needs a value but comes last matches no branch above the final one and is
// reported as unexpected. The first argument without a dash is the source; a second one is an
// error.
bool ParseArguments(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--out" && hasValue) {
      options->out = argv[++i];
    } else if (argument == "--channels" && hasValue) {
      if (!ParseChannels(argv[++i], &options->mask)) {
        std::fprintf(stderr, "lumo_merge: --channels takes channels 0..3 separated by commas\n");
        return false;
      }
    } else if (argument == "--audio" && hasValue) {
      const std::string value = argv[++i];
      if (value == "none") {
        options->audio = -1;
      } else if (value.size() == 1 && value[0] >= '0' && value[0] <= '7') {
        options->audio = value[0] - '0';
      } else {
        std::fprintf(stderr, "lumo_merge: --audio takes a channel 0..7 or none\n");
        return false;
      }
    } else if ((argument == "--from" || argument == "--to") && hasValue) {
      if (!ParseSeconds(argv[++i], argument == "--from" ? &options->from : &options->to)) {
        std::fprintf(stderr, "lumo_merge: %s takes seconds (0 or more)\n", argument.c_str());
        return false;
      }
    } else if (!argument.empty() && argument[0] != '-' && options->source.empty()) {
      options->source = argument;
    } else {
      std::fprintf(stderr, "lumo_merge: unexpected argument '%s'\n", argument.c_str());
      return false;
    }
  }
  if (options->source.empty() || options->out.empty()) {
    PrintUsage(stderr);
    return false;
  }
  // 0 stands for the end of the recording, so it is exempt from the order check.
  if (options->to != 0 && options->to <= options->from) {
    std::fprintf(stderr, "lumo_merge: --to must lie after --from\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Looked for before the parsing, so that help is shown even beside arguments that would be
  // rejected.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      PrintUsage(stdout);
      return 0;
    }
  Options options;
  if (!ParseArguments(argc, argv, &options)) return 2;
  struct stat st {};
  // Folders and devices are turned away here as well, with the same message.
  if (stat(options.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "lumo_merge: %s: no such file\n", options.source.c_str());
    return 1;
  }
  if (st.st_size == 0) {
    std::fprintf(stderr, "lumo_merge: %s is empty\n", options.source.c_str());
    return 1;
  }

  CLumo_Decode* engine = CreateDecode();
  if (!engine) {
    std::fprintf(stderr, "lumo_merge: the engine could not be created\n");
    return 1;
  }
  engine->Init(0);
  // Installed before the merge starts, so that Ctrl-C during it leads to StopMerge and does not
  // end the process on the spot.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // The engine takes microseconds as two 32-bit halves, low half first. 5000 s is 5000000000,
  // which is passed as low 705032704 and high 1; one half alone would overflow after about 4295 s.
  const uint64_t start = static_cast<uint64_t>(options.from * 1e6);
  const uint64_t end = static_cast<uint64_t>(options.to * 1e6);
  engine->StartMerge(options.out.c_str(), options.source.c_str(), options.mask, options.audio,
                     static_cast<uint32_t>(start), static_cast<uint32_t>(start >> 32), static_cast<uint32_t>(end),
                     static_cast<uint32_t>(end >> 32));
  float progress = 0;
  // Lies off the 0 to 100 scale, so that the first reading is printed even when it is 0.
  float shown = -2;
  while (!interrupted) {
    progress = engine->GetMergeProgress();
    if (progress != shown) {
      std::fprintf(stderr, "\rmerging: %5.1f%%", progress < 0 ? 0.0 : progress);
      shown = progress;
    }
    // A negative value is a failure code, not a percentage.
    if (progress < 0 || progress >= 100) break;
    usleep(200 * 1000);
  }
  const std::string partial = PartialPath(options.out);  // where a stop or a failure keeps what was merged
  engine->StopMerge();
  // Read again after StopMerge and before Release, because the loop's last reading may be out of
  // date after an interrupt. This value, not the interrupted flag, decides the outcome: a merge
  // that completed just as Ctrl-C came is reported as written.
  progress = engine->GetMergeProgress();
  engine->Release();
  const int code = static_cast<int>(progress);
  const bool kept = access(partial.c_str(), F_OK) == 0;
  if (code == JOB_STOPPED) {
    std::fprintf(stderr, "\nlumo_merge: stopped; %s\n",
                 kept ? (partial + " holds what was merged so far").c_str() : "nothing was merged");
    // The shell's convention for a program ended by SIGINT, 128 + 2; a stop by SIGTERM returns it
    // too.
    return 130;
  }
  if (progress < 0) {
    std::fprintf(stderr, "\nlumo_merge: the merge of %s failed: %s; %s\n", options.source.c_str(),
                 JobFailureText(code), kept ? (partial + " holds what was written").c_str() : "nothing was written");
    return 1;
  }
  std::fprintf(stderr, "\nlumo_merge: wrote %s\n", options.out.c_str());
  return 0;
}
