// Frame-exact playback through the whole engine (reader, queues, pacing, decoding, the
// sound player, drawing into a memory window and the wave capture sink):
//
//  1. Sound to picture at the outputs: a recording with a white picture and a burst of
//     sound every 5 s (both at the same time stamp) plays at normal speed; the offset is
//     when the burst reaches the sound output (the capture sink plays each buffer after
//     the one before it, at 16000 bytes a second) minus when the white picture reached
//     the window. Goal: at most 40 ms (one frame interval) either way. Every 100 s the
//     speed goes x32 (0.1 s), x1/4 and paused (a second each) and back to x1; the offsets of the
//     first three flashes after each return are printed too.
//  2. Picture error after jumps and steps: 100 random jumps (whole seconds) of a paused
//     H.264 recording with 2 B-frames and a key frame every 4 s, each followed by a step
//     forward or back; the error is how many pictures the one shown lies from the one
//     asked for (its pictures show their own number). Goal: 0. Peer, for the same
//     targets: a jump that shows the key frame before the target.
//
// Both print the median and range. LUMO_BENCH_SECONDS sets the length of recording 1
// (600 s by default); LUMO_BENCH_SMOKE set (it only shows that the benchmark runs): 6 s,
// two flashes, and 2 jumps. The sound goes to the
// capture sink (LUMO_WAVE_CAPTURE, a temporary file unless set).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <iterator>
#include <vector>

#include "avfile_fixtures.h"
#include "engine/decode.h"
#include "engine_harness.h"
#include "numbered_stream.h"
#include "platform/memory_window.h"
#include "platform/wave.h"

using namespace playwork_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t FIRST_PTS = 2'000'000;
constexpr int EVENT_PICTURES = 125;  // a flash and a burst every 5 s
constexpr int BYTES_PER_MS = 16;     // 8000 Hz, 16-bit mono at the sound output

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }

// A speed path every 100 s (LUMO_BENCH_PATH_EVERY seconds).
int PathEverySeconds() {
  const char* text = std::getenv("LUMO_BENCH_PATH_EVERY");
  return text ? std::max(10, std::atoi(text)) : 100;
}

int RecordingSeconds() {
  if (Smoke()) return 6;
  const char* text = std::getenv("LUMO_BENCH_SECONDS");
  return text ? std::max(10, std::atoi(text)) : 600;
}

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void PrintSummary(const char* what, std::vector<double> values, const char* unit) {
  if (values.empty()) {
    std::printf("%-58s no values\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  const double median = values[values.size() / 2];
  std::printf("%-58s median %7.1f %s, range %7.1f .. %7.1f %s (%zu values)\n", what, median, unit, values.front(),
              values.back(), unit, values.size());
}

// Recording 1: 64 x 64 pictures, dark but white every EVENT_PICTURES, and a G.711 voice
// frame of 40 ms per picture, quiet but loud at the white ones.
std::string FlashAndBurstRecording(int seconds) {
  const int pictures = seconds * 25;
  const std::vector<AccessUnit> units =
      MakeStream({.source = "color=c=black:s=64x64:r=25:d=" + std::to_string(seconds + 1),
                  .filter = "format=yuv420p,geq=lum='if(eq(mod(N," + std::to_string(EVENT_PICTURES) +
                            "),0),235,16)':cb=128:cr=128",
                  .keyInterval = 25,
                  .frames = pictures});
  std::vector<uint8_t> quiet = {0x00, 0x01, 160, 0}, loud = quiet;
  quiet.resize(4 + 320, 0xD5);
  for (int n = 0; n < 320; ++n) loud.push_back(n % 2 ? 0x80 : 0x00);
  std::vector<avtest::Frame> frames;
  for (size_t n = 0; n < units.size(); ++n) {
    const uint64_t pts = FIRST_PTS + n * FRAME_US;
    frames.push_back({pts, 2, 0, n % EVENT_PICTURES == 0 ? loud : quiet});
    frames.push_back({pts, units[n].key ? 0 : 1, 0, units[n].bytes});
  }
  const std::string path = TempPath("flash_burst.264");
  if (avtest::WriteFrames(path, frames, 0x01, 0) != 0) std::fprintf(stderr, "the recording could not be written\n");
  return path;
}

// The first loud sample of a write: its index, or -1.
int LoudSampleIn(const std::vector<uint8_t>& pcm, int threshold) {
  for (size_t n = 0; n + 1 < pcm.size(); n += 2) {
    const int sample = static_cast<int16_t>(pcm[n] | pcm[n + 1] << 8);
    if (std::abs(sample) >= threshold) return static_cast<int>(n / 2);
  }
  return -1;
}

void SoundToPicture() {
  const int seconds = RecordingSeconds();
  const std::string path = FlashAndBurstRecording(seconds);
  CDecode* engine = static_cast<CDecode*>(CreateDecode());
  MemoryWindow window(64, 64);
  lumo::WaveCaptureReset();
  const int index = engine->OpenFile(&window, path.c_str());
  if (index < 0) {
    std::printf("the recording does not open (%d)\n", index);
    engine->Release();
    return;
  }
  engine->Control(index, CONTROL_SOUND, 1);
  // The outputs, watched every millisecond: the window's centre, and each write to the
  // sound output (taken off the capture record, which is emptied as it is read).
  std::vector<Clock::time_point> flashes, bursts;
  // Each speed path: when it began and when normal speed came back.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> paths;
  Clock::time_point outputEnd{};
  bool white = false;
  const Clock::time_point start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds + 3);
  // A speed step of the path: its code (100: pause), and when it is taken, from the path's start.
  const struct {
    int code;
    int atMs;
  } speedPath[] = {{5, 0}, {-2, 100}, {100, 1100}, {0, 2100}};
  size_t step = 0;
  Clock::time_point pathStart = start + std::chrono::seconds(PathEverySeconds());
  while (Clock::now() < end) {
    const Clock::time_point now = Clock::now();
    if (now + std::chrono::seconds(10) < end && now >= pathStart + std::chrono::milliseconds(speedPath[step].atMs)) {
      const int code = speedPath[step].code;
      if (code == 100) {
        engine->Control(index, CONTROL_PAUSE, 1);
      } else {
        if (code == 0) engine->Control(index, CONTROL_PAUSE, 0);
        engine->Control(index, CONTROL_SPEED, code);
        engine->Control(index, CONTROL_READ_SPEED, code);
      }
      if (step == 0) paths.push_back({now, now});
      if (++step == std::size(speedPath)) {
        paths.back().second = now;
        step = 0;
        pathStart += std::chrono::seconds(PathEverySeconds());
      }
    }
    const bool isWhite = GreyAt(window, 32, 32) > 128;
    if (isWhite && !white) flashes.push_back(now);
    white = isWhite;
    std::vector<std::vector<uint8_t>> writes = lumo::WaveCaptureWrites();
    if (!writes.empty()) lumo::WaveCaptureReset();
    for (const std::vector<uint8_t>& pcm : writes) {
      // A buffer plays once the one before it has played out.
      const Clock::time_point playsAt = std::max(now, outputEnd);
      outputEnd = playsAt + std::chrono::microseconds(pcm.size() * 1000 / BYTES_PER_MS);
      if (const int sample = LoudSampleIn(pcm, 8000); sample >= 0)
        bursts.push_back(playsAt + std::chrono::microseconds(sample * 1000 / 8));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  engine->CloseAll();
  engine->Release();
  // Each flash at normal speed with the burst nearest to it (a burst lasts 40 ms: its
  // first sample); the three after each speed path back to normal on their own too.
  std::vector<double> offsets, afterPaths;
  for (const Clock::time_point flash : flashes) {
    int sinceReturn = -1;  // flashes since the last return to normal speed, -1: in a path
    bool inPath = false;
    for (const auto& [began, returned] : paths) {
      if (flash >= began && flash <= returned) inPath = true;
      if (flash > returned) {
        sinceReturn = 0;
        for (const Clock::time_point other : flashes)
          if (other > returned && other < flash) ++sinceReturn;
      }
    }
    if (inPath) continue;
    double best = 1e9;
    for (const Clock::time_point burst : bursts)
      if (std::abs(Ms(burst - flash)) < std::abs(best)) best = Ms(burst - flash);
    if (std::abs(best) >= 2500) continue;
    offsets.push_back(best);
    if (sinceReturn >= 0 && sinceReturn < 3) afterPaths.push_back(best);
  }
  if (std::getenv("LUMO_BENCH_VERBOSE")) {
    for (const Clock::time_point flash : flashes) std::printf("flash %.3f\n", Ms(flash - start) / 1000);
    for (const Clock::time_point burst : bursts) std::printf("burst %.3f\n", Ms(burst - start) / 1000);
  }
  std::printf("Sound to picture at the outputs, %d s (%zu flashes, %zu bursts, %zu speed paths); goal |offset| <= 40 ms\n",
              seconds, flashes.size(), bursts.size(), paths.size());
  PrintSummary("  burst at the sound output - white picture in the window", offsets, "ms");
  PrintSummary("  the same, first 3 flashes after x32, x1/4, pause, x1", afterPaths, "ms");
}

void PictureErrorAfterJumpsAndSteps() {
  const int jumps = Smoke() ? 2 : 100;
  constexpr int PICTURES = 1500;  // 60 s
  constexpr int KEY_INTERVAL = 100;
  const std::string path =
      NumberedRecording({.codec = Codec::H264, .bFrames = 2, .keyInterval = KEY_INTERVAL, .pictures = PICTURES},
                        FIRST_PTS);
  CDecode* engine = static_cast<CDecode*>(CreateDecode());
  MemoryWindow window(64, 64);
  engine->OpenFileChannel(&window, path.c_str(), 0, 0, 0);
  engine->Control(0, CONTROL_PAUSE, 1);
  engine->Control(0, CONTROL_READ, 0);
  std::mt19937 random(27);
  std::vector<double> jumpErrors, stepErrors, peerErrors;
  // The picture shown once it has stayed for 300 ms (or after 10 s, whatever it is).
  const auto settled = [&](int wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (ShownNumber(window) != wanted && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ShownNumber(window);
  };
  for (int n = 0; n < jumps; ++n) {
    const int seconds = static_cast<int>(random() % (PICTURES / 25 - 1));
    const int target = seconds * 25;
    engine->Control(0, CONTROL_SEEK, seconds);
    engine->Control(0, CONTROL_POSITION, seconds);
    jumpErrors.push_back(std::abs(settled(target) - target));
    peerErrors.push_back(target - target / KEY_INTERVAL * KEY_INTERVAL);
    const int step = target == 0 || random() % 2 ? 1 : -1;
    engine->Control(0, CONTROL_STEP, step > 0 ? 0 : -1);
    stepErrors.push_back(std::abs(settled(target + step) - (target + step)));
  }
  engine->CloseAll();
  engine->Release();
  std::printf("Picture error, %d random jumps of a paused H.264 file (2 B-frames, key frame every 4 s); goal 0\n",
              jumps);
  PrintSummary("  after a jump (frames off)", jumpErrors, "frames");
  PrintSummary("  after the step that follows it (frames off)", stepErrors, "frames");
  PrintSummary("  peer: the key frame before the target (frames off)", peerErrors, "frames");
}

}  // namespace

int main() {
  // The sound output is measured at the capture sink (a WAV file of what it played).
  const std::string capture = TempPath("exact_playback.wav");
  if (!std::getenv("LUMO_WAVE_CAPTURE")) setenv("LUMO_WAVE_CAPTURE", capture.c_str(), 1);
  if (!lumo::WaveCaptureEnabled()) {
    std::printf("the capture sink cannot write %s\n", std::getenv("LUMO_WAVE_CAPTURE"));
    return 1;
  }
  PictureErrorAfterJumpsAndSteps();
  SoundToPicture();
  return 0;
}
