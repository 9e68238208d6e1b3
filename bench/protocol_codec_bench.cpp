// The messages of both protocols through their field lists (one list per message,
// walked by the shared field writer and reader) against a fair peer: the same
// messages written and read by hand, field after field, on the same platform byte
// writer and reader, with the same checks (the peer's dates only up to day 31), in the
// same run on the same values. Each
// case encodes and then decodes one message:
// - a SEARCH_FILE entry of the unit protocol (a text and six numbers);
// - a FRAME of 4 KiB (three numbers and the picture's bytes);
// - a JT/T 1205 resource list of 100 items (BCD times, the count checked first).
// Median, min and max of 7 repetitions (1 with LUMO_BENCH_SMOKE).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "vanlink/jt/jt808_messages.h"
#include "vanlink/jt/jt_bcd.h"
#include "vanlink/wire.h"

namespace {

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }

// --- The peer: each message written and read by hand ---
// Out of line, as the library's Encode and Decode are, so that neither side is folded
// into the benchmark's loop.

void PeerText(lumo::LeWriter& out, const std::string& text, size_t max) {
  const size_t length = std::min(text.size(), max);
  out.U16(static_cast<uint16_t>(length));
  out.Bytes(text.data(), length);
}
bool PeerText(lumo::LeReader& in, size_t max, std::string& text) {
  const uint16_t length = in.U16();
  if (length > max) return false;
  const uint8_t* at = in.Bytes(length);
  if (!at || (length && std::memchr(at, 0, length))) return false;
  text.assign(reinterpret_cast<const char*>(at), length);
  return true;
}

[[gnu::noinline]] std::vector<uint8_t> PeerEncode(const vanlink::RecordEntry& m) {
  lumo::LeWriter out;
  PeerText(out, m.fileName, vanlink::kMaxFileName);
  out.U32(m.channelMask);
  out.U16(m.year);
  out.U8(m.month);
  out.U8(m.day);
  out.U32(m.startSecond);
  out.U32(m.endSecond);
  return std::move(out.Result());
}
[[gnu::noinline]] bool PeerDecode(const std::vector<uint8_t>& bytes, vanlink::RecordEntry& m) {
  lumo::LeReader in(bytes);
  vanlink::RecordEntry read;
  if (!PeerText(in, vanlink::kMaxFileName, read.fileName)) return false;
  read.channelMask = in.U32();
  read.year = in.U16();
  read.month = in.U8();
  read.day = in.U8();
  read.startSecond = in.U32();
  read.endSecond = in.U32();
  if (!in.Done()) return false;
  m = std::move(read);
  return true;
}

[[gnu::noinline]] std::vector<uint8_t> PeerEncodeFrame(const vanlink::FrameView& m) {
  lumo::LeWriter out;
  out.U8(m.channel);
  out.I32(m.type);
  out.U64(m.pts);
  out.Bytes(m.data, m.length);
  return std::move(out.Result());
}
[[gnu::noinline]] bool PeerDecode(const std::vector<uint8_t>& bytes, vanlink::FrameView& m) {
  lumo::LeReader in(bytes);
  vanlink::FrameView read;
  read.channel = in.U8();
  read.type = in.I32();
  read.pts = in.U64();
  read.length = static_cast<uint32_t>(in.Remaining());
  read.data = in.Bytes(read.length);
  if (!in.Done() || read.channel >= 8 || read.length > vanlink::kMaxFrameBytes) return false;
  m = read;
  return true;
}

void PeerTime(lumo::BeWriter& out, const jt::BcdTime& t) {
  const int fields[6] = {t.year % 100, t.month, t.day, t.hour, t.minute, t.second};
  for (const int field : fields) out.U8(static_cast<uint8_t>((field / 10) << 4 | field % 10));
}
bool PeerTime(lumo::BeReader& in, jt::BcdTime& t) {
  const uint8_t* at = in.Bytes(6);
  std::string digits;
  if (!at || !jt::BcdDigits(at, 6, digits)) return false;
  const auto two = [&](size_t i) { return (digits[i] - '0') * 10 + (digits[i + 1] - '0'); };
  t = {2000 + two(0), two(2), two(4), two(6), two(8), two(10)};
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 && t.minute <= 59 &&
         t.second <= 59;
}

[[gnu::noinline]] std::vector<uint8_t> PeerEncode(const jt::ResourceList& m) {
  lumo::BeWriter out;
  out.U16(m.serial);
  out.U32(static_cast<uint32_t>(m.items.size()));
  for (const jt::ResourceItem& item : m.items) {
    out.U8(item.channel);
    PeerTime(out, item.begin);
    PeerTime(out, item.end);
    out.U64(item.alarms);
    out.U8(item.mediaKind);
    out.U8(item.stream);
    out.U8(item.storage);
    out.U32(item.size);
  }
  return std::move(out.Result());
}
[[gnu::noinline]] bool PeerDecode(const std::vector<uint8_t>& bytes, jt::ResourceList& m) {
  lumo::BeReader in(bytes);
  jt::ResourceList read;
  read.serial = in.U16();
  const uint32_t count = in.U32();
  if (!in.Ok() || count > jt::kMaxResourceItems || in.Remaining() != size_t{count} * 28) return false;
  read.items.resize(count);
  for (jt::ResourceItem& item : read.items) {
    item.channel = in.U8();
    if (!PeerTime(in, item.begin) || !PeerTime(in, item.end)) return false;
    item.alarms = in.U64();
    item.mediaKind = in.U8();
    item.stream = in.U8();
    item.storage = in.U8();
    item.size = in.U32();
  }
  if (!in.Done()) return false;
  m = std::move(read);
  return true;
}

// --- The values, the same for both sides ---

const vanlink::RecordEntry kRecord{"2027/01/05/ch1-080000.cv1", 0x81, 2027, 1, 5, 28800, 32400};

const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> picture(4096, 0x5A);
  return picture;
}

const jt::ResourceList& List() {
  static const jt::ResourceList list = [] {
    jt::ResourceList made;
    made.serial = 7;
    for (int i = 0; i < 100; ++i) {
      jt::ResourceItem item;
      item.channel = static_cast<uint8_t>(1 + i % 8);
      item.begin = {2027, 1, 5, 8, i % 60, 0};
      item.end = {2027, 1, 5, 9, i % 60, 30};
      item.size = 1000u * static_cast<uint32_t>(i);
      made.items.push_back(item);
    }
    return made;
  }();
  return list;
}

void FieldListRecord(benchmark::State& state) {
  for (auto _ : state) {
    vanlink::RecordEntry back;
    const bool ok = vanlink::Decode(vanlink::Encode(kRecord), back);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(back);
  }
}
void ByHandRecord(benchmark::State& state) {
  for (auto _ : state) {
    vanlink::RecordEntry back;
    const bool ok = PeerDecode(PeerEncode(kRecord), back);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(back);
  }
}
void FieldListFrame(benchmark::State& state) {
  const std::vector<uint8_t>& picture = Picture();
  for (auto _ : state) {
    vanlink::FrameView back;
    const std::vector<uint8_t> bytes =
        vanlink::EncodeFrame(3, 0x63643030, 40000, picture.data(), static_cast<uint32_t>(picture.size()));
    benchmark::DoNotOptimize(vanlink::Decode(bytes, back));
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.size()));
}
void ByHandFrame(benchmark::State& state) {
  const std::vector<uint8_t>& picture = Picture();
  for (auto _ : state) {
    vanlink::FrameView back;
    const std::vector<uint8_t> bytes = PeerEncodeFrame(
        vanlink::FrameView{3, 0x63643030, 40000, picture.data(), static_cast<uint32_t>(picture.size())});
    benchmark::DoNotOptimize(PeerDecode(bytes, back));
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.size()));
}
void FieldListResourceList(benchmark::State& state) {
  for (auto _ : state) {
    jt::ResourceList back;
    const bool ok = jt::Decode(jt::Encode(List()), back);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(back);
  }
}
void ByHandResourceList(benchmark::State& state) {
  for (auto _ : state) {
    jt::ResourceList back;
    const bool ok = PeerDecode(PeerEncode(List()), back);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(back);
  }
}

void Repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(Smoke() ? 1 : 7)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

}  // namespace

BENCHMARK(FieldListRecord)->Apply(Repeated);
BENCHMARK(ByHandRecord)->Apply(Repeated);
BENCHMARK(FieldListFrame)->Apply(Repeated);
BENCHMARK(ByHandFrame)->Apply(Repeated);
BENCHMARK(FieldListResourceList)->Apply(Repeated);
BENCHMARK(ByHandResourceList)->Apply(Repeated);

BENCHMARK_MAIN();
