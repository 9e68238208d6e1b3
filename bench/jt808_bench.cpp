// JT/T terminals at scale: 200 simulated terminals (lumo_jt_sim's core) connected to
// the JT/T 808 service, each reporting its position once a second, and 16 live
// channels (channels 1 to 8 of two terminals) of 704 x 576 H.264 at 2 Mbit/s in
// JT/T 1078 stream packets over loopback TCP. The fair peer: the same 16 channels of
// the same recording at the same pace from two of the project's own units
// (lumo_unit_sim's core), through the same library calls in the same run, with the 200
// terminals still connected. Terminals and units run in a child process, so the
// processor time measured is the library's alone. Measured per run:
// - processor time per connected terminal (heartbeats and 1 Hz positions, no viewer);
// - processor time per live channel, the background of the 200 terminals (measured
//   just before, over the same time) taken off, for the terminals and for the units,
//   and their ratio (goal: at most 1.2).
// Each figure is the median (and range) of 7 runs.
//
// LUMO_BENCH_SMOKE set: one short run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "avfile/avfile.h"
#include "jt_terminal_sim.h"
#include "recordings.h"
#include "sim_fleet.h"
#include "unit_server.h"
#include "vanlink/vanlink.h"

namespace {

constexpr int kTerminals = 200;
constexpr int kLiveSources = 2;  // x 8 channels

double MeasureSeconds() { return Smoke() ? 0.5 : 4.0; }
int Runs() { return Smoke() ? 1 : 7; }

std::string UnitAddress(int index) { return OwnLoopback(220 + index); }

std::string Phone(int index) { return Numbered("0139", 8, index); }

// The child: every terminal and unit, until the parent closes the pipe.
[[noreturn]] void RunSources(const std::string& folder, int control) {
  // The terminals' lines would bury the figures.
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
  uint16_t port = 0;
  if (read(control, &port, sizeof port) != sizeof port) _exit(1);
  AVFILE_Initialize();
  CRecordings recordings;
  std::string error;
  if (!recordings.Load(folder, error)) _exit(2);
  std::vector<std::unique_ptr<CUnitServer>> units;
  std::vector<std::unique_ptr<SimOptions>> unitOptions;
  for (int i = 0; i < kLiveSources; ++i) {
    unitOptions.push_back(std::make_unique<SimOptions>());
    unitOptions.back()->recordings = folder;
    unitOptions.back()->config = folder + "/unit-" + std::to_string(i) + ".xml";
    unitOptions.back()->id = "UNIT-" + std::to_string(i);
    unitOptions.back()->listen = UnitAddress(i);
    units.push_back(std::make_unique<CUnitServer>(*unitOptions.back(), recordings));
    if (!units.back()->Start(error)) _exit(3);
  }
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<JtSimOptions>> options;
  std::vector<std::thread> terminals;
  for (int i = 0; i < kTerminals; ++i) {
    options.push_back(std::make_unique<JtSimOptions>());
    JtSimOptions& o = *options.back();
    o.recordings = folder;
    o.port = port;
    o.phone = Phone(i);
    o.heartbeatS = 20;
    if (!o.route.Load(CGpsRoute::kLoop, error)) _exit(4);
    terminals.emplace_back([&o, &recordings, &stop] { CJtTerminalSim(o, recordings).Run(stop); });
  }
  char byte;
  while (read(control, &byte, 1) > 0) {
  }
  _exit(0);  // the terminals and units end with the process
}

struct Channel {
  std::atomic<bool> measuring{false};
  std::atomic<uint64_t> bytes{0};
};

void OnLive(const void*, int32_t length, int32_t type, uint32_t, uint32_t, void* user) {
  auto* channel = static_cast<Channel*>(user);
  if (type != VANLINK_FRAME_STREAM_HEADER && channel->measuring) channel->bytes += static_cast<uint64_t>(length);
}

struct LiveFigures {
  double cpuMsPerChannelSecond = 0, megabytes = 0;
};

// 16 live channels from sources[0..1] (terminal IDs or unit addresses): processor ms a
// second per channel, the background taken off.
LiveFigures Live(const std::vector<std::string>& sources) {
  // The background of the connected terminals, over the same time, just before.
  const double idleBefore = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
  const double background = ProcessCpuSeconds() - idleBefore;

  std::vector<std::unique_ptr<Channel>> channels;
  std::vector<VANLINK_HANDLE> handles;
  for (const auto& source : sources)
    for (int c = 0; c < 8; ++c) {
      channels.push_back(std::make_unique<Channel>());
      VANLINK_HANDLE handle = 0;
      if (VANLINK_OpenRealPlayDevServerMode(source.c_str(), VANLINK_DEVICE_PORT, c, 0, 1, 0, "", "", &handle) !=
          VANLINK_OK)
        continue;
      VANLINK_SetRealDataCallBack(handle, OnLive, channels.back().get());
      VANLINK_StartRealPlay(handle, 0);
      handles.push_back(handle);
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double before = ProcessCpuSeconds();
  for (auto& channel : channels) channel->measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
  for (auto& channel : channels) channel->measuring = false;
  const double used = ProcessCpuSeconds() - before;
  for (const VANLINK_HANDLE handle : handles) {
    VANLINK_SetRealDataCallBack(handle, nullptr, nullptr);
    VANLINK_StopRealPlay(handle);
    VANLINK_CloseRealPlay(handle);
  }
  LiveFigures figures;
  for (const auto& channel : channels) figures.megabytes += static_cast<double>(channel->bytes) / 1e6;
  figures.cpuMsPerChannelSecond =
      std::max(used - background, 0.0) * 1000.0 / MeasureSeconds() / static_cast<double>(channels.size());
  return figures;
}

void Print(const char* label, std::vector<double> values, const char* unit) {
  std::sort(values.begin(), values.end());
  std::printf("%-60s %9.3f %-7s (%.3f .. %.3f)\n", label, values[values.size() / 2], unit, values.front(),
              values.back());
}

int CountOnline() {
  struct Counter {
    std::atomic<int> online{0};
    static void Found(const DeviceInfoRecord* record, int32_t status, void* user) {
      if (status >= 0 && record && record->jtState == DEVICE_JT_ONLINE) ++static_cast<Counter*>(user)->online;
    }
  } counter;
  VANLINK_SetSearchCallBack(Counter::Found, &counter);
  VANLINK_StartSearchDevice(VANLINK_DEVICE_PORT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  VANLINK_StopSearchDevice();
  VANLINK_SetSearchCallBack(nullptr, nullptr);
  return counter.online;
}

void BM_TerminalsAndLiveChannels(benchmark::State& state) {
  const lumo_fixtures::TempFolder folder("lumo-jt808-bench");
  if (!MakeLiveRecording(folder)) {
    state.SkipWithError("no recording (ffmpeg)");
    return;
  }
  const std::vector<std::string> units = {UnitAddress(0), UnitAddress(1)};
  SourceProcess sources;
  if (!sources.Start([&](int control) { RunSources(folder.Path(), control); })) {
    state.SkipWithError("no child process");
    return;
  }
  VANLINK_Initialize(-1);
  VANLINK_StartJT808Service(0);
  std::string accepted;
  for (int i = 0; i < kTerminals; ++i) accepted += (i ? "," : "") + Phone(i);
  VANLINK_SetJT808Accepted(accepted.c_str());
  const uint16_t port = static_cast<uint16_t>(VANLINK_GetJT808ServicePort());
  sources.SendPort(port);
  VANLINK_SetSearchAddresses("127.0.0.1");
  int online = 0;
  for (int attempt = 0; attempt < 150 && online < kTerminals; ++attempt) online = CountOnline();

  std::vector<double> perTerminal, terminalChannel, unitChannel, ratio, terminalMb, unitMb;
  const std::vector<std::string> terminals = {"JT:" + Phone(0), "JT:" + Phone(1)};
  for (auto _ : state) {
    for (int run = 0; run < Runs(); ++run) {
      const double before = ProcessCpuSeconds();
      std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
      perTerminal.push_back((ProcessCpuSeconds() - before) * 1e6 / MeasureSeconds() / kTerminals);
      const LiveFigures jt = Live(terminals);
      const LiveFigures own = Live(units);
      terminalChannel.push_back(jt.cpuMsPerChannelSecond);
      unitChannel.push_back(own.cpuMsPerChannelSecond);
      terminalMb.push_back(jt.megabytes);
      unitMb.push_back(own.megabytes);
      if (own.cpuMsPerChannelSecond > 0) ratio.push_back(jt.cpuMsPerChannelSecond / own.cpuMsPerChannelSecond);
    }
  }
  VANLINK_UnInitialize();
  sources.Stop();

  std::printf("\n%d of %d terminals online with 1 Hz positions; 16 live channels of 704x576 H.264 at 2 Mbit/s, "
              "%d run(s) of %.1f s\n",
              online, kTerminals, Runs(), MeasureSeconds());
  Print("processor time per connected terminal", perTerminal, "us/s");
  Print("processor time per live channel, JT/T terminals", terminalChannel, "ms/s");
  Print("processor time per live channel, own units (the peer)", unitChannel, "ms/s");
  Print("delivered in the measuring window, JT/T terminals", terminalMb, "MB");
  Print("delivered in the measuring window, own units", unitMb, "MB");
  if (!ratio.empty()) Print("processor time per live channel, terminals / units (goal <= 1.2)", ratio, "x");
  if (online < kTerminals) state.SkipWithError("not every terminal came online");
}
BENCHMARK(BM_TerminalsAndLiveChannels)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
