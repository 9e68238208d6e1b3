// 4:2:0 to 32-bit conversion: the table definition, the SSE2 and AVX2 paths (both
// bit-exact with it) and the path the engine chooses, against libswscale's YUV420P to
// BGRA without scaling, all over the same pictures. The pictures rotate through a set
// larger than twice the last-level cache, so that each conversion reads its planes from
// memory and writes its pixels there. The bound set by memory: copies and a fill moving
// the same bytes (1.5 a pixel read, 4 written) over the same rotation. Prints the median and range over the repetitions of: speed
// against libswscale (goal: at least 1.0) and time against the memory bound (goal: at
// most 1.3). LUMO_BENCH_SMOKE: one small picture, a set of two, one repetition.

extern "C" {
#include <libswscale/swscale.h>
}

#include <unistd.h>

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

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
int Repetitions() { return Smoke() ? 1 : 7; }

size_t LastLevelCacheBytes() {
  const long bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
  return bytes > 0 ? static_cast<size_t>(bytes) : size_t{64} << 20;  // unknown: assume a large one
}

struct Picture {
  std::vector<uint8_t> y, u, v, out;
};

// Pictures of one size, rotated through one after another.
struct PictureSet {
  int width;
  int height;
  std::vector<Picture> pictures;
  size_t next = 0;

  PictureSet(int width, int height) : width(width), height(height) {
    const size_t count = Smoke() ? 2 : std::max<size_t>(2, 2 * LastLevelCacheBytes() / BytesMoved() + 1);
    pictures.resize(count);
    for (size_t n = 0; n < count; ++n) {
      Picture& p = pictures[n];
      p.y.resize(static_cast<size_t>(width) * height);
      p.u.resize(static_cast<size_t>(width / 2) * (height / 2));
      p.v.resize(p.u.size());
      p.out.resize(static_cast<size_t>(width) * height * 4);
      // Gradients with some texture, like a camera picture.
      for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
          p.y[static_cast<size_t>(row) * width + column] =
              static_cast<uint8_t>((column + row + n) / 8 + (column * row) % 23);
      for (size_t i = 0; i < p.u.size(); ++i) {
        p.u[i] = static_cast<uint8_t>(64 + (i + n) % 128);
        p.v[i] = static_cast<uint8_t>(200 - (i / 7) % 150);
      }
      std::fill(p.out.begin(), p.out.end(), 1);  // the pages are there before the clock runs
    }
  }
  Picture& Next() {
    Picture& p = pictures[next];
    next = (next + 1) % pictures.size();
    return p;
  }
  YuvPlanes Planes(const Picture& p) const { return MakeYuvPlanes(p.y.data(), p.u.data(), p.v.data(), width, height); }
  size_t BytesMoved() const { return static_cast<size_t>(width) * height * 11 / 2; }
  size_t SetBytes() const { return pictures.size() * BytesMoved(); }
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

void Count(benchmark::State& state, const PictureSet& set) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.BytesMoved()));
}

void RunTable(benchmark::State& state, PictureSet* set) {
  const YUV2RGB& tables = YUV2RGB::Tables();
  for (auto _ : state) {
    Picture& p = set->Next();
    Convert32Table(tables, set->Planes(p), p.out.data(), set->width * 4, 0, set->height, 0, set->width);
    benchmark::ClobberMemory();
  }
  Count(state, *set);
}

void RunPath(benchmark::State& state, PictureSet* set,
             void (*convert)(const YUV2RGB&, const YuvPlanes&, uint8_t*, ptrdiff_t)) {
  const YUV2RGB& tables = YUV2RGB::Tables();
  for (auto _ : state) {
    Picture& p = set->Next();
    convert(tables, set->Planes(p), p.out.data(), set->width * 4);
    benchmark::ClobberMemory();
  }
  Count(state, *set);
}

void RunEngine(benchmark::State& state, PictureSet* set) {
  for (auto _ : state) {
    Picture& p = set->Next();
    YUV2RGB::Convert(YUV2RGB::KIND_RGB32, p.y.data(), p.u.data(), p.v.data(), p.out.data(), set->width, set->height);
    benchmark::ClobberMemory();
  }
  Count(state, *set);
}

SwsContext* SwscaleContext(int width, int height) {
  return sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                        nullptr);
}

void Swscale(SwsContext* context, const PictureSet& set, const Picture& p, uint8_t* out) {
  const uint8_t* source[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int sourceStride[3] = {set.width, set.width / 2, set.width / 2};
  uint8_t* dest[1] = {out};
  const int destStride[1] = {set.width * 4};
  sws_scale(context, source, sourceStride, 0, set.height, dest, destStride);
}

void RunSwscale(benchmark::State& state, PictureSet* set) {
  SwsContext* context = SwscaleContext(set->width, set->height);
  if (!context) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  for (auto _ : state) {
    Picture& p = set->Next();
    Swscale(context, *set, p, p.out.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  Count(state, *set);
}

// The memory bound: the traffic of a conversion over the same buffers with no work
// between, the planes read and copied into the pixels' buffer and the rest of it
// written.
void RunCopy(benchmark::State& state, PictureSet* set) {
  for (auto _ : state) {
    Picture& p = set->Next();
    uint8_t* to = p.out.data();
    for (const std::vector<uint8_t>* plane : {&p.y, &p.u, &p.v}) {
      std::memcpy(to, plane->data(), plane->size());
      to += plane->size();
    }
    std::memset(to, 0, static_cast<size_t>(p.out.data() + p.out.size() - to));
    benchmark::ClobberMemory();
  }
  Count(state, *set);
}

// The largest difference of libswscale's output from the table definition, in levels.
int SwscaleDifference(PictureSet& set) {
  SwsContext* context = SwscaleContext(set.width, set.height);
  if (!context) return -1;
  Picture& p = set.pictures.front();
  std::vector<uint8_t> theirs(p.out.size()), ours(p.out.size());
  Swscale(context, set, p, theirs.data());
  sws_freeContext(context);
  Convert32Table(YUV2RGB::Tables(), set.Planes(p), ours.data(), set.width * 4, 0, set.height, 0, set.width);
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
  std::vector<PictureSet> sets;
  sets.reserve(2);
  if (Smoke()) {
    sets.emplace_back(352, 288);
  } else {
    sets.emplace_back(1920, 1080);
    sets.emplace_back(704, 576);
  }
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (PictureSet& set : sets) {
    const std::string size = "/" + set.Name();
    const auto add = [&](const std::string& name, auto&&... arguments) {
      benchmark::RegisterBenchmark((name + size).c_str(), arguments...)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(Repetitions());
    };
    add("Table", RunTable, &set);
    add("Sse2", RunPath, &set, Convert32Sse2);
    if (avx2) add("Avx2", RunPath, &set, Convert32Avx2);
    add("Engine", RunEngine, &set);
    add("Swscale", RunSwscale, &set);
    add("Copy", RunCopy, &set);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nThe engine's 32-bit path on this processor: %s; last-level cache %zu MB\n",
              PathName(YUV2RGB::Tables().path32), LastLevelCacheBytes() >> 20);
  for (PictureSet& set : sets) {
    const std::string size = "/" + set.Name();
    std::printf("%s, %zu pictures rotated (%zu MB): libswscale differs from the table definition by up to %d levels\n",
                set.Name().c_str(), set.pictures.size(), set.SetBytes() >> 20, SwscaleDifference(set));
    reporter.PrintRatio(("  speed of the engine's path / libswscale" + size).c_str(), "Swscale" + size,
                        "Engine" + size);
    reporter.PrintRatio(("  speed of AVX2 / libswscale" + size).c_str(), "Swscale" + size, "Avx2" + size);
    reporter.PrintRatio(("  speed of SSE2 / libswscale" + size).c_str(), "Swscale" + size, "Sse2" + size);
    reporter.PrintRatio(("  speed of the table path / libswscale" + size).c_str(), "Swscale" + size, "Table" + size);
    reporter.PrintRatio(("  time of the engine's path / memory bound (copy, same bytes)" + size).c_str(),
                        "Engine" + size, "Copy" + size);
    const double copySeconds = reporter.Seconds("Copy" + size);
    if (copySeconds > 0)
      std::printf("  memory bound: %.3f ms for %zu bytes (%.1f GB/s)\n", copySeconds * 1e3, set.BytesMoved(),
                  static_cast<double>(set.BytesMoved()) / copySeconds / 1e9);
  }
  benchmark::Shutdown();
  return 0;
}
