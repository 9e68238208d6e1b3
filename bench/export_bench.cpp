// Export of a 10-minute 1080p recording (an ASF recording of H.264 at 4 Mbit/s, without
// sound, so that both sides only copy the stream) to AVI, ASF and MP4 through the
// engine's export job, against `ffmpeg -c copy` of the same span from the same source
// into the same format, in the same conditions: both sides' outputs are synced to the
// disk before the clock stops (the ASF writer syncs by itself; the others are synced
// by the benchmark, as is ffmpeg's), the source is in the page cache, and ffmpeg's
// process start (`ffmpeg -version`) is measured and printed apart. Each run exports
// every format with both, alternating which side goes first. Printed at the end: per
// format the median and range of each side's time, of the per-run ratios of wall time
// (goals: ASF at most 1.2, AVI and MP4 at most 1.0) and of CPU time (ASF at most 1.1).
// LUMO_BENCH_SMOKE: a 20-second 352x288 recording and one run.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "jobs/export_job.h"
#include "fixtures/run_program.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "peer_process.h"
#include "platform/memory_window.h"
#include "ratio_reporter.h"

namespace {

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
int Runs() { return Smoke() ? 1 : 7; }

const lumo_fixtures::TempFolder& Folder() {
  static const lumo_fixtures::TempFolder folder("lumo-export-bench");
  return folder;
}

// The recording, made once: a 10-second stream repeated by asf_make to the full length.
const std::string& Recording() {
  static std::string path;
  if (!path.empty()) return path;
  const bool smoke = Smoke();
  const std::string size = smoke ? "352x288" : "1920x1080";
  const lumo_fixtures::StreamRecipe recipe{.source = "testsrc2=size=" + size + ":rate=25",
                                           .bitRate = smoke ? "" : "4M",
                                           .frames = 250,
                                           .preset = "ultrafast"};
  const std::string es = Folder().Path("bench.h264");
  if (!lumo_fixtures::MakeStream(recipe, es)) return path;
  std::string out;
  const int code = lumo_fixtures::RunProgram({ASF_MAKE_PATH, "--es", es, "--out", Folder().Path("rec"), "--size", size,
                                              "--seconds", smoke ? "20" : "600", "--no-audio", "--no-position"},
                                             &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (code == 0) path = out;
  return path;
}

std::string FreshFolder(const std::string& name) {
  const std::string dir = Folder().Path(name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

bool SyncFolder(const std::string& dir) {
  bool synced = true;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) synced = SyncFile(entry.path().string()) && synced;
  return synced;
}

// One export through the engine's controller, waited for by polling its messages as the
// backup dialog's timer does (every 10 ms here), and its outputs synced.
Cost LumoExport(const std::string& source, int kindFlag, bool* ok) {
  const std::string out = FreshFolder("lumo");
  return CostHere([&] {
    MemoryWindow window(1, 1);
    ExportJob avi;
    avi.SetSpan(0, 0);
    int outputs = 0;
    if (!avi.Start(source.c_str(), &outputs, out.c_str(), &window, 0x464, ExportKindForFlag(kindFlag))) {
      *ok = false;
      return;
    }
    for (;;) {
      const std::vector<PostedMessage> messages = window.Messages();
      if (!messages.empty() && messages.back().lParam == 100) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    avi.Stop();
    if (static_cast<int>(window.Messages().back().wParam) == -1 || !SyncFolder(out)) *ok = false;
  });
}

Cost FfmpegCopy(const std::string& source, const char* extension, bool* ok) {
  const std::string out = FreshFolder("ffmpeg") + "/copy" + extension;
  Cost cost = RunPeer({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-map", "0:v", "-c", "copy", out}, ok);
  const Cost sync = CostHere([&] { *ok = SyncFile(out) && *ok; });
  cost.wall += sync.wall;
  cost.cpu += sync.cpu;
  return cost;
}

void PrintSpread(const char* label, const std::vector<double>& values) {
  std::printf("    %-46s ", label);
  Spread::Of(values).Print("%.3f");
  std::printf("\n");
}

std::vector<double> Ratios(const std::vector<Cost>& a, const std::vector<Cost>& b, double Cost::*field) {
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (b[i].*field > 0) ratios.push_back(a[i].*field / b[i].*field);
  return ratios;
}

std::vector<double> Column(const std::vector<Cost>& costs, double Cost::*field) {
  std::vector<double> values;
  for (const Cost& cost : costs) values.push_back(cost.*field);
  return values;
}

}  // namespace

int main() {
  const std::string& source = Recording();
  if (source.empty()) {
    std::fprintf(stderr, "export_bench: no recording\n");
    return 1;
  }
  struct Format {
    const char* name;
    int kindFlag;
    const char* extension;
    std::vector<Cost> lumo, ffmpeg;
  };
  std::vector<Format> formats = {{"avi", 1, ".avi", {}, {}}, {"asf", 0, ".asf", {}, {}}, {"mp4", 2, ".mp4", {}, {}}};
  std::vector<double> starts;
  bool ok = true;
  // The source in the page cache, and each side's code loaded once, before any run.
  FfmpegCopy(source, ".mp4", &ok);
  LumoExport(source, 2, &ok);
  for (int run = 0; run < Runs() && ok; ++run) {
    starts.push_back(RunPeer({"ffmpeg", "-hide_banner", "-version"}, &ok).wall);
    for (Format& f : formats) {
      if (run % 2 == 0) {
        f.lumo.push_back(LumoExport(source, f.kindFlag, &ok));
        f.ffmpeg.push_back(FfmpegCopy(source, f.extension, &ok));
      } else {
        f.ffmpeg.push_back(FfmpegCopy(source, f.extension, &ok));
        f.lumo.push_back(LumoExport(source, f.kindFlag, &ok));
      }
    }
  }
  if (!ok) {
    std::fprintf(stderr, "export_bench: an export failed\n");
    return 1;
  }
  std::printf("export of %s (%lld bytes), %s; both sides sync their outputs; %d runs\n", source.c_str(),
              static_cast<long long>(std::filesystem::file_size(source)),
              Smoke() ? "20 s of 352x288 H.264" : "600 s of 1920x1080 H.264 at 4 Mbit/s", Runs());
  PrintSpread("ffmpeg's process start (ffmpeg -version), s", starts);
  for (const Format& f : formats) {
    std::printf("  %s:\n", f.name);
    PrintSpread("Lumo wall time, s", Column(f.lumo, &Cost::wall));
    PrintSpread("ffmpeg -c copy wall time, s", Column(f.ffmpeg, &Cost::wall));
    PrintSpread("Lumo CPU time, s", Column(f.lumo, &Cost::cpu));
    PrintSpread("ffmpeg CPU time, s", Column(f.ffmpeg, &Cost::cpu));
    PrintSpread(std::string(f.name) == "asf" ? "wall, Lumo / ffmpeg (goal <= 1.2)" : "wall, Lumo / ffmpeg (goal <= 1.0)",
                Ratios(f.lumo, f.ffmpeg, &Cost::wall));
    PrintSpread(std::string(f.name) == "asf" ? "CPU, Lumo / ffmpeg (goal <= 1.1)" : "CPU, Lumo / ffmpeg",
                Ratios(f.lumo, f.ffmpeg, &Cost::cpu));
  }
  return 0;
}
