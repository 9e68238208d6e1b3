// The player's download of a recording against copying the same file with cp. A
// simulated unit in a child process serves a four-channel container file (704 x 576
// H.264 at 2 Mbit/s per channel) over loopback as fast as the connection takes it
// (--unpaced); the download goes through libvanlink and the player's download worker
// (the frame queue, the writer thread, libavfile) into a new container file. The peer
// copies the same source file with cp. Both outputs are synced to the disk before the
// clock stops (the container writer syncs when it closes; the copy is synced after cp),
// each run writes into the same folder, and the runs alternate. Printed: each one's
// throughput and the ratio download / cp, median and range of 11 runs, over a
// recording of at least 200 MB.
//
// The unit listens on 127.A.B.77; LUMO_BENCH_LOOPBACK=127.A.B chooses the range
// (default: A and B from the process id). LUMO_BENCH_SMOKE set: a short recording and
// one run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avfile/avfile.h"
#include "device/download_worker.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "ratio_reporter.h"
#include "recordings.h"
#include "unit_server.h"
#include "vanlink/vanlink.h"

extern char** environ;

namespace {

constexpr int kChannels = 4;

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
int Runs() { return Smoke() ? 1 : 11; }
constexpr double kLeastBytes = 200e6;  // the recording's size in a full run

// The unit's loopback address in the range LUMO_BENCH_LOOPBACK names; empty when the
// setting is not a 127.A.B range.
std::string UnitAddress() {
  const char* range = std::getenv("LUMO_BENCH_LOOPBACK");
  if (!range || !*range) {
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string(16 + (pid >> 8) % 224) + "." + std::to_string(pid & 0xFF) + ".77";
  }
  unsigned a = 256, b = 256;
  char rest = 0;
  if (std::sscanf(range, "127.%u.%u%c", &a, &b, &rest) != 2 || a > 255 || b > 255) return {};
  return "127." + std::to_string(a) + "." + std::to_string(b) + ".77";
}

double FileMegabytes(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<double>(status.st_size) / 1e6 : 0;
}

// source.264: the channels side by side, the 4 s of pictures again and again.
bool MakeRecording(const lumo_fixtures::TempFolder& folder, uint32_t& durationMs) {
  const auto units = lumo_fixtures::MakeAccessUnits(
      {.source = "testsrc2=size=704x576:rate=25:duration=4", .bitRate = "2M", .preset = "ultrafast",
       .delimiters = true},
      folder.Path("pictures.264"));
  if (units.empty()) return false;
  size_t bytes = 0;
  for (const auto& unit : units) bytes += unit.bytes.size() * kChannels;
  // The 4 s of pictures again and again until the recording holds kLeastBytes.
  const int repeats = Smoke() ? 1 : static_cast<int>(kLeastBytes / static_cast<double>(bytes)) + 1;
  int writer = 0;
  if (AVFILE_FWOpenFile(folder.Path("source.264").c_str(), (1 << kChannels) - 1, nullptr, 0, 0, &writer) != AVFILE_OK)
    return false;
  uint64_t pts = 1000000;
  for (int repeat = 0; repeat < repeats; ++repeat)
    for (const auto& unit : units) {
      for (int channel = 0; channel < kChannels; ++channel) {
        AVFILE_FRAME frame{};
        frame.pts = pts;
        frame.data = const_cast<uint8_t*>(unit.bytes.data());
        frame.length = static_cast<int32_t>(unit.bytes.size());
        frame.type = unit.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
        frame.channel = channel;
        if (AVFILE_FWWriteFrame(writer, &frame) != AVFILE_OK) return false;
      }
      pts += 40000;
    }
  durationMs = static_cast<uint32_t>((pts - 1000000) / 1000);
  return AVFILE_FECloseFile(writer) == AVFILE_OK;
}

// The child process: one unit, until the parent ends it.
[[noreturn]] void RunUnit(const std::string& folder, const std::string& address, int control) {
  AVFILE_Initialize();
  CRecordings recordings;
  std::string error;
  if (!recordings.Load(folder, error)) _exit(2);
  SimOptions options;
  options.recordings = folder;
  options.listen = address;
  options.config = folder + "/unit.xml";
  options.unpaced = true;
  CUnitServer unit(options, recordings);
  if (!unit.Start(error)) _exit(3);
  const char ready = 1;
  if (write(control, &ready, 1) != 1) _exit(4);
  for (;;) pause();
}

struct Finished {
  std::mutex lock;
  std::condition_variable changed;
  int code = 1;  // 1: not yet
  static void Event(int32_t code, int32_t, void* user) {
    auto* self = static_cast<Finished*>(user);
    if (code == VANLINK_EVENT_CONNECTED) return;
    std::lock_guard<std::mutex> guard(self->lock);
    self->code = code;
    self->changed.notify_all();
  }
};

void OnData(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh,
            void* user) {
  static_cast<DownloadWorker*>(user)->Push(channel, data, length, type, ptsLow, ptsHigh);
}

// One download of the whole recording into folder; its seconds, or -1 when it failed.
double Download(const std::string& address, const std::string& folder, uint32_t durationMs) {
  RecordFileInfo record{};
  std::strcpy(record.fileName, "source.264");
  record.channelMask = (1u << kChannels) - 1;
  const auto start = std::chrono::steady_clock::now();
  VANLINK_HANDLE handle = 0;
  if (VANLINK_OpenPlaybackDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, &record, record.channelMask, 0,
                                        static_cast<int32_t>(durationMs + 1000), 0, &handle) != VANLINK_OK)
    return -1;
  DownloadWorker worker(nullptr, record, folder);
  Finished finished;
  worker.Start();
  VANLINK_SetPlaybackMsgCallBack(handle, &Finished::Event, &finished);
  VANLINK_SetPlaybackDataCallBack(handle, &OnData, &worker);
  VANLINK_StartPlayback(handle);
  {
    std::unique_lock<std::mutex> lock(finished.lock);
    finished.changed.wait_for(lock, std::chrono::minutes(5), [&] { return finished.code != 1; });
  }
  VANLINK_StopPlayback(handle);
  VANLINK_ClosePlayback(handle);
  const bool written = worker.Finish() == 0 && finished.code == VANLINK_EVENT_FINISHED;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  worker.Discard();  // the download is written and closed; only its time counts
  return written ? seconds : -1;
}

// cp of the source, the copy synced; its seconds, or -1.
double Copy(const std::string& source, const std::string& target) {
  const auto start = std::chrono::steady_clock::now();
  std::string cp = "cp", from = source, to = target;
  char* argv[] = {cp.data(), from.data(), to.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  const int fd = open(target.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(target.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && synced ? seconds : -1;
}

void BM_DownloadAgainstCopy(benchmark::State& state) {
  AVFILE_Initialize();
  const lumo_fixtures::TempFolder folder("lumo-download-bench");
  const lumo_fixtures::TempFolder out("lumo-download-out");
  uint32_t durationMs = 0;
  if (!MakeRecording(folder, durationMs)) {
    state.SkipWithError("no recording (ffmpeg)");
    return;
  }
  const std::string address = UnitAddress();
  if (address.empty()) {
    state.SkipWithError("LUMO_BENCH_LOOPBACK is not a 127.A.B range");
    return;
  }
  int control[2];
  if (pipe(control) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(control[0]);
    RunUnit(folder.Path(), address, control[1]);
  }
  close(control[1]);
  char ready = 0;
  const bool started = read(control[0], &ready, 1) == 1;
  VANLINK_Initialize(-1);
  const double megabytes = FileMegabytes(folder.Path("source.264"));
  std::vector<double> download, copy, ratio;
  for (auto _ : state) {
    for (int run = 0; started && run < Runs(); ++run) {
      const double downloaded = Download(address, out.Path(), durationMs);
      const double copied = Copy(folder.Path("source.264"), out.Path("copy.264"));
      if (downloaded <= 0 || copied <= 0) continue;
      download.push_back(megabytes / downloaded);
      copy.push_back(megabytes / copied);
      ratio.push_back(copied / downloaded);
    }
  }
  VANLINK_UnInitialize();
  close(control[0]);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("\n%.1f MB recording (%d channels of 704x576 H.264 at 2 Mbit/s, %.0f s) from a unit on %s; both"
              " outputs synced; %zu run(s)\n",
              megabytes, kChannels, durationMs / 1000.0, address.c_str(), ratio.size());
  std::printf("%-58s ", "download from the unit (library + worker + writer), MB/s");
  Spread::Of(download).Print("%.1f");
  std::printf("\n%-58s ", "cp of the same file (the peer), MB/s");
  Spread::Of(copy).Print("%.1f");
  std::printf("\n%-58s ", "throughput ratio download / cp (goal >= 0.5)");
  Spread::Of(ratio).Print("%.3f");
  std::printf("\n");
  if (ratio.empty()) state.SkipWithError(started ? "no run completed" : "the unit did not start");
}
BENCHMARK(BM_DownloadAgainstCopy)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
