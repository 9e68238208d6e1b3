// The engine's per-frame entry cost: InputData on an open channel under the channel
// lock, against the bare lock and unlock of a std::mutex (the floor for any locked
// hand-over), and a channel's open and close.

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "engine/decode.h"
#include "platform/memory_window.h"

static void BM_BareMutexLockUnlock(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_BareMutexLockUnlock);

static void BM_InputDataRouting(benchmark::State& state) {
  CLumo_Decode* engine = CreateDecode();
  MemoryWindow window(352, 288);
  const int index = engine->OpenChannel(&window, 0);
  const std::vector<uint8_t> frame(1024, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(engine->InputData(index, FRAME_CODE_VIDEO, frame.data(), 1024, 0, 0));
  engine->Release();
}
BENCHMARK(BM_InputDataRouting);

static void BM_OpenCloseChannel(benchmark::State& state) {
  CLumo_Decode* engine = CreateDecode();
  MemoryWindow window(352, 288);
  for (auto _ : state) engine->CloseChannel(engine->OpenChannel(&window, 0));
  engine->Release();
}
BENCHMARK(BM_OpenCloseChannel);

BENCHMARK_MAIN();
