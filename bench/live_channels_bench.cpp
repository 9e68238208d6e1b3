// Live view at scale: 9 and 16 live channels of 1080p25 H.264 handed to InputData in
// real time, each drawn into a 640 x 360 memory window. Measured: the CPU seconds the
// whole engine path (queue, decoding, pacing, conversion, drawing) spends per second of
// video, against bare single-threaded libavcodec decoding of the same stream in the
// same run, and the resident memory each open channel adds.
//
// LUMO_BENCH_SMOKE set: one and two channels for about a second.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/decode.h"
#include "fixtures/access_unit.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "lumo/frame_formats.h"
#include "platform/memory_window.h"

using lumo_fixtures::AccessUnit;

namespace {

constexpr double FRAME_SECONDS = 0.04;

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }

double VideoSeconds() { return Smoke() ? 1.0 : 4.0; }

const std::vector<AccessUnit>& Stream() {
  static const std::vector<AccessUnit> units = [] {
    const lumo_fixtures::TempFolder folder("lumo-live-bench");
    return lumo_fixtures::MakeAccessUnits(
        {.source = "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(VideoSeconds()),
         .bitRate = "4M",
         .delimiters = true},
        folder.Path("live.264"));
  }();
  return units;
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

// CPU seconds of one bare, single-threaded libavcodec decode of the whole stream.
double BareDecodeCpuSeconds(const std::vector<AccessUnit>& units) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const double start = ThreadCpuSeconds();
  for (const AccessUnit& unit : units) {
    packet->data = const_cast<uint8_t*>(unit.bytes.data());
    packet->size = static_cast<int>(unit.bytes.size());
    avcodec_send_packet(context, packet);
    while (avcodec_receive_frame(context, frame) == 0) benchmark::DoNotOptimize(frame->data[0][0]);
  }
  const double spent = ThreadCpuSeconds() - start;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return spent;
}

void BM_LiveChannels(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::vector<AccessUnit>& units = Stream();
  if (units.empty()) {
    state.SkipWithError("no stream");
    return;
  }
  const double videoSeconds = static_cast<double>(units.size()) * FRAME_SECONDS;
  for (auto _ : state) {
    CLumo_Decode* engine = CreateDecode();
    engine->Init(0);
    std::vector<std::unique_ptr<MemoryWindow>> windows;
    std::vector<int> indexes;
    const double residentBefore = ResidentMegabytes();
    uint8_t header[40] = {};
    for (int channel = 0; channel < channels; ++channel) {
      windows.push_back(std::make_unique<MemoryWindow>(640, 360));
      indexes.push_back(engine->OpenChannel(windows.back().get(), 0));
      engine->InputData(indexes.back(), STREAM_HEADER_LIVE, header, sizeof header, 0, 0);
    }

    // One thread per channel hands its frames over when they are due, as the device
    // library's data threads do.
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    std::vector<std::thread> feeders;
    for (int channel = 0; channel < channels; ++channel)
      feeders.emplace_back([&, channel] {
        // Channels start a little apart, as cameras do.
        const auto first = start + std::chrono::microseconds(40000 * channel / channels);
        for (size_t n = 0; n < units.size(); ++n) {
          std::this_thread::sleep_until(first + std::chrono::microseconds(40000 * n));
          const AccessUnit& unit = units[n];
          const uint64_t pts = 1'000'000 + n * 40000;
          engine->InputData(indexes[channel], static_cast<int>(unit.key ? FRAME_CODE_VIDEO_KEY : FRAME_CODE_VIDEO),
                            unit.bytes.data(), static_cast<int>(unit.bytes.size()), static_cast<uint32_t>(pts), 0);
        }
      });
    for (std::thread& feeder : feeders) feeder.join();
    auto* decode = static_cast<CDecode*>(engine);
    for (int index : indexes)
      while (decode->ChannelAt(index)->work.QueuedFrames() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double engineCpu = ProcessCpuSeconds() - cpuBefore;
    const double residentPerChannel = (ResidentMegabytes() - residentBefore) / channels;
    engine->CloseAll();
    engine->Release();

    double bareCpu = 0;
    for (int channel = 0; channel < channels; ++channel) bareCpu += BareDecodeCpuSeconds(units);

    const double channelSeconds = videoSeconds * channels;
    state.counters["engine_cpu_per_video_s"] = engineCpu / channelSeconds;
    state.counters["bare_cpu_per_video_s"] = bareCpu / channelSeconds;
    state.counters["ratio"] = engineCpu / bareCpu;
    state.counters["rss_MB_per_channel"] = residentPerChannel;
    std::printf(
        "%d live channels: engine %.4f CPU s per video s, bare libavcodec %.4f, ratio %.3f (goal 1.3), "
        "%.1f MB resident per channel\n",
        channels, engineCpu / channelSeconds, bareCpu / channelSeconds, engineCpu / bareCpu, residentPerChannel);
  }
}

void RegisterBenchmarks() {
  auto* benchmark = benchmark::RegisterBenchmark("BM_LiveChannels", BM_LiveChannels);
  if (Smoke())
    benchmark->Arg(1)->Arg(2);
  else
    benchmark->Arg(9)->Arg(16);
  benchmark->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
