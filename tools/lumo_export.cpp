// lumo_export: exports a span of a recording (an ASF recording or a container file,
// every channel of it) to AVI, ASF or MP4 through the engine's export job, printing
// its progress, for scripting and batch work.
//
//   lumo_export SOURCE --from SEC --to SEC --format avi|asf|mp4 --out DIR [--keep-voice]
//
// ASF outputs carry the sound as 16-bit PCM; --keep-voice keeps the recorder's own
// voice frames instead (which only Lumo plays).
// --to 0 (the default) exports to the end. Prints the output files when done (the
// files that appeared in DIR).
// Exit status: 0 written, 1 usage error, 2 the export did not start, 3 it failed or
// was stopped (the reason is printed; nothing incomplete is left).

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "lumo/lumo_decode.h"
#include "platform/memory_window.h"

namespace {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_NOT_STARTED = 2;
constexpr int EXIT_FAILED = 3;
constexpr UINT kProgressMessage = 0x464;

struct Options {
  std::string source;
  std::string out;
  int from = 0;
  int to = 0;
  int flag = -1;  // StartExport's aviFlag: 0 ASF, 1 AVI, 2 MP4, 3 ASF with voice frames
  bool keepVoice = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: lumo_export SOURCE --from SEC --to SEC --format avi|asf|mp4 --out DIR [--keep-voice]\n"
               "Exports the span [from, to) seconds of a recording (ASF or .264/.cv1 container;\n"
               "one output per channel). --to 0 exports to the end. ASF outputs carry the sound\n"
               "as 16-bit PCM; --keep-voice keeps the recorder's voice frames (only Lumo plays them).\n");
  return EXIT_USAGE;
}

bool ParseSeconds(const char* text, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--from" || arg == "--to" || arg == "--format" || arg == "--out") {
      if (!value) return false;
      ++i;
      if (arg == "--from" && !ParseSeconds(value, &o.from)) return false;
      if (arg == "--to" && !ParseSeconds(value, &o.to)) return false;
      if (arg == "--out") o.out = value;
      if (arg == "--format") {
        const std::string f = value;
        o.flag = f == "asf" ? 0 : f == "avi" ? 1 : f == "mp4" ? 2 : -1;
        if (o.flag < 0) return false;
      }
    } else if (arg == "--keep-voice") {
      o.keepVoice = true;
    } else if (!arg.empty() && arg[0] != '-' && o.source.empty()) {
      o.source = arg;
    } else {
      return false;
    }
  }
  if (o.keepVoice && o.flag != 0) return false;  // only ASF carries voice frames
  if (o.keepVoice) o.flag = 3;
  return !o.source.empty() && !o.out.empty() && o.flag >= 0;
}

// The names in a folder (none when it cannot be listed).
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.insert(entry.path().string());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return Usage();
  CLumo_Decode* engine = CreateDecode();
  if (!engine) return EXIT_NOT_STARTED;
  engine->Init(0);
  MemoryWindow window(1, 1);
  const std::set<std::string> before = Names(o.out);
  int outputs = 0;
  if (engine->StartExport(o.source.c_str(), &outputs, o.out.c_str(), &window, kProgressMessage, o.from, o.to,
                          o.flag) != 0) {
    const int why = engine->Control(-1, CONTROL_EXPORT_REFUSAL, 0);
    const uint32_t fourcc = static_cast<uint32_t>(engine->Control(-1, CONTROL_EXPORT_REFUSAL, 1));
    std::fprintf(stderr, "lumo_export: cannot export %s to %s: %s\n", o.source.c_str(), o.out.c_str(),
                 why == JOB_VIDEO_CODEC && fourcc != 0 ? ("the video is " + FourccText(fourcc) + ", not H.264 or H.265").c_str()
                                                       : JobFailureText(why));
    engine->Release();
    return EXIT_NOT_STARTED;
  }
  size_t seen = 0;
  int last = -1;
  int failure = 0;
  for (bool done = false; !done;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<PostedMessage> messages = window.Messages();
    for (; seen < messages.size(); ++seen) {
      const PostedMessage& m = messages[seen];
      failure = static_cast<int>(m.wParam);
      done = m.lParam == 100;
      if (static_cast<int>(m.lParam) != last && failure == 0) {
        last = static_cast<int>(m.lParam);
        std::printf("progress %d%%\n", last);
        std::fflush(stdout);
      }
    }
  }
  engine->StopExport();
  engine->Release();
  if (failure < 0) {
    std::fprintf(stderr, "lumo_export: the export of %s failed: %s (nothing incomplete was left behind)\n",
                 o.source.c_str(), JobFailureText(failure));
    for (const std::string& name : Names(o.out))
      if (!before.count(name)) std::printf("%s\n", name.c_str());  // outputs completed before the failure
    return EXIT_FAILED;
  }
  for (const std::string& name : Names(o.out))
    if (!before.count(name)) std::printf("%s\n", name.c_str());
  return 0;
}
