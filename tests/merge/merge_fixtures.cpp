/*
 * Builds recordings of several channels from encoded test streams, merges them through the engine
 * and decodes the result, so that a test can compare the output with what it put in. A path from
 * MakeRecording goes to Merge as its source, and Merge's destination goes to ReadOutput, whose
 * pictures are then measured with Mean. Only MakeRecording keeps state between calls, a table of
 * finished files behind a lock.
 */
#include "merge_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/decode.h"
#include "fixtures/temp_folder.h"
#include "stream_fixture.h"

namespace merge_test {

std::string TempPath(const std::string& name) { return playwork_test::TempPath(name); }

std::string FlatSource(const std::string& colour, const std::string& size, int seconds) {
  return "color=c=" + colour + ":size=" + size + ":rate=25:duration=" + std::to_string(seconds);
}

// The name alone is the key: a second call with other channels under the same name gets the first
// file back. The lock is held while the file is made, so two threads asking at once do not both
// build it.
std::string MakeRecording(const std::string& name, const std::vector<RecordingChannel>& channels, int voiceMask) {
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  if (const auto found = made.find(name); found != made.end()) return found->second;

  std::vector<std::vector<lumo_fixtures::AccessUnit>> streams;
  size_t pictures = 0;
  int mask = 0;
  for (const RecordingChannel& channel : channels) {
    streams.push_back(playwork_test::MakeStream(channel.stream));
    pictures = std::max(pictures, streams.back().size());
    mask |= 1 << channel.channel;
  }
  std::vector<avtest::Frame> frames;
  for (size_t picture = 0; picture < pictures; ++picture) {
    const uint64_t pts = FIRST_PTS + picture * FRAME_US;
    for (size_t index = 0; index < channels.size(); ++index) {
      const RecordingChannel& channel = channels[index];
      // With stopsAfter 50, pictures 0 to 49 are written and none from 50 on. The channel's voice
      // is not affected and lasts as long as the longest stream.
      const bool silent = channel.stopsAfter > 0 && picture >= static_cast<size_t>(channel.stopsAfter);
      if (picture < streams[index].size() && !silent) {
        const lumo_fixtures::AccessUnit& unit = streams[index][picture];
        // Frame types: 0 is a key picture, 1 another picture, 2 voice.
        frames.push_back({pts, unit.key ? 0 : 1, channel.channel, unit.bytes});
      }
      if (voiceMask >> channel.channel & 1) {
        std::vector<uint8_t> voice = {0x00, 0x01, 160, 0};  // audio, 160 words: 320 G.711 samples (40 ms)
        // The bytes start at 16 times the channel and wrap at 256, so the sound of channels 0 to
        // 15 differs and a test can tell whose was merged.
        for (int k = 0; k < 320; ++k) voice.push_back(static_cast<uint8_t>(channel.channel * 16 + k));
        frames.push_back({pts, 2, channel.channel, voice});
      }
    }
  }
  const std::string path = TempPath(name);
  // The first channel decides for the whole file, so all channels need the same codec.
  const bool h265 = !channels.empty() && channels[0].stream.codec == lumo_fixtures::Codec::H265;
  EXPECT_EQ(avtest::WriteFrames(path, frames, mask, h265 ? 1 : 0), 0);
  made[name] = path;
  return path;
}

float Merge(const std::string& destination, const std::string& source, int mask, int audioChannel, uint64_t startUs,
            uint64_t endUs) {
  // Not bound to the library's one file reader (Init): the merge reads on its own, and
  // two threads may merge at once.
  CLumo_Decode* engine = CreateDecode();
  // Each time is passed as two 32-bit halves, low one first: 5,000,000,000 us becomes 705,032,704
  // and 1.
  engine->StartMerge(destination.c_str(), source.c_str(), mask, audioChannel, static_cast<uint32_t>(startUs),
                     static_cast<uint32_t>(startUs >> 32), static_cast<uint32_t>(endUs),
                     static_cast<uint32_t>(endUs >> 32));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  float progress = engine->GetMergeProgress();
  while (progress >= 0 && progress < 100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    progress = engine->GetMergeProgress();
  }
  // Also reached after a timeout, so the merge is stopped before its engine is released.
  engine->StopMerge();
  engine->Release();
  return progress >= 0 && progress < 100 ? -100 : progress;
}

// The rectangle must lie inside the plane and not be empty, as neither is checked. In a picture
// 176 wide a U row has 88 bytes, so column 3 of row 2 is byte 179. The parameter y hides the plane
// of that name, hence this->y.
double Picture::Mean(int plane, int x, int y, int w, int h) const {
  const std::vector<uint8_t>& bytes = plane == 0 ? this->y : plane == 1 ? u : v;
  const int stride = plane == 0 ? width : width / 2;
  double sum = 0;
  for (int row = y; row < y + h; ++row)
    for (int column = x; column < x + w; ++column) sum += bytes[static_cast<size_t>(row) * stride + column];
  return sum / (static_cast<double>(w) * h);
}

Output ReadOutput(const std::string& path) {
  Output output;
  for (avtest::Frame& frame : avtest::ReadAll(path, &output.openResult, &output.info))
    (frame.type == 2 ? output.audio : output.video).push_back(std::move(frame));

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet may yield no picture or several, so this takes pictures until the decoder has none
  // ready.
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      Picture picture;
      picture.width = frame->width;
      picture.height = frame->height;
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? frame->width / 2 : frame->width, h = plane ? frame->height / 2 : frame->height;
        std::vector<uint8_t>& bytes = plane == 0 ? picture.y : plane == 1 ? picture.u : picture.v;
        // The decoder's rows may be padded, so linesize can exceed the width. Copying only w bytes
        // of each row gives the packed planes that Mean counts on.
        for (int row = 0; row < h; ++row)
          bytes.insert(bytes.end(), frame->data[plane] + static_cast<size_t>(row) * frame->linesize[plane],
                       frame->data[plane] + static_cast<size_t>(row) * frame->linesize[plane] + w);
      }
      output.pictures.push_back(std::move(picture));
    }
  };
  for (const avtest::Frame& video : output.video) {
    // The decoder may read past the end of the data, so the bytes are copied into a packet that
    // has the padding for it.
    av_new_packet(packet, static_cast<int>(video.bytes.size()));
    std::copy(video.bytes.begin(), video.bytes.end(), packet->data);
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    receive();
  }
  // A null packet tells the decoder that the stream has ended; without it the pictures still held
  // back for reordering would be missing.
  avcodec_send_packet(context, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return output;
}

}  // namespace merge_test
