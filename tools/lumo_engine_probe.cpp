// lumo_engine_probe: loads liblumo_decode.so the way the player does, opens engine
// channels and, for each recording named on the command line, prints what the engine
// reports of it.

#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "lumo/lumo_decode.h"
#include "platform/memory_window.h"

namespace {

// readlink does not terminate the text, so one byte is held back from the zeroed array. dirname
// may change the array it is given and point into it; the returned string is a copy, so it
// outlives path.
std::string ProgramFolder() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  return dirname(path);
}

void PrintUsage() {
  std::puts(
      "usage: lumo_engine_probe [RECORDING...]\n"
      "Loads the Lumo media engine, checks its channel table and prints the\n"
      "information of each recording (.264, .cv1) named.");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      PrintUsage();
      return 0;
    }

  // Beside the program in the build tree, in <prefix>/lib/lumo when installed.
  std::string libraryPath = ProgramFolder() + "/liblumo_decode.so";
  // This second path is not tested: if it is missing too, dlopen fails and its message names it.
  if (access(libraryPath.c_str(), F_OK) != 0) libraryPath = ProgramFolder() + "/../lib/lumo/liblumo_decode.so";
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "lumo_engine_probe: cannot load %s: %s\n", libraryPath.c_str(), dlerror());
    return 1;
  }
  // The lookup gives null when the library lacks the name, so create is tested before it is
  // called.
  auto create = reinterpret_cast<CreateDecodeFunction>(dlsym(library, "CreateDecode"));
  CLumo_Decode* engine = create ? create() : nullptr;
  if (!engine) {
    std::fprintf(stderr, "lumo_engine_probe: the library gave no engine\n");
    return 1;
  }
  engine->Init(0);
  std::printf("engine loaded from %s\n", libraryPath.c_str());

  MemoryWindow window(352, 288);
  // Opens channels until the engine refuses one, so the count printed is what its table took.
  // CloseAll then gives them back before the recordings are queried.
  int opened = 0;
  while (engine->OpenChannel(&window, 0) >= 0) ++opened;
  std::printf("channel table: %d channels open\n", opened);
  engine->CloseAll();

  // A recording that cannot be read does not stop the rest, but it makes the exit status 1.
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    FileInfo info{};
    const int result = engine->QueryFileInfo(argv[i], &info);
    if (result != 0) {
      std::printf("%s: cannot be read (code %d)\n", argv[i], result);
      ++failures;
      continue;
    }
    std::printf("%s: %d s from 20%02u-%02u-%02u %02u:%02u:%02u, channels 0x%02x, %s\n", argv[i], info.durationSec,
                info.startYear, info.startMonth, info.startDay, info.startHour, info.startMinute, info.startSecond,
                info.channelMask, info.isH265 ? "H.265" : "H.264");
  }
  // The engine's code lives in the library, so the engine has to be released before dlclose
  // unloads it.
  engine->Release();
  dlclose(library);
  return failures ? 1 : 0;
}
