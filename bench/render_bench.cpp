// Drawing a 1080p picture into a 640 x 360 window (a 636 x 356 picture area): the
// renderer's Draw (conversion and bilinear scaling in one pass from the planes into the
// frame surface, then the unstretched blit into the window) against libswscale scaling
// the same planes to BGRA of that size followed by the same copy into the window; and
// the one-pass conversion alone against libswscale alone, fast bilinear and bilinear.
// Prints the speed ratios (libswscale's time / ours), median and range over the
// repetitions. LUMO_BENCH_SMOKE: a 704 x 576 picture into a 352 x 288 window, once.

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/memory_window.h"
#include "ratio_reporter.h"
#include "render/ddraw_render.h"
#include "render/yuv_scaler.h"

namespace {

constexpr int kBorder = 2;
int Repetitions() { return std::getenv("LUMO_BENCH_SMOKE") ? 1 : 7; }

struct Scene {
  int width = 1920, height = 1080, windowWidth = 640, windowHeight = 360;
  std::vector<uint8_t> y, u, v, scaled;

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
    scaled.resize(static_cast<size_t>(AreaWidth()) * AreaHeight() * 4);
  }
  int AreaWidth() const { return windowWidth - 2 * kBorder; }
  int AreaHeight() const { return windowHeight - 2 * kBorder; }
  YuvPicture Picture() const { return YuvPicture{y.data(), u.data(), v.data(), width, width / 2, width, height}; }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void RunDraw(benchmark::State& state) {
  Scene& s = TheScene();
  MemoryWindow window(s.windowWidth, s.windowHeight);
  CDDrawRender renderer;
  if (renderer.Setup(&window, s.width, s.height) != 1) {
    state.SkipWithError("Setup failed");
    return;
  }
  for (auto _ : state)
    if (renderer.Draw(s.Picture()) != 1) state.SkipWithError("Draw failed");
  renderer.Release();
}

void RunScale(benchmark::State& state) {
  Scene& s = TheScene();
  YuvScaler scaler;
  for (auto _ : state) {
    scaler.Convert(YUV2RGB::KIND_RGB32, s.Picture(), s.scaled.data(), s.AreaWidth() * 4, s.AreaWidth(),
                   s.AreaHeight());
    benchmark::ClobberMemory();
  }
}

// libswscale to the picture area's size, and with intoWindow the copy into the window.
void RunSwscale(benchmark::State& state, int flags, bool intoWindow) {
  Scene& s = TheScene();
  SwsContext* context = sws_getContext(s.width, s.height, AV_PIX_FMT_YUV420P, s.AreaWidth(), s.AreaHeight(),
                                       AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
  if (!context) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  MemoryWindow window(s.windowWidth, s.windowHeight);
  const uint8_t* source[3] = {s.y.data(), s.u.data(), s.v.data()};
  const int sourceStride[3] = {s.width, s.width / 2, s.width / 2};
  uint8_t* dest[1] = {s.scaled.data()};
  const int destStride[1] = {s.AreaWidth() * 4};
  for (auto _ : state) {
    sws_scale(context, source, sourceStride, 0, s.height, dest, destStride);
    if (intoWindow)
      window.PutPixels(kBorder, kBorder, reinterpret_cast<const uint32_t*>(s.scaled.data()), s.AreaWidth(),
                       s.AreaHeight(), destStride[0]);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}

}  // namespace

int main(int argc, char** argv) {
  const auto add = [](const char* name, auto&&... arguments) {
    benchmark::RegisterBenchmark(name, arguments...)->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions());
  };
  add("Draw", RunDraw);
  add("SwscaleIntoWindow", RunSwscale, SWS_FAST_BILINEAR, true);
  add("Scale", RunScale);
  add("SwscaleFastBilinear", RunSwscale, SWS_FAST_BILINEAR, false);
  add("SwscaleBilinear", RunSwscale, SWS_BILINEAR, false);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const Scene& s = TheScene();
  std::printf("\n%dx%d picture into a %dx%d window, speed ratios (libswscale's time / ours):\n", s.width, s.height,
              s.windowWidth, s.windowHeight);
  reporter.PrintRatio("  Draw / libswscale fast bilinear + copy into the window", "SwscaleIntoWindow", "Draw");
  reporter.PrintRatio("  one-pass conversion / libswscale fast bilinear", "SwscaleFastBilinear", "Scale");
  reporter.PrintRatio("  one-pass conversion / libswscale bilinear", "SwscaleBilinear", "Scale");
  benchmark::Shutdown();
  return 0;
}
