// Live view at scale: 9 and 16 live channels of 1080p25 H.264 handed to InputData in
// real time, one thread per channel, each drawn into a 640 x 360 memory window.
// Compared with a fair peer doing the same work: the same stream decoded by bare
// libavcodec (one thread per channel, each decoder single-threaded, paced at 25 fps)
// and scaled to the window's size with libswscale (fast bilinear, to BGRA). Measured:
// the CPU seconds each spends per second of video and channel, the resident memory each
// channel adds, and beside them bare single-threaded libavcodec decoding the stream
// unpaced. Goals: engine CPU at most 1.2 x the peer's, memory at most 1.3 x.
//
// Each run of the engine and of the peer is a process of its own (this program started
// again with --run), so that neither inherits the other's heap or caches; the two
// alternate, and the figures are the median and range over the runs, the CPU ratio
// taken pairwise (the n-th engine run with the n-th peer run).
//
// LUMO_BENCH_SMOKE set: one and two channels, about a second of video, one run each.
// LUMO_BENCH_RUNS: the number of runs of each (default 5).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/decode.h"
#include "fixtures/access_unit.h"
#include "fixtures/run_program.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "lumo/frame_formats.h"
#include "platform/memory_window.h"
#include "peer_decoder.h"
#include "ratio_reporter.h"

using lumo_fixtures::AccessUnit;

namespace {

constexpr double FRAME_SECONDS = 0.04;
constexpr int WINDOW_WIDTH = 640, WINDOW_HEIGHT = 360;

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
double VideoSeconds() { return Smoke() ? 1.0 : 4.0; }
int Runs() {
  const char* runs = std::getenv("LUMO_BENCH_RUNS");
  return Smoke() ? 1 : runs && std::atoi(runs) > 0 ? std::atoi(runs) : 5;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs feed(channel, unit) for every unit of every channel on a thread per channel,
// each unit when it is due at 25 fps; channels start a little apart, as cameras do.
template <class Feed>
void FeedInRealTime(int channels, size_t units, Feed feed) {
  const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  std::vector<std::thread> feeders;
  for (int channel = 0; channel < channels; ++channel)
    feeders.emplace_back([&, channel] {
      const auto first = start + std::chrono::microseconds(40000 * channel / channels);
      for (size_t n = 0; n < units; ++n) {
        std::this_thread::sleep_until(first + std::chrono::microseconds(40000 * n));
        feed(channel, n);
      }
    });
  for (std::thread& feeder : feeders) feeder.join();
}

struct Measured {
  double cpu = 0;       // CPU seconds per second of video and channel
  double resident = 0;  // MB added per channel
  double bare = 0;      // bare unpaced decoding: CPU seconds per second of video
};

Measured RunEngine(int channels, const std::vector<AccessUnit>& units) {
  CLumo_Decode* engine = CreateDecode();
  engine->Init(0);
  std::vector<std::unique_ptr<MemoryWindow>> windows;
  std::vector<int> indexes;
  const double residentBefore = ResidentMegabytes();
  uint8_t header[40] = {};
  for (int channel = 0; channel < channels; ++channel) {
    windows.push_back(std::make_unique<MemoryWindow>(WINDOW_WIDTH, WINDOW_HEIGHT));
    indexes.push_back(engine->OpenChannel(windows.back().get(), 0));
    engine->InputData(indexes.back(), STREAM_HEADER_LIVE, header, sizeof header, 0, 0);
  }
  const double cpuBefore = ProcessCpuSeconds();
  FeedInRealTime(channels, units.size(), [&](int channel, size_t n) {
    const AccessUnit& unit = units[n];
    const uint64_t pts = 1'000'000 + n * 40000;
    engine->InputData(indexes[static_cast<size_t>(channel)],
                      static_cast<int>(unit.key ? FRAME_CODE_VIDEO_KEY : FRAME_CODE_VIDEO), unit.bytes.data(),
                      static_cast<int>(unit.bytes.size()), static_cast<uint32_t>(pts), 0);
  });
  auto* decode = static_cast<CDecode*>(engine);
  for (int index : indexes)
    while (decode->ChannelAt(index)->work.QueuedFrames() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Measured m;
  m.cpu = (ProcessCpuSeconds() - cpuBefore) / (static_cast<double>(units.size()) * FRAME_SECONDS * channels);
  m.resident = (ResidentMegabytes() - residentBefore) / channels;
  engine->CloseAll();
  engine->Release();
  return m;
}

Measured RunPeer(int channels, const std::vector<AccessUnit>& units) {
  const double residentBefore = ResidentMegabytes();
  std::vector<std::unique_ptr<CPeerDecoder>> peers;
  for (int channel = 0; channel < channels; ++channel) peers.push_back(std::make_unique<CPeerDecoder>(WINDOW_WIDTH, WINDOW_HEIGHT));
  const double cpuBefore = ProcessCpuSeconds();
  FeedInRealTime(channels, units.size(),
                 [&](int channel, size_t n) { peers[static_cast<size_t>(channel)]->Decode(units[n].bytes.data(), units[n].bytes.size()); });
  Measured m;
  const double videoSeconds = static_cast<double>(units.size()) * FRAME_SECONDS;
  m.cpu = (ProcessCpuSeconds() - cpuBefore) / (videoSeconds * channels);
  m.resident = (ResidentMegabytes() - residentBefore) / channels;
  peers.clear();

  CPeerDecoder bare(WINDOW_WIDTH, WINDOW_HEIGHT);
  const double bareBefore = ThreadCpuSeconds();
  for (const AccessUnit& unit : units) bare.Decode(unit.bytes.data(), unit.bytes.size(), false);
  m.bare = (ThreadCpuSeconds() - bareBefore) / videoSeconds;
  return m;
}

// The child: one run of the engine or the peer; prints its figures on one line.
int RunChild(const std::string& who, int channels, const std::string& streamPath) {
  const std::vector<AccessUnit> units = lumo_fixtures::ReadAccessUnits(streamPath, lumo_fixtures::Codec::H264);
  if (units.empty() || channels <= 0) return 1;
  const Measured m = who == "engine" ? RunEngine(channels, units) : RunPeer(channels, units);
  std::printf("%.6f %.3f %.6f\n", m.cpu, m.resident, m.bare);
  return 0;
}

std::string ThisProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

bool RunOnce(const std::string& who, int channels, const std::string& streamPath, Measured* m) {
  std::string output;
  if (lumo_fixtures::RunProgram({ThisProgram(), "--run", who, std::to_string(channels), streamPath}, &output) != 0)
    return false;
  // The figures are the child's last line.
  while (!output.empty() && output.back() == '\n') output.pop_back();
  const size_t lineStart = output.rfind('\n');
  const std::string last = lineStart == std::string::npos ? output : output.substr(lineStart + 1);
  return std::sscanf(last.c_str(), "%lf %lf %lf", &m->cpu, &m->resident, &m->bare) == 3;
}

void PrintLine(const char* label, const std::vector<double>& values, const char* format) {
  std::printf("  %-52s ", label);
  Spread::Of(values).Print(format);
  std::printf("\n");
}

int RunMode(int channels, const std::string& streamPath) {
  std::vector<double> engineCpu, peerCpu, bareCpu, cpuRatio, bareRatio, engineResident, peerResident, residentRatio;
  for (int run = 0; run < Runs(); ++run) {
    Measured engine, peer;
    if (!RunOnce("engine", channels, streamPath, &engine) || !RunOnce("peer", channels, streamPath, &peer)) {
      std::fprintf(stderr, "a run with %d channels failed\n", channels);
      return 1;
    }
    engineCpu.push_back(engine.cpu);
    peerCpu.push_back(peer.cpu);
    bareCpu.push_back(peer.bare);
    cpuRatio.push_back(engine.cpu / peer.cpu);
    bareRatio.push_back(engine.cpu / peer.bare);
    engineResident.push_back(engine.resident);
    peerResident.push_back(peer.resident);
    residentRatio.push_back(engine.resident / std::max(peer.resident, 0.001));
  }
  std::printf("%d live channels of 1080p25 into %dx%d windows:\n", channels, WINDOW_WIDTH, WINDOW_HEIGHT);
  PrintLine("engine CPU s per video s and channel", engineCpu, "%.4f");
  PrintLine("peer (paced libavcodec + libswscale) CPU s", peerCpu, "%.4f");
  PrintLine("bare unpaced single-threaded libavcodec CPU s", bareCpu, "%.4f");
  PrintLine("engine CPU / peer's (goal 1.2 at most)", cpuRatio, "%.3f");
  PrintLine("engine CPU / bare unpaced decoding", bareRatio, "%.3f");
  PrintLine("engine MB resident per channel", engineResident, "%.1f");
  PrintLine("peer MB resident per channel", peerResident, "%.1f");
  PrintLine("engine memory / peer's (goal 1.3 at most)", residentRatio, "%.3f");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 3 < argc; ++i)
    if (std::strcmp(argv[i], "--run") == 0) return RunChild(argv[i + 1], std::atoi(argv[i + 2]), argv[i + 3]);

  const lumo_fixtures::TempFolder folder("lumo-live-bench");
  const std::string streamPath = folder.Path("live.264");
  if (lumo_fixtures::MakeAccessUnits(
          {.source = "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(VideoSeconds()),
           .bitRate = "4M",
           .delimiters = true},
          streamPath)
          .empty())
    return 1;
  int failed = 0;
  for (const int channels : Smoke() ? std::vector<int>{1, 2} : std::vector<int>{9, 16})
    failed |= RunMode(channels, streamPath);
  return failed;
}
