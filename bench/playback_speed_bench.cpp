// Local playback at scale: a recorded file of 1, 4 or 8 D1 channels (and of 4 1080p
// channels) played through the whole engine (reader, queues, pacing, decoding, drawing
// into memory windows) as the player plays it, at normal speed and at x4, over 60-s
// streams. Measured: the speed achieved, stream time shown / wall time, counted on the
// pictures drawn (the run ends when every window has drawn every picture of the
// stream, not when the engine's position says so), against a fair peer doing the same
// work in the same run: the same streams decoded by bare libavcodec on one thread per
// channel, paced by sleeping until each frame's time at that speed. Both should reach
// the speed asked for; the peer shows what the machine allows.
//
// Each case prints the median and range of 7 runs (about an hour in all).
// LUMO_BENCH_SMOKE set: one second of stream, one run each.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "avfile/avfile.h"
#include "engine/decode.h"
#include "fixtures/access_unit.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "lumo/frame_formats.h"
#include "platform/memory_window.h"

using lumo_fixtures::AccessUnit;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t FRAME_US = 40000;
constexpr uint64_t FIRST_PTS = 1'000'000;

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
int Runs() { return Smoke() ? 1 : 7; }
int StreamSeconds() { return Smoke() ? 1 : 60; }

struct Shape {
  const char* size;
  int windowWidth;
  int windowHeight;
};
constexpr Shape D1{"704x576", 352, 288};
constexpr Shape FULL_HD{"1920x1080", 640, 360};

const lumo_fixtures::TempFolder& Folder() {
  static const lumo_fixtures::TempFolder folder("lumo-playback-bench");
  return folder;
}

const std::vector<AccessUnit>& Stream(const Shape& shape) {
  static std::vector<AccessUnit> d1, fullHd;
  std::vector<AccessUnit>& units = shape.size == D1.size ? d1 : fullHd;
  if (units.empty())
    units = lumo_fixtures::MakeAccessUnits({.source = std::string("testsrc2=size=") + shape.size +
                                                      ":rate=25:duration=" + std::to_string(StreamSeconds()),
                                            .bitRate = shape.size == D1.size ? "1500k" : "4M",
                                            .delimiters = true},
                                           Folder().Path(std::string("stream-") + shape.size + ".264"));
  return units;
}

// A container file holding the stream on channels 0 .. channels - 1, frames interleaved
// picture by picture as recorders write them.
std::string Recording(const Shape& shape, int channels) {
  const std::string path = Folder().Path(std::to_string(channels) + "-" + shape.size + ".264");
  const std::vector<AccessUnit>& units = Stream(shape);
  int handle = 0;
  if (AVFILE_FWOpenFile(path.c_str(), (1 << channels) - 1, nullptr, 0, 0, &handle) != 0) return {};
  for (size_t n = 0; n < units.size(); ++n)
    for (int channel = 0; channel < channels; ++channel) {
      AVFILE_FRAME frame{};
      frame.pts = FIRST_PTS + n * FRAME_US;
      frame.data = const_cast<uint8_t*>(units[n].bytes.data());
      frame.length = static_cast<int32_t>(units[n].bytes.size());
      frame.type = units[n].key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      frame.channel = channel;
      AVFILE_FWWriteFrame(handle, &frame);
    }
  return AVFILE_FECloseFile(handle) == 0 ? path : std::string();
}

// Context switches of the whole process so far (both kinds).
long ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// The speed a run reached, and the context switches it cost per frame shown.
struct Run {
  double speed = 0;
  double switchesPerFrame = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double StreamSpan(const std::vector<AccessUnit>& units) { return static_cast<double>(units.size() - 1) * FRAME_US / 1e6; }

// The engine: the file's channels opened as the player opens them, the reader started;
// the speed reached when every channel has shown its last picture.
Run EngineRun(const Shape& shape, const std::string& path, int channels, int speedCode) {
  const std::vector<AccessUnit>& units = Stream(shape);
  auto* engine = static_cast<CDecode*>(CreateDecode());
  engine->Init(0);
  std::vector<std::unique_ptr<MemoryWindow>> windows;
  for (int channel = 0; channel < channels; ++channel) {
    windows.push_back(std::make_unique<MemoryWindow>(shape.windowWidth, shape.windowHeight));
    if (engine->OpenFileChannel(windows.back().get(), path.c_str(), channel, 0, 0) != channel) return {};
    engine->Control(channel, CONTROL_SPEED, speedCode);
  }
  const long switchesBefore = ContextSwitches();
  const Clock::time_point start = Clock::now();
  engine->Control(0, CONTROL_READ, 0);
  engine->Control(0, CONTROL_READ_SPEED, speedCode);
  // Asleep until shortly before the end, so that this thread's looking adds few switches.
  std::this_thread::sleep_for(std::chrono::duration<double>(0.9 * StreamSpan(units) / (1 << speedCode)));
  const auto limit = start + std::chrono::duration<double>(2.0 * StreamSpan(units) / (1 << speedCode) + 30.0);
  for (const auto& window : windows)
    while (window->PutCount() < static_cast<int>(units.size()) && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double elapsed = Seconds(Clock::now() - start);
  for (const auto& window : windows)
    if (window->PutCount() < static_cast<int>(units.size()))
      std::fprintf(stderr, "a window drew %d of %zu pictures\n", window->PutCount(), units.size());
  const long switches = ContextSwitches() - switchesBefore;
  engine->CloseAll();
  engine->Release();
  return {StreamSpan(units) / elapsed, static_cast<double>(switches) / static_cast<double>(units.size() * channels)};
}

// The peer: bare libavcodec, one thread per channel, each frame decoded at its time.
Run PeerRun(const Shape& shape, int channels, int speedCode) {
  const std::vector<AccessUnit>& units = Stream(shape);
  const auto interval = std::chrono::microseconds(FRAME_US >> speedCode);
  const long switchesBefore = ContextSwitches();
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int channel = 0; channel < channels; ++channel)
    threads.emplace_back([&] {
      const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
      AVCodecContext* context = avcodec_alloc_context3(codec);
      context->thread_count = 1;
      avcodec_open2(context, codec, nullptr);
      AVPacket* packet = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      for (size_t n = 0; n < units.size(); ++n) {
        std::this_thread::sleep_until(start + interval * static_cast<int64_t>(n));
        packet->data = const_cast<uint8_t*>(units[n].bytes.data());
        packet->size = static_cast<int>(units[n].bytes.size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) == 0) benchmark::DoNotOptimize(frame->data[0][0]);
      }
      av_frame_free(&frame);
      av_packet_free(&packet);
      avcodec_free_context(&context);
    });
  for (std::thread& thread : threads) thread.join();
  const double elapsed = Seconds(Clock::now() - start);
  const long switches = ContextSwitches() - switchesBefore;
  return {StreamSpan(units) / elapsed, static_cast<double>(switches) / static_cast<double>(units.size() * channels)};
}

struct Spread {
  double median, low, high;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

void BM_PlaybackSpeed(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const Shape& shape = state.range(1) ? FULL_HD : D1;
  const int speedCode = static_cast<int>(state.range(2));
  if (Stream(shape).size() < 2) {
    state.SkipWithError("no stream");
    return;
  }
  const std::string path = Recording(shape, channels);
  if (path.empty()) {
    state.SkipWithError("no recording");
    return;
  }
  for (auto _ : state) {
    std::vector<double> engine, peer, engineSwitches, peerSwitches;
    // Alternating, so that both see the machine alike.
    for (int run = 0; run < Runs(); ++run) {
      const Run e = EngineRun(shape, path, channels, speedCode), p = PeerRun(shape, channels, speedCode);
      engine.push_back(e.speed);
      engineSwitches.push_back(e.switchesPerFrame);
      peer.push_back(p.speed);
      peerSwitches.push_back(p.switchesPerFrame);
    }
    const Spread e = SpreadOf(engine), p = SpreadOf(peer);
    const Spread es = SpreadOf(engineSwitches), ps = SpreadOf(peerSwitches);
    state.counters["engine_speed"] = e.median;
    state.counters["peer_speed"] = p.median;
    std::printf(
        "%d channels %s at x%d: engine %.3fx (%.3f..%.3f), paced bare libavcodec %.3fx (%.3f..%.3f), "
        "engine / peer %.3f; context switches per frame: engine %.1f (%.1f..%.1f), peer %.1f (%.1f..%.1f); "
        "%d runs\n",
        channels, shape.size, 1 << speedCode, e.median, e.low, e.high, p.median, p.low, p.high, e.median / p.median,
        es.median, es.low, es.high, ps.median, ps.low, ps.high, Runs());
  }
}

void RegisterBenchmarks() {
  auto* benchmark = benchmark::RegisterBenchmark("BM_PlaybackSpeed", BM_PlaybackSpeed);
  // channels, 1080p, speed code
  if (Smoke())
    benchmark->Args({1, 0, 0})->Args({2, 0, 2});
  else
    benchmark->Args({1, 0, 0})->Args({4, 0, 0})->Args({8, 0, 0})->Args({4, 1, 0})->Args({4, 0, 2});
  benchmark->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  AVFILE_Initialize();
  RegisterBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AVFILE_UnInitialize();
  return 0;
}
