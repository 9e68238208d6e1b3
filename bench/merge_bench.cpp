// The four-channel merge against ffmpeg doing the same job. Both merge 60 s of four D1
// channels (704 x 576, 25 pictures per second) into one 1408 x 1152 H.264 mosaic: the
// engine through StartMerge from a container file, ffmpeg from the same four streams
// with four decodes of one thread each (as the engine's), xstack 2 x 2 and libx264 with
// the engine's encoder settings. Neither side syncs its output. The runs alternate, so
// that both see the same load; ffmpeg's process start (ffmpeg -version) is measured
// apart. The last lines give ffmpeg's time over the engine's (above 1: the engine is
// faster; the goal is at least 0.9), as the median and the range of the runs, for wall
// time and CPU time. LUMO_BENCH_SMOKE: 2 s of the channels and one run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "avfile/avfile.h"
#include "jobs/h264_encode.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "lumo/lumo_decode.h"
#include "peer_process.h"
#include "ratio_reporter.h"

namespace {

constexpr int CHANNELS = 4;
constexpr int WIDTH = 704, HEIGHT = 576;
constexpr uint64_t FRAME_US = 40000;

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
int Seconds() { return Smoke() ? 2 : 60; }
int Runs() { return Smoke() ? 1 : 7; }

// The four channels as elementary streams (camera-like: a moving test picture with
// noise, 2 Mbit/s, a key frame a second) and as one container file.
struct Fixture {
  lumo_fixtures::TempFolder folder{"lumo-merge-bench"};
  std::string streams[CHANNELS];
  std::string recording;
};

bool MakeFixture(Fixture& fixture) {
  const char* sources[CHANNELS] = {"testsrc2", "testsrc", "smptehdbars", "rgbtestsrc"};
  std::vector<std::vector<lumo_fixtures::AccessUnit>> units(CHANNELS);
  std::vector<std::thread> makers;
  for (int channel = 0; channel < CHANNELS; ++channel) {
    fixture.streams[channel] = fixture.folder.Path("channel" + std::to_string(channel) + ".h264");
    makers.emplace_back([&, channel] {
      const lumo_fixtures::StreamRecipe recipe{
          .source = std::string(sources[channel]) + "=size=704x576:rate=25:duration=" + std::to_string(Seconds()),
          .filter = "noise=alls=10:allf=t",
          .bitRate = "2M",
          .preset = "veryfast",
          .delimiters = true};
      units[channel] = lumo_fixtures::MakeAccessUnits(recipe, fixture.streams[channel]);
    });
  }
  for (std::thread& maker : makers) maker.join();
  fixture.recording = fixture.folder.Path("four.264");
  int writer = 0;
  if (AVFILE_FWOpenFile(fixture.recording.c_str(), 0x0F, nullptr, 0, 0, &writer) != AVFILE_OK) return false;
  size_t pictures = units[0].size();
  for (const auto& channel : units) pictures = std::min(pictures, channel.size());
  for (size_t picture = 0; picture < pictures; ++picture)
    for (int channel = 0; channel < CHANNELS; ++channel) {
      const lumo_fixtures::AccessUnit& unit = units[channel][picture];
      AVFILE_FRAME frame{};
      frame.pts = 1000000 + picture * FRAME_US;
      frame.data = const_cast<uint8_t*>(unit.bytes.data());
      frame.length = static_cast<int32_t>(unit.bytes.size());
      frame.type = unit.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      frame.channel = channel;
      if (AVFILE_FWWriteFrame(writer, &frame) != AVFILE_OK) return false;
    }
  return AVFILE_FECloseFile(writer) == AVFILE_OK && pictures >= static_cast<size_t>(Seconds() * 25 - 1);
}

// The engine's merge; its per-picture lines on standard output go away meanwhile.
Cost EngineMerge(const Fixture& fixture, bool* ok) {
  const std::string out = fixture.folder.Path("engine.264");
  std::fflush(stdout);
  const int saved = dup(1), devnull = open("/dev/null", O_WRONLY);
  if (!std::getenv("LUMO_BENCH_VERBOSE")) dup2(devnull, 1);
  float progress = 0;
  const Cost cost = CostHere([&] {
    CLumo_Decode* engine = CreateDecode();
    engine->Init(0);
    engine->StartMerge(out.c_str(), fixture.recording.c_str(), 0x0F, -1, 0, 0, 0, 0);
    while ((progress = engine->GetMergeProgress()) >= 0 && progress < 100)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    engine->StopMerge();
    engine->Release();
  });
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(devnull);
  if (progress != 100) {
    std::fprintf(stderr, "merge_bench: the engine's merge ended at %.1f\n", progress);
    *ok = false;
  }
  return cost;
}

int64_t BitRate() { return 2LL * WIDTH * 2 * HEIGHT * 5; }

std::string Layout() { return "0_0|w0_0|0_h0|w0_h0"; }

std::vector<std::string> FfmpegArguments(const Fixture& fixture) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  // One decoding thread per channel, as the engine's.
  for (const std::string& stream : fixture.streams) argv.insert(argv.end(), {"-threads", "1", "-i", stream});
  argv.insert(argv.end(), {"-filter_complex", "xstack=inputs=4:layout=" + Layout(), "-c:v", "libx264", "-preset",
                           H264_ENCODE_PRESET, "-g", std::to_string(H264_ENCODE_GOP), "-bf",
                           std::to_string(H264_ENCODE_MAX_B_FRAMES), "-b:v",
                           std::to_string(BitRate()), "-maxrate", std::to_string(BitRate() * H264_ENCODE_MAX_RATE_FACTOR),
                           "-bufsize", std::to_string(H264_ENCODE_VBV_BUFFER_BITS), "-threads",
                           std::to_string(H264_ENCODE_THREADS), "-f", "h264", fixture.folder.Path("ffmpeg.h264")});
  return argv;
}

Cost FfmpegMerge(const Fixture& fixture, bool* ok) { return RunPeer(FfmpegArguments(fixture), ok); }

void PrintRatio(const char* label, const std::vector<double>& values) {
  std::printf("%-44s ", label);
  Spread::Of(values).Print("%.3f");
  std::printf("\n");
}

}  // namespace

int main() {
  std::printf(
      "Merging %d s of four D1 channels (704 x 576, 25/s) into one 1408 x 1152 H.264 mosaic.\n"
      "Encoder of both: libx264, preset %s, GOP %d, at most %d B-frame, %lld bit/s (at most %lld, buffer %lld bits),\n"
      "threads %d (libx264's choice).\n"
      "engine: StartMerge from a container file; its four decoders side by side, one thread each.\n"
      "ffmpeg: the same four streams, one decoding thread each, xstack=inputs=4:layout=%s.\n"
      "Neither side syncs its output; the streams are in the page cache.\n",
      Seconds(), H264_ENCODE_PRESET, H264_ENCODE_GOP, H264_ENCODE_MAX_B_FRAMES, static_cast<long long>(BitRate()),
      static_cast<long long>(BitRate() * H264_ENCODE_MAX_RATE_FACTOR), static_cast<long long>(H264_ENCODE_VBV_BUFFER_BITS),
      H264_ENCODE_THREADS, Layout().c_str());
  Fixture fixture;
  if (!MakeFixture(fixture)) {
    std::fprintf(stderr, "merge_bench: the fixture could not be made\n");
    return 1;
  }
  std::vector<double> wallRatios, cpuRatios, engineWall, ffmpegWall, starts;
  bool ok = true;
  for (int run = 0; run < Runs() && ok; ++run) {
    starts.push_back(RunPeer({"ffmpeg", "-hide_banner", "-version"}, &ok).wall);
    // Alternating order: neither side always runs on the other's leftovers.
    Cost engine, ffmpeg;
    if (run % 2 == 0) {
      engine = EngineMerge(fixture, &ok);
      ffmpeg = FfmpegMerge(fixture, &ok);
    } else {
      ffmpeg = FfmpegMerge(fixture, &ok);
      engine = EngineMerge(fixture, &ok);
    }
    engineWall.push_back(engine.wall);
    ffmpegWall.push_back(ffmpeg.wall);
    std::printf("run %d: engine %.2f s wall, %.2f s CPU; ffmpeg %.2f s wall, %.2f s CPU\n", run + 1, engine.wall,
                engine.cpu, ffmpeg.wall, ffmpeg.cpu);
    std::fflush(stdout);
    wallRatios.push_back(ffmpeg.wall / engine.wall);
    cpuRatios.push_back(ffmpeg.cpu / engine.cpu);
  }
  if (!ok) {
    std::fprintf(stderr, "merge_bench: a merge failed\n");
    return 1;
  }
  PrintRatio("engine wall time, s:", engineWall);
  PrintRatio("ffmpeg wall time, s:", ffmpegWall);
  PrintRatio("ffmpeg's process start (-version), s:", starts);
  PrintRatio("speed, ffmpeg wall time / engine's (>= 0.9):", wallRatios);
  PrintRatio("CPU, ffmpeg CPU time / engine's:", cpuRatios);
  return 0;
}
