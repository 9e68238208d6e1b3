// Export of a 10-minute 1080p recording (an ASF recording of H.264 at 4 Mbit/s, without
// sound, so that both sides only copy the stream) to AVI, ASF and MP4 through the
// engine's export job, against `ffmpeg -c copy` of the same span from the same source
// into the same format. One iteration is one whole export into a fresh folder; every
// pair runs in the same process, one after the other, several times. Printed at the
// end: per format the ratio of the medians (ours / ffmpeg; the goal is at most 1.5)
// and the range of the per-run ratios. LUMO_BENCH_SMOKE: a 20-second 352x288
// recording and one repetition.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "export/avi.h"
#include "fixtures/run_program.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "platform/memory_window.h"

namespace {

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
int Repetitions() { return Smoke() ? 1 : 5; }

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

// One export through the engine's controller, waited for by polling its messages as the
// backup dialog's timer does (every 10 ms here).
void BM_LumoExport(benchmark::State& state, int kindFlag) {
  const std::string& source = Recording();
  if (source.empty()) return state.SkipWithError("no recording");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = FreshFolder("lumo");
    MemoryWindow window(1, 1);
    CAvi avi;
    avi.SetSpan(0, 0);
    state.ResumeTiming();
    int outputs = 0;
    if (!avi.Start(source.c_str(), &outputs, out.c_str(), &window, 0x464, ExportKindForFlag(kindFlag)))
      return state.SkipWithError("export did not start");
    for (;;) {
      const std::vector<PostedMessage> messages = window.Messages();
      if (!messages.empty() && messages.back().lParam == 100) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    avi.Stop();
    if (static_cast<int>(window.Messages().back().wParam) == -1) return state.SkipWithError("export failed");
  }
}

void BM_FfmpegCopy(benchmark::State& state, const char* extension) {
  const std::string& source = Recording();
  if (source.empty()) return state.SkipWithError("no recording");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = FreshFolder("ffmpeg") + "/copy" + extension;
    state.ResumeTiming();
    if (lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-map", "0:v", "-c", "copy",
                                   out}) != 0)
      return state.SkipWithError("ffmpeg failed");
  }
}

// Keeps every repetition's time per benchmark, to print medians and ranges at the end.
class SpreadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        m_times[run.run_name.function_name].push_back(
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nexport time, ours / ffmpeg -c copy (goal <= 1.5): median ratio [range of run ratios]\n");
    for (const char* format : {"avi", "asf", "mp4"}) {
      const auto ours = m_times.find(std::string("BM_LumoExport/") + format);
      const auto peer = m_times.find(std::string("BM_FfmpegCopy/") + format);
      if (ours == m_times.end() || peer == m_times.end()) continue;
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(ours->second.size(), peer->second.size()); ++i)
        ratios.push_back(ours->second[i] / peer->second[i]);
      std::sort(ratios.begin(), ratios.end());
      std::printf("  %s: %.2f s vs %.2f s, ratio %.3f [%.3f .. %.3f]\n", format, Median(ours->second),
                  Median(peer->second), Median(ours->second) / Median(peer->second), ratios.front(), ratios.back());
    }
  }

 private:
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const struct {
    const char* format;
    int kindFlag;
    const char* extension;
  } formats[] = {{"avi", 1, ".avi"}, {"asf", 0, ".asf"}, {"mp4", 2, ".mp4"}};
  for (const auto& f : formats) {
    benchmark::RegisterBenchmark((std::string("BM_LumoExport/") + f.format).c_str(), BM_LumoExport, f.kindFlag)
        ->Iterations(1)->Repetitions(Repetitions())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_FfmpegCopy/") + f.format).c_str(), BM_FfmpegCopy, f.extension)
        ->Iterations(1)->Repetitions(Repetitions())->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  SpreadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
