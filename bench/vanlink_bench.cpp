// The device library at scale: 200 simulated units dialled in to the login service at
// once, and 16 live channels (channels 1 to 8 of two units) of 704 x 576 H.264 at
// 2 Mbit/s, sent at their real pace over loopback. The units run in a child process, so
// the processor time measured is the library's alone. Measured:
// - processor time per idle dialled-in unit (keep-alives only);
// - processor time per delivered megabyte, and the delay from a frame leaving the unit
//   (its time stamp is the unit's clock when it is sent) to its callback, median and
//   99th percentile: through the library over the dialled-in connections, through the
//   library over connections of its own, and — the fair peer — a bare reader of the
//   same protocol on connections of its own (one thread per channel, no callbacks, no
//   handles), all on the same frames at the same pace in the same run.
// Each figure is the median (and range) of several runs.
//
// LUMO_BENCH_SMOKE set: one short run of each.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avfile/avfile.h"
#include "eight_channel_recording.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "recordings.h"
#include "unit_server.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire_socket.h"

namespace {

constexpr int kUnits = 200;
constexpr int kLiveUnits = 2;  // × 8 channels

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
double MeasureSeconds() { return Smoke() ? 0.5 : 4.0; }
int Runs() { return Smoke() ? 1 : 3; }

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

uint64_t WallMicros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Fixed once, in the benchmark's own process, so that the child listens where it asks.
std::string DirectAddress(int index) {
  static const unsigned pid = static_cast<unsigned>(getpid());
  return "127." + std::to_string(16 + (pid >> 8) % 224) + "." + std::to_string(pid & 0xFF) + "." +
         std::to_string(200 + index);
}

std::string UnitId(int index) {
  char id[16];
  std::snprintf(id, sizeof id, "SIM-%03d", index);
  return id;
}

// A recording of eight identical channels, 4 s of 704 x 576 H.264 at 25 pictures a second.
bool MakeRecording(const lumo_fixtures::TempFolder& folder) {
  const auto units = lumo_fixtures::MakeAccessUnits(
      {.source = "testsrc2=size=704x576:rate=25:duration=4", .bitRate = "2M", .preset = "ultrafast",
       .delimiters = true},
      folder.Path("live.264"));
  return WriteEightChannelRecording(units, folder.Path("live.cv1"));
}

// The child process: every unit, until the parent closes the pipe.
[[noreturn]] void RunUnits(const std::string& folder, int control) {
  uint16_t port = 0;
  if (read(control, &port, sizeof port) != sizeof port) _exit(1);
  AVFILE_Initialize();
  CRecordings recordings;
  std::string error;
  if (!recordings.Load(folder, error)) _exit(2);
  std::vector<std::unique_ptr<CUnitServer>> units;
  for (int i = 0; i < kUnits + kLiveUnits; ++i) {
    SimOptions options;
    options.recordings = folder;
    options.config = folder + "/unit-" + std::to_string(i) + ".xml";
    if (i < kUnits) {
      options.id = UnitId(i);
      options.dialHost = "127.0.0.1";
      options.dialPort = port;
    } else {
      options.id = "DIRECT-" + std::to_string(i - kUnits);
      options.listen = DirectAddress(i - kUnits);
    }
    units.push_back(std::make_unique<CUnitServer>(options, recordings));
    if (!units.back()->Start(error)) _exit(3);
  }
  char byte;
  while (read(control, &byte, 1) > 0) {
  }
  _exit(0);  // the units end with the process; their connections close with it
}

// What one channel's receiver saw while measuring.
struct ChannelStats {
  std::atomic<bool> measuring{false};
  uint64_t bytes = 0;
  std::vector<double> delaysMs;  // the receiver's alone until it is stopped
  void Frame(int32_t length, uint64_t pts) {
    if (!measuring) return;
    bytes += static_cast<uint64_t>(length);
    if (pts) delaysMs.push_back((static_cast<double>(WallMicros()) - static_cast<double>(pts)) / 1000.0);
  }
};

struct RunFigures {
  double cpuPerMb = 0, medianMs = 0, p99Ms = 0, megabytes = 0;
};

RunFigures Summarise(const std::vector<std::unique_ptr<ChannelStats>>& channels, double cpuSeconds) {
  RunFigures figures;
  std::vector<double> delays;
  uint64_t bytes = 0;
  for (const auto& channel : channels) {
    bytes += channel->bytes;
    delays.insert(delays.end(), channel->delaysMs.begin(), channel->delaysMs.end());
  }
  figures.megabytes = static_cast<double>(bytes) / 1e6;
  figures.cpuPerMb = figures.megabytes > 0 ? cpuSeconds * 1000.0 / figures.megabytes : 0;  // ms per MB
  std::sort(delays.begin(), delays.end());
  if (!delays.empty()) {
    figures.medianMs = delays[delays.size() / 2];
    figures.p99Ms = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
  }
  return figures;
}

// Warms up, then measures every channel for the measuring time.
double MeasureWindow(const std::vector<std::unique_ptr<ChannelStats>>& channels) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double before = ProcessCpuSeconds();
  for (const auto& channel : channels) channel->measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
  for (const auto& channel : channels) channel->measuring = false;
  return ProcessCpuSeconds() - before;
}

void OnLive(const void*, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh, void* user) {
  if (type == VANLINK_FRAME_STREAM_HEADER) return;
  static_cast<ChannelStats*>(user)->Frame(length, static_cast<uint64_t>(ptsHigh) << 32 | ptsLow);
}

// 16 live channels through the library: addresses[u] is unit u's address or ID.
RunFigures ThroughLibrary(const std::vector<std::string>& addresses) {
  std::vector<std::unique_ptr<ChannelStats>> channels;
  std::vector<VANLINK_HANDLE> handles;
  for (const auto& address : addresses)
    for (int channel = 0; channel < 8; ++channel) {
      channels.push_back(std::make_unique<ChannelStats>());
      VANLINK_HANDLE handle = 0;
      if (VANLINK_OpenRealPlayDevServerMode(address.c_str(), 6688, channel, 0, 1, 0, "", "", &handle) != VANLINK_OK)
        continue;
      VANLINK_SetRealDataCallBack(handle, OnLive, channels.back().get());
      VANLINK_StartRealPlay(handle, 0);
      handles.push_back(handle);
    }
  const double cpu = MeasureWindow(channels);
  for (const VANLINK_HANDLE handle : handles) VANLINK_CloseRealPlay(handle);
  return Summarise(channels, cpu);
}

// The fair peer: the same channels read with the protocol's own codec on one thread per
// channel, without the library's handles, callbacks and locks.
void BareChannel(const std::string& address, int channel, ChannelStats& stats, const std::atomic<bool>& stop) {
  const int fd = vanlink::ConnectTcp(address, 6688, 5000);
  std::unique_ptr<vanlink::Channel> link = fd >= 0 ? vanlink::Channel::Client(fd) : nullptr;
  if (!link || !link->HandshakeWithin(5000)) return;
  vanlink::SendAll(*link, vanlink::EncodeMessage(vanlink::Kind::Login, 1, 1,
                                              vanlink::Encode(vanlink::Login{vanlink::SessionKind::Live, "", ""})),
                   5000);
  vanlink::SendAll(*link, vanlink::EncodeMessage(vanlink::Kind::LiveStart, 1, 2,
                                              vanlink::Encode(vanlink::LiveStart{static_cast<uint8_t>(channel), 0})),
                   5000);
  vanlink::MessageStream stream(*link);
  int64_t lastSent = vanlink::NowMs();
  while (!stop) {
    vanlink::Message message;
    const auto got = stream.Receive(message, 50);
    if (got == vanlink::MessageStream::Result::Message && message.head.kind == vanlink::Kind::Frame) {
      vanlink::FrameView frame;
      if (vanlink::Decode(message.payload, frame) && frame.type != VANLINK_FRAME_STREAM_HEADER)
        stats.Frame(static_cast<int32_t>(frame.length), frame.pts);
    } else if (got != vanlink::MessageStream::Result::Message && got != vanlink::MessageStream::Result::Timeout) {
      break;
    }
    if (vanlink::NowMs() - lastSent >= vanlink::kKeepAliveMs) {
      vanlink::SendAll(*link, vanlink::EncodeMessage(vanlink::Kind::KeepAlive, 1, 0), 1000);
      lastSent = vanlink::NowMs();
    }
  }
}

RunFigures BareReader(const std::vector<std::string>& addresses) {
  std::vector<std::unique_ptr<ChannelStats>> channels;
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  for (const auto& address : addresses)
    for (int channel = 0; channel < 8; ++channel) {
      channels.push_back(std::make_unique<ChannelStats>());
      threads.emplace_back(BareChannel, address, channel, std::ref(*channels.back()), std::cref(stop));
    }
  const double cpu = MeasureWindow(channels);
  stop = true;
  for (auto& thread : threads) thread.join();
  return Summarise(channels, cpu);
}

struct Range {
  double median, low, high;
};
Range Of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

void Print(const char* label, const std::vector<double>& values, const char* unit) {
  const Range range = Of(values);
  std::printf("%-52s %10.3f %-6s (%.3f .. %.3f)\n", label, range.median, unit, range.low, range.high);
}

void PrintRuns(const char* name, const std::vector<RunFigures>& runs) {
  std::vector<double> cpu, median, p99, mb;
  for (const auto& run : runs) {
    cpu.push_back(run.cpuPerMb);
    median.push_back(run.medianMs);
    p99.push_back(run.p99Ms);
    mb.push_back(run.megabytes);
  }
  std::printf("%s:\n", name);
  Print("  processor time per delivered MB", cpu, "ms");
  Print("  delay unit -> callback, median", median, "ms");
  Print("  delay unit -> callback, 99th percentile", p99, "ms");
  Print("  delivered in the measuring window", mb, "MB");
}

void BM_DialledInUnitsAndLiveChannels(benchmark::State& state) {
  const lumo_fixtures::TempFolder folder("lumo-vanlink-bench");
  if (!MakeRecording(folder)) {
    state.SkipWithError("no recording (ffmpeg)");
    return;
  }
  const std::vector<std::string> direct = {DirectAddress(0), DirectAddress(1)};
  int control[2];
  if (pipe(control) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(control[1]);
    RunUnits(folder.Path(), control[0]);
  }
  close(control[0]);
  VANLINK_Initialize(-1);
  VANLINK_StartLoginService(0, 0);
  const uint16_t port = static_cast<uint16_t>(VANLINK_GetLoginServicePort());
  (void)!write(control[1], &port, sizeof port);

  // Every unit dialled in: the device search lists them.
  const std::string directList = direct[0] + "," + direct[1];
  VANLINK_SetSearchAddresses(directList.c_str());
  struct Counter {
    std::atomic<int> dialled{0};
    static void Found(const DeviceInfoRecord* record, int32_t status, void* user) {
      if (status >= 0 && record && std::string(record->deviceId).rfind("SIM-", 0) == 0)
        ++static_cast<Counter*>(user)->dialled;
    }
  };
  int dialled = 0;
  for (int attempt = 0; attempt < 100 && dialled < kUnits; ++attempt) {
    Counter counter;
    VANLINK_SetSearchCallBack(Counter::Found, &counter);
    VANLINK_StartSearchDevice(6688);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    VANLINK_StopSearchDevice();
    dialled = counter.dialled;
  }

  std::vector<double> idle;
  std::vector<RunFigures> dialledRuns, directRuns, bareRuns;
  for (auto _ : state) {
    for (int run = 0; run < Runs(); ++run) {
      const double before = ProcessCpuSeconds();
      std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
      idle.push_back((ProcessCpuSeconds() - before) * 1e6 / MeasureSeconds() / kUnits);
      dialledRuns.push_back(ThroughLibrary({UnitId(0), UnitId(1)}));
      directRuns.push_back(ThroughLibrary(direct));
      bareRuns.push_back(BareReader(direct));
    }
  }
  VANLINK_UnInitialize();
  close(control[1]);
  int status = 0;
  waitpid(child, &status, 0);

  std::printf("\n%d of %d units dialled in; 16 live channels of 704x576 H.264 at 2 Mbit/s, %d run(s) of %.1f s\n",
              dialled, kUnits, Runs(), MeasureSeconds());
  Print("processor time per idle dialled-in unit", idle, "us/s");
  PrintRuns("library, over the dialled-in connections", dialledRuns);
  PrintRuns("library, over connections of its own", directRuns);
  PrintRuns("bare protocol reader (the peer), same connections", bareRuns);
  std::vector<double> ratio;
  for (size_t i = 0; i < directRuns.size(); ++i)
    if (bareRuns[i].cpuPerMb > 0) ratio.push_back(directRuns[i].cpuPerMb / bareRuns[i].cpuPerMb);
  if (!ratio.empty()) Print("processor time per MB, library / bare reader", ratio, "x");
  if (dialled < kUnits) state.SkipWithError("not every unit dialled in");
}
BENCHMARK(BM_DialledInUnitsAndLiveChannels)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
