// Decoding a 1080p stream through the engine's decoders (CHW26XDecoder for H.264,
// CH265 over libhw265 for H.265) against a bare libavcodec send/receive loop over the
// same access units with the same decoder settings. One iteration decodes the whole
// stream from a fresh decoder, end-of-stream drain included. The last lines give the
// throughput ratio (ours / bare, median and range over the pairs of repetitions; the
// goal is at least 0.95). LUMO_BENCH_SMOKE: a stream of a few pictures and one
// repetition.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "decoders/h265.h"
#include "decoders/hw26x_decoder.h"
#include "fixtures/access_unit.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "ratio_reporter.h"

namespace {

using lumo_fixtures::AccessUnit;
using StreamCodec = lumo_fixtures::Codec;

bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }
int StreamFrames() { return Smoke() ? 4 : 50; }
int Repetitions() { return Smoke() ? 1 : 5; }

// The 1080p stream of a codec, made once; its units as the engine gets them and as
// padded packets for the bare loop.
struct BenchStream {
  std::vector<AccessUnit> units;
  std::vector<AVPacket*> packets;
};

const BenchStream& Stream(StreamCodec codec) {
  static const lumo_fixtures::TempFolder folder("lumo-decoder-bench");
  static std::map<StreamCodec, BenchStream> streams;
  auto found = streams.find(codec);
  if (found != streams.end()) return found->second;
  BenchStream& stream = streams[codec];
  const lumo_fixtures::StreamRecipe recipe{
      .source = "testsrc=size=1920x1080:rate=25", .codec = codec, .frames = StreamFrames(), .preset = "ultrafast"};
  stream.units =
      lumo_fixtures::MakeAccessUnits(recipe, folder.Path(codec == StreamCodec::H264 ? "bench.264" : "bench.265"));
  for (const AccessUnit& unit : stream.units) {
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, static_cast<int>(unit.bytes.size())) < 0) break;
    std::memcpy(packet->data, unit.bytes.data(), unit.bytes.size());
    stream.packets.push_back(packet);
  }
  return stream;
}

int BareDecode(AVCodecID codecId, const std::vector<AVPacket*>& packets, AVFrame* frame) {
  const AVCodec* codec = avcodec_find_decoder(codecId);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  int pictures = 0;
  if (avcodec_open2(context, codec, nullptr) == 0) {
    for (AVPacket* packet : packets) {
      avcodec_send_packet(context, packet);
      while (avcodec_receive_frame(context, frame) == 0) ++pictures;
    }
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) == 0) ++pictures;
  }
  avcodec_free_context(&context);
  return pictures;
}

template <class Decoder>
int EngineDecode(Decoder& decoder, const std::vector<AccessUnit>& units) {
  int pictures = 0;
  for (const AccessUnit& unit : units) {
    pictures += decoder.Decode(unit.bytes.data(), static_cast<int>(unit.bytes.size()));
    benchmark::DoNotOptimize(decoder.PicturePlane(0));
  }
  while (decoder.Decode(nullptr, 0) == 1) ++pictures;
  return pictures;
}

void Finish(benchmark::State& state, const BenchStream& stream, int pictures) {
  if (pictures != static_cast<int>(stream.units.size()) || stream.units.empty()) {
    state.SkipWithError("the stream did not decode to one picture per unit");
    return;
  }
  state.SetItemsProcessed(state.iterations() * pictures);
}

void BareLibavcodec(benchmark::State& state, StreamCodec codec) {
  const BenchStream& stream = Stream(codec);
  AVFrame* frame = av_frame_alloc();
  int pictures = 0;
  const AVCodecID id = codec == StreamCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
  for (auto _ : state) pictures = BareDecode(id, stream.packets, frame);
  av_frame_free(&frame);
  Finish(state, stream, pictures);
}

void H264_CHW26XDecoder(benchmark::State& state) {
  const BenchStream& stream = Stream(StreamCodec::H264);
  int pictures = 0;
  for (auto _ : state) {
    CHW26XDecoder decoder;
    decoder.Open(0, 0, nullptr, 0, 0);
    pictures = EngineDecode(decoder, stream.units);
  }
  Finish(state, stream, pictures);
}

void H265_CH265(benchmark::State& state) {
  const BenchStream& stream = Stream(StreamCodec::H265);
  int pictures = 0;
  for (auto _ : state) {
    CH265 decoder;
    decoder.Create();
    pictures = EngineDecode(decoder, stream.units);
  }
  Finish(state, stream, pictures);
}

void H264_BareLibavcodec(benchmark::State& state) { BareLibavcodec(state, StreamCodec::H264); }
void H265_BareLibavcodec(benchmark::State& state) { BareLibavcodec(state, StreamCodec::H265); }

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    void (*function)(benchmark::State&);
  } benchmarks[] = {{"H264_BareLibavcodec", H264_BareLibavcodec},
                    {"H264_CHW26XDecoder", H264_CHW26XDecoder},
                    {"H265_BareLibavcodec", H265_BareLibavcodec},
                    {"H265_CH265", H265_CH265}};
  for (const auto& b : benchmarks)
    benchmark::RegisterBenchmark(b.name, b.function)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(Repetitions());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Throughput ratio ours / bare = bare time / our time; the goal is at least 0.95.
  reporter.PrintRatio("ratio H.264 1080p CHW26XDecoder / bare libavcodec:", "H264_BareLibavcodec",
                      "H264_CHW26XDecoder");
  reporter.PrintRatio("ratio H.265 1080p CH265 / bare libavcodec:", "H265_BareLibavcodec", "H265_CH265");
  benchmark::Shutdown();
  return 0;
}
