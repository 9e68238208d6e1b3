// The device library at scale: 200 simulated units dialled in to the login service at
// once, and 16 live channels (channels 1 to 8 of two units) of 704 x 576 H.264 at
// 2 Mbit/s, sent at their real pace over loopback. The units run in a child process, so
// the processor time measured is the library's alone. Everything runs twice: over TLS
// 1.3, as Lumo always does, and — the fair peer of the encryption — the same protocol
// in clear (a switch of the benchmark alone), same units, same frames, same pace.
// Measured in each:
// - the handshake of one connection to a unit (TCP connect, then TLS), median and 99th
//   percentile of 50 in a row;
// - processor time per live channel (ms of processor time per second of one channel);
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
#include <tuple>
#include <vector>

#include "avfile/avfile.h"
#include "recordings.h"
#include "sim_fleet.h"
#include "unit_server.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire_channel.h"
#include "vanlink/wire_socket.h"

namespace {

constexpr int kUnits = 200;
constexpr int kLiveUnits = 2;  // × 8 channels

double MeasureSeconds() { return Smoke() ? 0.5 : 3.0; }
int Runs() { return Smoke() ? 1 : 5; }

uint64_t WallMicros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

std::string DirectAddress(int index) { return OwnLoopback(200 + index); }

std::string UnitId(int index) { return Numbered("SIM-", 3, index); }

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
    options.key = folder + "/unit-" + std::to_string(i) + ".key";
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
  double cpuPerMb = 0, medianMs = 0, p99Ms = 0, megabytes = 0, cpuPerChannelMs = 0;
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
  figures.cpuPerChannelMs = channels.empty() ? 0 : cpuSeconds * 1000.0 / MeasureSeconds() / static_cast<double>(channels.size());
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
  std::vector<double> perChannel;
  for (const auto& run : runs) perChannel.push_back(run.cpuPerChannelMs);
  std::printf("%s:\n", name);
  Print("  processor time per live channel", perChannel, "ms/s");
  Print("  processor time per delivered MB", cpu, "ms");
  Print("  delay unit -> callback, median", median, "ms");
  Print("  delay unit -> callback, 99th percentile", p99, "ms");
  Print("  delivered in the measuring window", mb, "MB");
}

// Connections to the unit at address one after another: the time from connect to a
// finished handshake of each, in ms.
std::vector<double> HandshakeTimes(const std::string& address) {
  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    const auto begun = std::chrono::steady_clock::now();
    const int fd = vanlink::ConnectTcp(address, 6688, 5000);
    std::unique_ptr<vanlink::Channel> channel = fd >= 0 ? vanlink::Channel::Client(fd) : nullptr;
    if (!channel || !channel->HandshakeWithin(5000)) continue;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

struct ModeFigures {
  int dialled = 0;
  double dialInSeconds = 0;  // from the service's start until every unit had said HELLO
  std::vector<double> handshakes;
  std::vector<double> idle;
  std::vector<RunFigures> dialledRuns, directRuns, bareRuns;
};

// One whole measurement, over TLS or in clear: units made for it, gone after it.
ModeFigures Measure(const lumo_fixtures::TempFolder& folder, bool plain) {
  ModeFigures figures;
  vanlink::UsePlainChannelsForBenchmark(plain);
  const std::vector<std::string> direct = {DirectAddress(0), DirectAddress(1)};
  SourceProcess units;
  if (!units.Start([&](int control) { RunUnits(folder.Path(), control); })) return figures;
  VANLINK_Initialize(-1);
  const auto begun = std::chrono::steady_clock::now();
  VANLINK_StartLoginService(0, 0);
  const uint16_t port = static_cast<uint16_t>(VANLINK_GetLoginServicePort());
  units.SendPort(port);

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
  for (int attempt = 0; attempt < 100 && figures.dialled < kUnits; ++attempt) {
    Counter counter;
    VANLINK_SetSearchCallBack(Counter::Found, &counter);
    VANLINK_StartSearchDevice(6688);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    VANLINK_StopSearchDevice();
    figures.dialled = counter.dialled;
  }
  figures.dialInSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  figures.handshakes = HandshakeTimes(direct[0]);

  for (int run = 0; run < Runs(); ++run) {
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
    figures.idle.push_back((ProcessCpuSeconds() - before) * 1e6 / MeasureSeconds() / kUnits);
    figures.dialledRuns.push_back(ThroughLibrary({UnitId(0), UnitId(1)}));
    figures.directRuns.push_back(ThroughLibrary(direct));
    figures.bareRuns.push_back(BareReader(direct));
  }
  VANLINK_UnInitialize();
  units.Stop();
  vanlink::UsePlainChannelsForBenchmark(false);
  return figures;
}

void PrintMode(const char* name, const ModeFigures& figures) {
  std::printf("\n== %s: %d of %d units dialled in (%.1f s for all, with the units' start) ==\n", name, figures.dialled,
              kUnits, figures.dialInSeconds);
  if (!figures.handshakes.empty()) {
    const auto& h = figures.handshakes;
    std::printf("%-52s %10.3f ms     (p99 %.3f, %zu connections)\n", "connect and handshake, median", h[h.size() / 2],
                h[std::min(h.size() - 1, h.size() * 99 / 100)], h.size());
  }
  Print("processor time per idle dialled-in unit", figures.idle, "us/s");
  PrintRuns("library, over the dialled-in connections", figures.dialledRuns);
  PrintRuns("library, over connections of its own", figures.directRuns);
  PrintRuns("bare protocol reader (the peer), same connections", figures.bareRuns);
  std::vector<double> ratio;
  for (size_t i = 0; i < figures.directRuns.size(); ++i)
    if (figures.bareRuns[i].cpuPerMb > 0) ratio.push_back(figures.directRuns[i].cpuPerMb / figures.bareRuns[i].cpuPerMb);
  if (!ratio.empty()) Print("processor time per MB, library / bare reader", ratio, "x");
}

void BM_DialledInUnitsAndLiveChannels(benchmark::State& state) {
  const lumo_fixtures::TempFolder folder("lumo-vanlink-bench");
  if (!MakeLiveRecording(folder)) {
    state.SkipWithError("no recording (ffmpeg)");
    return;
  }
  ModeFigures tls, plain;
  for (auto _ : state) {
    tls = Measure(folder, false);
    plain = Measure(folder, true);
  }
  std::printf("\n16 live channels of 704x576 H.264 at 2 Mbit/s, %d run(s) of %.1f s in each mode\n", Runs(),
              MeasureSeconds());
  PrintMode("TLS 1.3 (as Lumo runs)", tls);
  PrintMode("the same protocol in clear (benchmark only)", plain);
  const auto perChannel = [](const std::vector<RunFigures>& runs, size_t i) { return runs[i].cpuPerChannelMs; };
  for (const auto& [label, tlsRuns, plainRuns] :
       {std::tuple{"CPU per live channel, TLS / clear, dialled-in", &tls.dialledRuns, &plain.dialledRuns},
        std::tuple{"CPU per live channel, TLS / clear, own connections", &tls.directRuns, &plain.directRuns}}) {
    std::vector<double> ratio;
    for (size_t i = 0; i < std::min(tlsRuns->size(), plainRuns->size()); ++i)
      if (perChannel(*plainRuns, i) > 0) ratio.push_back(perChannel(*tlsRuns, i) / perChannel(*plainRuns, i));
    if (!ratio.empty()) Print(label, ratio, "x");
  }
  if (tls.dialled < kUnits || plain.dialled < kUnits) state.SkipWithError("not every unit dialled in");
}
BENCHMARK(BM_DialledInUnitsAndLiveChannels)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
