// The container library on recordings of 8 D1 channels (25 pictures per second, a key
// frame every 25, about 1 Mbit/s per channel, a voice frame per picture): opening
// with the index and without it (the rebuild), seeking on a 10-minute and a 1-hour
// file, the reading rate of AVFILE_FEReadFrame against a plain read() of the same
// file with a warm page cache, in the block size and alignment that give this
// machine's fastest read() (found first, among 16 KiB to 8 MiB and 4 KiB or 2 MiB
// alignment, and printed), and against read() of that kind with one CRC-32C pass over
// each block (the least work of any reader that checks every byte: the goal is frame
// reading at least 0.9 times as fast as it),
// and the writing rate of AVFILE_FWWriteFrame against a plain write() of as many
// bytes, each in alternating runs with the median and range of the runs printed. The
// payloads are synthetic: this measures the container, not decoding. With
// LUMO_BENCH_SMOKE set the files last seconds only.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "avfile/avfile.h"
#include "crc32c.h"

namespace {

constexpr int CHANNELS = 8;
constexpr int FPS = 25;
constexpr int GOP = 25;
constexpr int KEY_BYTES = 40000;    // a D1 key frame at about 1 Mbit/s
constexpr int OTHER_BYTES = 3500;   // the other pictures of the group, on average
constexpr int VOICE_BYTES = 324;    // 40 ms of G.711 behind its header
constexpr uint64_t FIRST_PTS = 1600000000ull * 1000000;

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }

struct Recording {
  std::string path;
  std::string unindexed;  // the same frames as a writer that never closed leaves them
  int seconds = 0;
  uint64_t bytes = 0;
};

class Recordings {
 public:
  Recordings() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumo-avfile-bench-XXXXXX";
    if (mkdtemp(pattern.data())) m_folder = pattern;
    std::mt19937 random(1);
    m_pool.resize(2 << 20);
    for (uint8_t& byte : m_pool) byte = static_cast<uint8_t>(random());
  }
  ~Recordings() {
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }

  // The frames of a recording, in the order written.
  std::vector<AVFILE_FRAME> Frames(const Recording& recording) {
    std::vector<AVFILE_FRAME> frames;
    std::mt19937 random(static_cast<unsigned>(recording.seconds));
    for (int picture = 0; picture < recording.seconds * FPS; ++picture) {
      const uint64_t pts = FIRST_PTS + static_cast<uint64_t>(picture) * 1000000 / FPS;
      for (int channel = 0; channel < CHANNELS; ++channel) {
        const bool key = picture % GOP == 0;
        const int length = key ? KEY_BYTES + static_cast<int>(random() % 8000)
                               : OTHER_BYTES / 2 + static_cast<int>(random() % OTHER_BYTES);
        frames.push_back(Frame(pts, key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, channel, length, random()));
        frames.push_back(Frame(pts, AVFILE_FRAME_AUDIO, channel, VOICE_BYTES, random()));
      }
    }
    return frames;
  }
  const std::vector<uint8_t>& Pool() const { return m_pool; }

  // The recording of that many seconds, made on first use.
  const Recording& Get(int seconds) {
    Recording& recording = m_made[seconds];
    if (recording.path.empty()) Make(seconds, recording);
    return recording;
  }

 private:
  void Make(int seconds, Recording& recording) {
    recording.seconds = seconds;
    recording.path = m_folder + "/d1-" + std::to_string(seconds) + "s.264";
    int writer = 0;
    if (AVFILE_FWOpenFile(recording.path.c_str(), 0xFF, nullptr, 0, 0, &writer) != AVFILE_OK) std::abort();
    for (const AVFILE_FRAME& frame : Frames(recording))
      if (AVFILE_FWWriteFrame(writer, &frame) != AVFILE_OK) std::abort();
    if (AVFILE_FECloseFile(writer) != AVFILE_OK) std::abort();
    recording.bytes = std::filesystem::file_size(recording.path);
    recording.unindexed = recording.path + ".unclosed";
    CopyFrames(recording);
  }

  AVFILE_FRAME Frame(uint64_t pts, int type, int channel, int length, uint32_t where) {
    AVFILE_FRAME frame{};
    frame.pts = pts;
    frame.type = type;
    frame.channel = channel;
    frame.length = length;
    frame.data = m_pool.data() + where % (m_pool.size() - static_cast<size_t>(length));
    return frame;
  }

  // The frames without the index and the closing record: the closing record (the last
  // 80 bytes) says where the index begins (docs/avfile-format.md).
  static void CopyFrames(const Recording& recording) {
    const int in = open(recording.path.c_str(), O_RDONLY);
    uint8_t end[8];
    if (in < 0 || pread(in, end, sizeof end, static_cast<off_t>(recording.bytes - 80 + 32)) != 8) std::abort();
    uint64_t indexOffset = 0;
    for (int i = 7; i >= 0; --i) indexOffset = indexOffset << 8 | end[i];
    const int out = open(recording.unindexed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) std::abort();
    for (uint64_t left = indexOffset; left;) {
      const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, left, 0);
      if (copied <= 0) std::abort();
      left -= static_cast<uint64_t>(copied);
    }
    close(in);
    close(out);
  }

  std::string m_folder;
  std::vector<uint8_t> m_pool;
  std::map<int, Recording> m_made;
};

Recordings& TheRecordings() {
  static Recordings recordings;
  return recordings;
}

int ShortSeconds() { return Smoke() ? 4 : 600; }
int LongSeconds() { return Smoke() ? 12 : 3600; }
int WriteSeconds() { return Smoke() ? 4 : 60; }  // each run syncs it to the disk

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Figures for the closing summary, from the last run of each benchmark.
std::map<std::string, double> summary;

void OpenBench(benchmark::State& state, bool indexed) {
  const Recording& recording = TheRecordings().Get(static_cast<int>(state.range(0)));
  const std::string& path = indexed ? recording.path : recording.unindexed;
  AVFILE_FILEINFO info{};
  for (auto _ : state) {
    int handle = 0;
    if (AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle) != AVFILE_OK) {
      state.SkipWithError("the recording does not open");
      return;
    }
    AVFILE_FEGetFileInfo(handle, &info);
    AVFILE_FECloseFile(handle);
  }
  state.counters["key_frames"] = info.keyFrameCount;
  state.counters["file_MiB"] = static_cast<double>(recording.bytes) / (1 << 20);
  const bool rebuilt = info.flags & AVFILE_INFO_REBUILT;
  if (rebuilt != !indexed) state.SkipWithError("the open did not take the path measured");
}

void BM_OpenIndexed(benchmark::State& state) { OpenBench(state, true); }
void BM_OpenRebuild(benchmark::State& state) { OpenBench(state, false); }

// A seek to a random time and the first frame read after it.
void BM_Seek(benchmark::State& state) {
  const Recording& recording = TheRecordings().Get(static_cast<int>(state.range(0)));
  int handle = 0;
  if (AVFILE_FEOpenFile(recording.path.c_str(), 0, nullptr, 0, 0, &handle) != AVFILE_OK) {
    state.SkipWithError("the recording does not open");
    return;
  }
  std::mt19937_64 random(3);
  std::vector<double> latencies;
  AVFILE_FRAME frame{};
  for (auto _ : state) {
    const uint64_t target = FIRST_PTS + random() % (static_cast<uint64_t>(recording.seconds) * 1000000);
    const auto start = std::chrono::steady_clock::now();
    const int sought = AVFILE_FESeekIFrame(handle, static_cast<uint32_t>(target), static_cast<uint32_t>(target >> 32));
    const int read = AVFILE_FEReadFrame(handle, &frame, nullptr);
    latencies.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1e6);
    if (sought != AVFILE_OK || read != AVFILE_OK || frame.type != AVFILE_FRAME_VIDEO_KEY || frame.pts > target) {
      state.SkipWithError("the seek did not land on a key frame at or before its target");
      break;
    }
  }
  AVFILE_FECloseFile(handle);
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  const double median = latencies[latencies.size() / 2];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  summary["seek_median_us_" + std::to_string(recording.seconds) + "s"] = median;
}

// Median and range of a set of runs' figures.
struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return Spread{values[values.size() / 2], values.front(), values.back()};
}

void Report(benchmark::State& state, const char* counter, const std::string& name, const std::vector<double>& rates) {
  const Spread spread = SpreadOf(rates);
  state.counters[counter] = spread.median;
  std::printf("avfile %-34s median %6.3f GB/s, range %6.3f .. %6.3f over %zu runs\n", name.c_str(), spread.median,
              spread.low, spread.high, rates.size());
}

int Runs() { return Smoke() ? 1 : 7; }

// Times each contestant in turn, Runs() rounds, so that all of them meet the same
// machine; each one's seconds, by round.
std::vector<std::vector<double>> InTurns(const std::vector<std::function<void()>>& contestants) {
  std::vector<std::vector<double>> seconds(contestants.size());
  for (int run = 0; run < Runs(); ++run)
    for (size_t i = 0; i < contestants.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      contestants[i]();
      seconds[i].push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
  return seconds;
}

std::vector<double> Rates(uint64_t bytes, const std::vector<double>& seconds) {
  std::vector<double> rates;
  for (const double s : seconds) rates.push_back(static_cast<double>(bytes) / s / 1e9);
  return rates;
}

// The ratio of each round's pair, the peer's time over ours (above 1: ours is quicker).
Spread RatioOf(const std::vector<double>& peerSeconds, const std::vector<double>& ourSeconds) {
  std::vector<double> ratios;
  for (size_t i = 0; i < peerSeconds.size(); ++i) ratios.push_back(peerSeconds[i] / ourSeconds[i]);
  return SpreadOf(ratios);
}

// A block for read() at an alignment: the kernel's copy into a block that begins a
// few bytes past a page boundary (as malloc's large blocks do) ran four times slower,
// so the peer would depend on where the allocator put it.
class AlignedBlock {
 public:
  explicit AlignedBlock(size_t size, size_t alignment = 4096)
      : m_size(size), m_alignment(alignment),
        m_bytes(static_cast<uint8_t*>(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment))) {
    if (!m_bytes) std::abort();
    std::memset(m_bytes.get(), 0, size);
  }
  uint8_t* Data() const { return m_bytes.get(); }
  size_t Size() const { return m_size; }
  size_t Alignment() const { return m_alignment; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  size_t m_size, m_alignment;
  std::unique_ptr<uint8_t, Free> m_bytes;
};

uint64_t PlainRead(const std::string& path, const AlignedBlock& block, size_t chunk) {
  const int fd = open(path.c_str(), O_RDONLY);
  uint64_t bytes = 0;
  for (ssize_t got; (got = read(fd, block.Data(), chunk)) > 0;) bytes += static_cast<uint64_t>(got);
  close(fd);
  return bytes;
}

// read() with one checksum pass over each stretch read: what the frames' checksums
// cost at the least, without a record boundary.
uint32_t CheckedRead(const std::string& path, const AlignedBlock& block, size_t chunk) {
  const int fd = open(path.c_str(), O_RDONLY);
  uint32_t crc = 0;
  for (ssize_t got; (got = read(fd, block.Data(), chunk)) > 0;)
    crc = avfile::Crc32c(crc, block.Data(), static_cast<size_t>(got));
  close(fd);
  return crc;
}

uint64_t FrameRead(const std::string& path) {
  int handle = 0;
  if (AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle) != AVFILE_OK) std::abort();
  AVFILE_FRAME frame{};
  uint64_t payload = 0;
  while (AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK) payload += static_cast<uint32_t>(frame.length);
  AVFILE_FECloseFile(handle);
  return payload;
}

// The block of this machine's fastest read() of the file from the page cache: every
// size from 16 KiB to 8 MiB at 4 KiB and 2 MiB alignment, each the best of three reads.
std::unique_ptr<AlignedBlock> BestReadBlock(const std::string& path) {
  std::unique_ptr<AlignedBlock> best;
  double bestSeconds = 0;
  for (const size_t alignment : {size_t{4096}, size_t{2} << 20})
    for (size_t size = 16 << 10; size <= (8u << 20); size *= 2) {
      auto block = std::make_unique<AlignedBlock>(size, alignment);
      double fastest = 0;
      for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRead(path, *block, size));
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        if (i == 0 || seconds < fastest) fastest = seconds;
      }
      if (!best || fastest < bestSeconds) {
        best = std::move(block);
        bestSeconds = fastest;
      }
    }
  return best;
}

// Times the peer and ours in turns and prints the rates over `bytes` with the ratio of
// each pair (the peer's time over ours).
void TakeTurns(benchmark::State& state, const char* what, uint64_t bytes, const char* peerName,
               const std::function<void()>& peer, const char* oursName, const std::function<void()>& ours) {
  const auto seconds = InTurns({peer, ours});
  Report(state, "peer_GBps", peerName, Rates(bytes, seconds[0]));
  Report(state, "ours_GBps", oursName, Rates(bytes, seconds[1]));
  const Spread ratio = RatioOf(seconds[0], seconds[1]);
  state.counters["ratio"] = ratio.median;
  std::printf("avfile %s ratio (%s / %s, each run's pair): median %.3f, range %.3f .. %.3f\n", what, oursName, peerName,
              ratio.median, ratio.low, ratio.high);
  summary[std::string(what) + "_ratio"] = ratio.median;
}

// What the reader meets: the recording's records by kind, with their payload sizes.
void PrintRecordMix(const Recording& recording) {
  struct Kind {
    const char* name;
    uint64_t count = 0, bytes = 0;
    int32_t shortest = INT32_MAX, longest = 0;
  };
  Kind kinds[3] = {{"key frames"}, {"other pictures"}, {"voice frames"}};
  for (const AVFILE_FRAME& frame : TheRecordings().Frames(recording)) {
    Kind& kind = kinds[frame.type];
    ++kind.count;
    kind.bytes += static_cast<uint64_t>(frame.length);
    kind.shortest = std::min(kind.shortest, frame.length);
    kind.longest = std::max(kind.longest, frame.length);
  }
  std::printf("avfile records read:");
  for (const Kind& kind : kinds)
    std::printf(" %llu %s of %d-%d bytes (%.0f %% of the file);", static_cast<unsigned long long>(kind.count),
                kind.name, kind.shortest, kind.longest,
                100.0 * static_cast<double>(kind.bytes) / static_cast<double>(recording.bytes));
  std::printf(" each behind a 32-byte header\n");
}

// The whole file with AVFILE_FEReadFrame against read() of the same file in this
// machine's best block, and against read() with one checksum pass over each such
// block, from the page cache: one read warms it, then they take turns, so that all
// meet the same machine. Rates in file bytes per second.
void BM_ReadRate(benchmark::State& state) {
  const Recording& recording = TheRecordings().Get(static_cast<int>(state.range(0)));
  const std::string& path = recording.path;
  PrintRecordMix(recording);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FrameRead(path));
    const std::unique_ptr<AlignedBlock> block = BestReadBlock(path);
    std::printf("avfile fastest read() of the %.0f MB file from the page cache: %zu KiB blocks aligned to %zu KiB\n",
                static_cast<double>(recording.bytes) / 1e6, block->Size() >> 10, block->Alignment() >> 10);
    const auto seconds = InTurns({[&] { benchmark::DoNotOptimize(PlainRead(path, *block, block->Size())); },
                                  [&] { benchmark::DoNotOptimize(FrameRead(path)); },
                                  [&] { benchmark::DoNotOptimize(CheckedRead(path, *block, block->Size())); }});
    Report(state, "peer_GBps", "read() in the best blocks", Rates(recording.bytes, seconds[0]));
    Report(state, "ours_GBps", "AVFILE_FEReadFrame", Rates(recording.bytes, seconds[1]));
    Report(state, "checked_GBps", "read() + CRC-32C of each block", Rates(recording.bytes, seconds[2]));
    const Spread ratio = RatioOf(seconds[0], seconds[1]), toChecked = RatioOf(seconds[2], seconds[1]);
    const Spread ceiling = RatioOf(seconds[0], seconds[2]);
    state.counters["ratio"] = toChecked.median;
    std::printf("avfile frame reading / read() + CRC-32C of each block (goal >= 0.9): median %.3f (range %.3f-%.3f), "
                "%d runs, each run's pair\n",
                toChecked.median, toChecked.low, toChecked.high, Runs());
    std::printf("avfile frame reading / plain read(): median %.3f (range %.3f-%.3f)\n", ratio.median, ratio.low,
                ratio.high);
    std::printf("avfile read() + CRC-32C / plain read(): median %.3f (range %.3f-%.3f); the ceiling of any reader "
                "that checks every byte\n",
                ceiling.median, ceiling.low, ceiling.high);
    summary["read_ratio_to_checked_read"] = toChecked.median;
    summary["read_ratio_to_plain_read"] = ratio.median;
    summary["read_ratio_ceiling"] = ceiling.median;
  }
}

// Recording the same frames with AVFILE_FWWriteFrame against write() of as many bytes
// in 1 MiB blocks, both ending in fdatasync (the writer's close syncs), taking turns.
void BM_WriteRate(benchmark::State& state) {
  const Recording& recording = TheRecordings().Get(static_cast<int>(state.range(0)));
  const std::vector<AVFILE_FRAME> frames = TheRecordings().Frames(recording);
  const std::vector<uint8_t>& pool = TheRecordings().Pool();
  const std::string path = recording.path + ".written";
  const auto plainWrite = [&] {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t left = recording.bytes; left;) {
      const size_t block = static_cast<size_t>(std::min<uint64_t>(left, 1 << 20));
      if (write(fd, pool.data(), block) != static_cast<ssize_t>(block)) std::abort();
      left -= block;
    }
    fdatasync(fd);
    close(fd);
  };
  const auto frameWrite = [&] {
    int handle = 0;
    if (AVFILE_FWOpenFile(path.c_str(), 0xFF, nullptr, 0, 0, &handle) != AVFILE_OK) std::abort();
    for (const AVFILE_FRAME& frame : frames)
      if (AVFILE_FWWriteFrame(handle, &frame) != AVFILE_OK) std::abort();
    if (AVFILE_FECloseFile(handle) != AVFILE_OK) std::abort();
  };
  for (auto _ : state)
    TakeTurns(state, "write", recording.bytes, "write()", plainWrite, "AVFILE_FWWriteFrame", frameWrite);
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  AVFILE_Initialize();
  const int shortSeconds = ShortSeconds(), longSeconds = LongSeconds();
  const int iterationsOfWholeFile = Smoke() ? 1 : 3;
  // Several runs each, reported as median and range.
  const auto spread = [](benchmark::internal::Benchmark* b) {
    b->Repetitions(Runs())
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
  };
  spread(benchmark::RegisterBenchmark("BM_OpenIndexed", BM_OpenIndexed)
             ->Arg(shortSeconds)
             ->Arg(longSeconds)
             ->Unit(benchmark::kMicrosecond));
  spread(benchmark::RegisterBenchmark("BM_OpenRebuild", BM_OpenRebuild)
             ->Arg(shortSeconds)
             ->Arg(longSeconds)
             ->Iterations(iterationsOfWholeFile)
             ->Unit(benchmark::kMillisecond));
  spread(benchmark::RegisterBenchmark("BM_Seek", BM_Seek)
             ->Arg(shortSeconds)
             ->Arg(longSeconds)
             ->Unit(benchmark::kMicrosecond));
  // The 10-minute recording (about 650 MB) stays in the page cache between the runs.
  benchmark::RegisterBenchmark("BM_ReadRate", BM_ReadRate)
      ->Arg(shortSeconds)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_WriteRate", BM_WriteRate)
      ->Arg(WriteSeconds())
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [name, value] : summary) std::printf("avfile summary: %s = %.3f\n", name.c_str(), value);
  std::printf("avfile summary: goals are a seek median under 5000 us that does not grow with the file, "
              "and frame reading at least 0.9 times read() + one checksum pass\n");
  AVFILE_UnInitialize();
  benchmark::Shutdown();
  return 0;
}
