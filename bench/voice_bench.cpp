// Voice decoding: one minute of sound of each codec type through the kit's
// HI_VOICE_DecodeFrame, against FFmpeg's decoder for the same bits in the same run
// (pcm_alaw, pcm_mulaw, adpcm_g726le for the RFC 3551 packing, adpcm_g726 for the
// most-significant-bit-first packing). FFmpeg has no decoder for the kit's two IMA
// ADPCM frame layouts; the nearest ones stand in (adpcm_ima_wav takes the
// first-sample blocks as they are; adpcm_ima_ssi the DVI4 codes without their
// header) and round each difference slightly differently, so those two pairs compare
// speed only. Each FFmpeg packet is one frame's payload, as a player would hand it.
// With LUMO_BENCH_SMOKE set, one second of sound instead of a minute.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumo/hi_voice.h"
#include "ratio_reporter.h"

namespace {

struct VoiceType {
  int16_t type;
  const char* name;
  int16_t frameSamples;
  const char* ffmpegDecoder;
  int bitsPerCodedSample;
  bool stripAdpcmHeader;  // FFmpeg's stand-in takes the codes alone
};

const VoiceType kTypes[] = {
    {1, "g711a", 320, "pcm_alaw", 8, false},          {2, "g711u", 320, "pcm_mulaw", 8, false},
    {3, "ima_dvi4", 480, "adpcm_ima_ssi", 4, true},   {35, "ima_first", 481, "adpcm_ima_wav", 4, false},
    {4, "g726_16", 160, "g726le", 2, false},          {5, "g726_24", 160, "g726le", 3, false},
    {6, "g726_32", 160, "g726le", 4, false},          {7, "g726_40", 160, "g726le", 5, false},
    {36, "g726_16_msb", 160, "g726", 2, false},       {37, "g726_24_msb", 160, "g726", 3, false},
    {38, "g726_32_msb", 160, "g726", 4, false},       {39, "g726_40_msb", 160, "g726", 5, false},
};

size_t SoundSamples() { return std::getenv("LUMO_BENCH_SMOKE") ? 8000 : 8000 * 60; }

// One minute of speech-like sound coded into frames by the kit's encoder.
std::vector<std::vector<uint8_t>> EncodedFrames(const VoiceType& type) {
  const size_t total = SoundSamples();
  std::vector<int16_t> pcm(total + 481);
  for (size_t n = 0; n < pcm.size(); ++n) {
    const double t = static_cast<double>(n) / 8000.0;
    pcm[n] = static_cast<int16_t>(9000.0 * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) *
                                  (0.6 * std::sin(2 * M_PI * 440 * t) + 0.4 * std::sin(2 * M_PI * 1230 * t)));
  }
  alignas(8) uint8_t state[HI_VOICE_STATE_BYTES] = {};
  HI_VOICE_EncReset(state, type.type);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t offset = 0; offset < total; offset += type.frameSamples) {
    std::vector<uint8_t> frame(4 + 2 * 255);
    HI_VOICE_EncodeFrame(state, pcm.data() + offset, frame.data(), type.frameSamples);
    frame.resize(4 + 2 * frame[2]);
    frames.push_back(std::move(frame));
  }
  return frames;
}

void BM_KitDecode(benchmark::State& state, const VoiceType& type) {
  const auto frames = EncodedFrames(type);
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  int64_t samples = 0;
  for (auto _ : state) {
    alignas(8) uint8_t codec[HI_VOICE_STATE_BYTES] = {};
    HI_VOICE_DecReset(codec, type.type);
    for (const auto& frame : frames) {
      int16_t count = 0;
      if (HI_VOICE_DecodeFrame(codec, frame.data(), pcm, &count) != 0) state.SkipWithError("frame refused");
      samples += count;
      benchmark::DoNotOptimize(pcm[0]);
    }
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

void BM_FFmpegDecode(benchmark::State& state, const VoiceType& type) {
  const auto frames = EncodedFrames(type);
  const AVCodec* codec = avcodec_find_decoder_by_name(type.ffmpegDecoder);
  if (!codec) {
    state.SkipWithError("decoder not built into this FFmpeg");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* decoded = av_frame_alloc();
  int64_t samples = 0;
  for (auto _ : state) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    context->bits_per_coded_sample = type.bitsPerCodedSample;
    if (type.type == HI_VOICE_ADPCM_IMA) context->block_align = static_cast<int>(frames[0].size()) - 4;
    if (avcodec_open2(context, codec, nullptr) < 0) {
      state.SkipWithError("decoder refused its settings");
      avcodec_free_context(&context);
      break;
    }
    for (const auto& frame : frames) {
      const int skip = 4 + (type.stripAdpcmHeader ? 4 : 0);
      packet->data = const_cast<uint8_t*>(frame.data()) + skip;
      packet->size = static_cast<int>(frame.size()) - skip;
      if (avcodec_send_packet(context, packet) < 0) continue;
      while (avcodec_receive_frame(context, decoded) == 0) {
        samples += decoded->nb_samples;
        benchmark::DoNotOptimize(decoded->data[0][0]);
      }
    }
    avcodec_free_context(&context);
  }
  av_frame_free(&decoded);
  av_packet_free(&packet);
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  for (const VoiceType& type : kTypes) {
    benchmark::RegisterBenchmark((std::string("BM_KitDecode/") + type.name).c_str(), BM_KitDecode, type)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_FFmpegDecode/") + type.name).c_str(), BM_FFmpegDecode, type)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nFFmpeg time / kit time (above 1: the kit is faster), %s of sound:\n",
              std::getenv("LUMO_BENCH_SMOKE") ? "one second" : "one minute");
  for (const VoiceType& type : kTypes) {
    const std::string label = std::string("type ") + std::to_string(type.type) + " " + type.name + " vs " +
                              type.ffmpegDecoder;
    reporter.PrintRatio(label.c_str(), std::string("BM_FFmpegDecode/") + type.name,
                        std::string("BM_KitDecode/") + type.name);
  }
  benchmark::Shutdown();
  return 0;
}
