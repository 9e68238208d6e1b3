// Drawing a 1080p picture into a 640 x 360 window: the renderer's Draw + Present (row
// copy into the frame surface, stretch to the window-sized surface, blit into the
// window) against libswscale rescaling the same 32-bit picture to that size, nearest
// pixel as the display samples and fast bilinear as the engine's snapshot does; and the
// whole path from the decoded planes (Convert + Draw) against libswscale converting
// and rescaling them in one step. Prints the speed ratios (libswscale's time / ours).
// LUMO_BENCH_SMOKE: a 704 x 576 picture into a 352 x 288 window.

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/memory_window.h"
#include "ratio_reporter.h"
#include "render/ddraw_render.h"

namespace {

// Repetitions of each benchmark; the ratios use the best.
int Repetitions() { return std::getenv("LUMO_BENCH_SMOKE") ? 1 : 5; }

struct Scene {
  int width = 1920, height = 1080, windowWidth = 640, windowHeight = 360;
  std::vector<uint8_t> y, u, v, pixels, scaled;

  Scene() {
    if (std::getenv("LUMO_BENCH_SMOKE")) {
      width = 704;
      height = 576;
      windowWidth = 352;
      windowHeight = 288;
    }
    y.resize(static_cast<size_t>(width) * height);
    u.resize(static_cast<size_t>(width / 2) * (height / 2));
    v.resize(u.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 / 5);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(i % 251);
      v[i] = static_cast<uint8_t>(255 - i % 241);
    }
    pixels.resize(static_cast<size_t>(width) * height * 4);
    scaled.resize(static_cast<size_t>(windowWidth) * windowHeight * 4);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void RunDraw(benchmark::State& state, bool convert) {
  Scene& s = TheScene();
  MemoryWindow window(s.windowWidth, s.windowHeight);
  CDDrawRender renderer;
  if (renderer.Setup(&window, s.width, s.height) != 1) {
    state.SkipWithError("Setup failed");
    return;
  }
  renderer.Convert(s.y.data(), s.u.data(), s.v.data(), s.pixels.data(), s.width, s.height);
  for (auto _ : state) {
    if (convert) renderer.Convert(s.y.data(), s.u.data(), s.v.data(), s.pixels.data(), s.width, s.height);
    if (renderer.Draw(s.pixels.data(), 0, 0, 1) != 1) state.SkipWithError("Draw failed");
  }
  renderer.Release();
}

void RunSwscale(benchmark::State& state, AVPixelFormat from, int flags) {
  Scene& s = TheScene();
  SwsContext* context = sws_getContext(s.width, s.height, from, s.windowWidth, s.windowHeight, AV_PIX_FMT_BGRA, flags,
                                       nullptr, nullptr, nullptr);
  if (!context) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  const bool planar = from == AV_PIX_FMT_YUV420P;
  const uint8_t* source[3] = {planar ? s.y.data() : s.pixels.data(), s.u.data(), s.v.data()};
  const int sourceStride[3] = {planar ? s.width : s.width * 4, s.width / 2, s.width / 2};
  uint8_t* dest[1] = {s.scaled.data()};
  const int destStride[1] = {s.windowWidth * 4};
  for (auto _ : state) {
    sws_scale(context, source, sourceStride, 0, s.height, dest, destStride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("DrawPresent", RunDraw, false)->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions());
  benchmark::RegisterBenchmark("SwscaleBgraPoint", RunSwscale, AV_PIX_FMT_BGRA, SWS_POINT)
      ->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions());
  benchmark::RegisterBenchmark("SwscaleBgraFastBilinear", RunSwscale, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR)
      ->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions());
  benchmark::RegisterBenchmark("ConvertDrawPresent", RunDraw, true)->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions());
  benchmark::RegisterBenchmark("SwscaleYuvFastBilinear", RunSwscale, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR)
      ->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions());
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const Scene& s = TheScene();
  std::printf("\n%dx%d picture into a %dx%d window, speed ratios (libswscale's time / ours):\n", s.width, s.height,
              s.windowWidth, s.windowHeight);
  reporter.PrintRatio("  Draw + Present / libswscale BGRA rescale, nearest", "SwscaleBgraPoint", "DrawPresent");
  reporter.PrintRatio("  Draw + Present / libswscale BGRA rescale, fast bilinear", "SwscaleBgraFastBilinear",
                      "DrawPresent");
  reporter.PrintRatio("  Convert + Draw + Present / libswscale YUV420P to BGRA rescale", "SwscaleYuvFastBilinear",
                      "ConvertDrawPresent");
  benchmark::Shutdown();
  return 0;
}
