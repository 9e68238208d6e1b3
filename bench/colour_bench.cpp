// 4:2:0 to 32-bit conversion: the table definition, the SSE2 and AVX2 paths (both
// bit-exact with it) and the path the engine chooses, against libswscale's YUV420P to
// BGRA without scaling. The bound set by memory: the picture's bytes (1.5 a pixel read,
// 4 written) at the machine's copy bandwidth, measured with a copy far larger than the
// caches; and, stricter, a cached memcpy moving the same bytes. Prints the ratios at the
// end: speed against libswscale (goal: at least 1.0) and time against the memory bound
// (goal: at most 1.3). LUMO_BENCH_SMOKE: one small picture.

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "render/yuv2rgb.h"
#include "render/yuv2rgb_paths.h"

namespace {

// Repetitions of each benchmark; the ratios use the best.
int Repetitions() { return std::getenv("LUMO_BENCH_SMOKE") ? 1 : 5; }

struct Picture {
  int width;
  int height;
  std::vector<uint8_t> y, u, v, out;

  Picture(int width, int height)
      : width(width),
        height(height),
        y(static_cast<size_t>(width) * height),
        u(static_cast<size_t>(width / 2) * (height / 2)),
        v(u.size()),
        out(static_cast<size_t>(width) * height * 4) {
    // Gradients with some texture, like a camera picture.
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        y[static_cast<size_t>(row) * width + column] = static_cast<uint8_t>((column + row) / 8 + (column * row) % 23);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(64 + i % 128);
      v[i] = static_cast<uint8_t>(200 - (i / 7) % 150);
    }
  }
  YuvPlanes Planes() const { return MakeYuvPlanes(y.data(), u.data(), v.data(), width, height); }
  size_t BytesMoved() const { return y.size() + u.size() + v.size() + out.size(); }
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

void Count(benchmark::State& state, const Picture& p) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.BytesMoved()));
}

void RunTable(benchmark::State& state, Picture* p) {
  const YUV2RGB& tables = YUV2RGB::Tables();
  for (auto _ : state) {
    Convert32Table(tables, p->Planes(), p->out.data(), 0, p->height, 0, p->width);
    benchmark::ClobberMemory();
  }
  Count(state, *p);
}

void RunPath(benchmark::State& state, Picture* p, void (*convert)(const YUV2RGB&, const YuvPlanes&, uint8_t*)) {
  const YUV2RGB& tables = YUV2RGB::Tables();
  for (auto _ : state) {
    convert(tables, p->Planes(), p->out.data());
    benchmark::ClobberMemory();
  }
  Count(state, *p);
}

void RunEngine(benchmark::State& state, Picture* p) {
  for (auto _ : state) {
    YUV2RGB::Convert(YUV2RGB::KIND_RGB32, p->y.data(), p->u.data(), p->v.data(), p->out.data(), p->width, p->height);
    benchmark::ClobberMemory();
  }
  Count(state, *p);
}

SwsContext* SwscaleContext(const Picture& p) {
  return sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, p.width, p.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                        nullptr, nullptr);
}

void Swscale(SwsContext* context, Picture& p, uint8_t* out) {
  const uint8_t* source[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int sourceStride[3] = {p.width, p.width / 2, p.width / 2};
  uint8_t* dest[1] = {out};
  const int destStride[1] = {p.width * 4};
  sws_scale(context, source, sourceStride, 0, p.height, dest, destStride);
}

void RunSwscale(benchmark::State& state, Picture* p) {
  SwsContext* context = SwscaleContext(*p);
  if (!context) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  for (auto _ : state) {
    Swscale(context, *p, p->out.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  Count(state, *p);
}

// memcpy of half bytes: half read and half written.
void RunCopy(benchmark::State& state, size_t half) {
  std::vector<uint8_t> from(half, 1), to(half);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), half);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * half * 2));
}

// The largest difference of libswscale's output from the table definition, in levels.
int SwscaleDifference(Picture& p) {
  SwsContext* context = SwscaleContext(p);
  if (!context) return -1;
  std::vector<uint8_t> theirs(p.out.size()), ours(p.out.size());
  Swscale(context, p, theirs.data());
  sws_freeContext(context);
  Convert32Table(YUV2RGB::Tables(), p.Planes(), ours.data(), 0, p.height, 0, p.width);
  int largest = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    if (i % 4 != 3) largest = std::max(largest, std::abs(ours[i] - theirs[i]));
  return largest;
}

const char* PathName(YUV2RGB::Path32 path) {
  switch (path) {
    case YUV2RGB::Path32::Avx2: return "AVX2";
    case YUV2RGB::Path32::Sse2: return "SSE2";
    case YUV2RGB::Path32::Table: return "table";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = std::getenv("LUMO_BENCH_SMOKE") != nullptr;
  std::vector<Picture> pictures;
  if (smoke) {
    pictures.emplace_back(352, 288);
  } else {
    pictures.emplace_back(1920, 1080);
    pictures.emplace_back(704, 576);
  }
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (Picture& p : pictures) {
    const std::string size = "/" + p.Name();
    benchmark::RegisterBenchmark(("Table" + size).c_str(), RunTable, &p)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions());
    benchmark::RegisterBenchmark(("Sse2" + size).c_str(), RunPath, &p, Convert32Sse2)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions());
    if (avx2)
      benchmark::RegisterBenchmark(("Avx2" + size).c_str(), RunPath, &p, Convert32Avx2)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions());
    benchmark::RegisterBenchmark(("Engine" + size).c_str(), RunEngine, &p)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions());
    benchmark::RegisterBenchmark(("Swscale" + size).c_str(), RunSwscale, &p)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions());
    benchmark::RegisterBenchmark(("Copy" + size).c_str(), RunCopy, p.BytesMoved() / 2)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions());
  }
  // The machine's memory bandwidth: a copy far larger than the caches.
  const size_t memoryCopy = smoke ? (size_t{8} << 20) : (size_t{256} << 20);
  benchmark::RegisterBenchmark("CopyMemory", RunCopy, memoryCopy)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions());
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nThe engine's 32-bit path on this processor: %s\n", PathName(YUV2RGB::Tables().path32));
  for (Picture& p : pictures) {
    const std::string size = "/" + p.Name();
    std::printf("%s: libswscale differs from the table definition by up to %d levels\n", p.Name().c_str(),
                SwscaleDifference(p));
    reporter.PrintRatio(("  speed of the engine's path / libswscale" + size).c_str(), "Swscale" + size,
                        "Engine" + size);
    reporter.PrintRatio(("  speed of AVX2 / libswscale" + size).c_str(), "Swscale" + size, "Avx2" + size);
    reporter.PrintRatio(("  speed of SSE2 / libswscale" + size).c_str(), "Swscale" + size, "Sse2" + size);
    reporter.PrintRatio(("  speed of the table path / libswscale" + size).c_str(), "Swscale" + size, "Table" + size);
    reporter.PrintRatio(("  time of the engine's path / copy of the same bytes (cached)" + size).c_str(),
                        "Engine" + size, "Copy" + size);
    const double copySeconds = reporter.Seconds("CopyMemory"), ours = reporter.Seconds("Engine" + size);
    if (copySeconds > 0 && ours > 0) {
      const double bandwidth = 2.0 * memoryCopy / copySeconds;
      const double bound = static_cast<double>(p.BytesMoved()) / bandwidth;
      std::printf("  memory bandwidth %.1f GB/s: bound %.3f ms for %zu bytes; engine's path / bound %.3f\n",
                  bandwidth / 1e9, bound * 1e3, p.BytesMoved(), ours / bound);
    }
  }
  benchmark::Shutdown();
  return 0;
}
