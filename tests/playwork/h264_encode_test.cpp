/*
 * Drives CH264Encode through whole runs and checks the result from outside. Picture makes raw
 * pictures, EncodeAll pushes them through an encoder and then flushes it, and DecodeKeyFlags plays
 * the packets back with libavcodec to count pictures, read their size and find the key frames. The
 * encoder has to be opened before its output capacity is asked for and before anything is encoded.
 * It may hold pictures back, so a run is complete only after null pictures have been passed until
 * it reports that no packet is left. The encoder prints while it works, so the tests capture
 * standard output around it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "jobs/h264_encode.h"

namespace {

// A packed 4:2:0 picture with a moving square, so that the pictures differ.
std::vector<uint8_t> Picture(int width, int height, int index) {
  // Luma takes width x height bytes and the two chroma planes a quarter of that each: 176 x 144
  // gives 25344 + 12672 = 38016 bytes. The fill of 128 is neutral chroma, and the loop below
  // overwrites the luma part alone, so the picture stays grey.
  std::vector<uint8_t> yuv(static_cast<size_t>(width) * height * 3 / 2, 128);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The square moves 4 pixels to the right per picture: picture 24 has it at x = 96 to 127. In
      // a 64 x 64 picture it is cut off at the right and bottom edges, which does no harm because
      // the loops stay inside the picture.
      const bool inSquare = x >= index * 4 && x < index * 4 + 32 && y >= 40 && y < 72;
      yuv[static_cast<size_t>(y) * width + x] = inSquare ? 220 : static_cast<uint8_t>(16 + (x + y) % 64);
    }
  return yuv;
}

// Decodes the packets with libavcodec: the pictures and which of them are key frames.
std::vector<bool> DecodeKeyFlags(const std::vector<std::vector<uint8_t>>& packets, int* width, int* height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<bool> keys;
  // One packet may yield no picture or several, because the decoder reorders them. The loop
  // therefore runs until libavcodec has nothing more to give for now, and it is used both after
  // each packet and after the flush.
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      keys.push_back(frame->pict_type == AV_PICTURE_TYPE_I);
      *width = frame->width;
      *height = frame->height;
    }
  };
  for (const std::vector<uint8_t>& bytes : packets) {
    // av_new_packet gives the packet a buffer of its own with the padding libavcodec wants behind
    // the data. The unref after sending releases it, so the packet can be filled again in the next
    // round.
    av_new_packet(packet, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), packet->data);
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    receive();
  }
  // A null packet switches the decoder to draining. Without it the last pictures, held for
  // reordering, would never come out and the count would be too small.
  avcodec_send_packet(context, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return keys;
}

}  // namespace

TEST(H264Encode, BitRateFollowsThePictureSize) {
  CH264Encode encoder;
  testing::internal::CaptureStdout();
  ASSERT_EQ(encoder.Open(704, 576), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "width=704,height=576\n");
  // Five bits per pixel: 704 x 576 = 405504, times 5 is 2027520.
  EXPECT_EQ(encoder.BitRate(), 2027520);
}

// Encodes pictures into packets; the encoder is flushed at the end. Every packet's
// picture number goes to pictures when given.
std::vector<std::vector<uint8_t>> EncodeAll(CH264Encode& encoder, int width, int height, int count,
                                            std::vector<int64_t>* pictures = nullptr) {
  // The encoder must be open here, since the buffer is sized from its answer. The same buffer
  // serves every call, so a packet has to be copied out before the next one is encoded.
  std::vector<uint8_t> out(static_cast<size_t>(encoder.OutputCapacity()));
  std::vector<std::vector<uint8_t>> packets;
  auto take = [&](const uint8_t* yuv) {
    int size = -1;
    const int result = encoder.Encode(out.data(), &size, yuv);
    // Two results are normal: 0 with a packet of size bytes in out, and -2 when the encoder took
    // the call but has no packet to give. With -2 nothing is stored.
    EXPECT_TRUE(result == 0 || result == -2) << result;
    if (result == 0) {
      packets.emplace_back(out.begin(), out.begin() + size);
      if (pictures) pictures->push_back(encoder.PacketPicture());
    }
    return result;
  };
  for (int index = 0; index < count; ++index) take(Picture(width, height, index).data());
  // Flush the pictures the encoder holds back; it ends with "no packet".
  for (int guard = 0; guard < 100 && take(nullptr) == 0;) ++guard;
  // This also fails when the loop above stopped at its limit of 100 packets while the encoder
  // still had more.
  EXPECT_EQ(take(nullptr), -2) << "a drained encoder stays drained";
  return packets;
}

TEST(H264Encode, EncodesEveryPictureWithAKeyFrameEveryTen) {
  const int width = 176, height = 144, pictures = 25;
  CH264Encode encoder;
  ASSERT_EQ(encoder.Open(width, height), 0);
  testing::internal::CaptureStdout();
  std::vector<int64_t> shown;
  const std::vector<std::vector<uint8_t>> packets = EncodeAll(encoder, width, height, pictures, &shown);
  const std::string printed = testing::internal::GetCapturedStdout();

  ASSERT_EQ(packets.size(), static_cast<size_t>(pictures));
  EXPECT_NE(printed.find("Write frame   1 (size="), std::string::npos) << printed;
  EXPECT_NE(printed.find("Write frame  25 (size="), std::string::npos) << printed;
  // Packets come in decoding order, which need not be the order of the pictures. After sorting, 25
  // entries that equal their index prove that no number from 0 to 24 is missing or doubled.
  std::sort(shown.begin(), shown.end());
  for (int index = 0; index < pictures; ++index) EXPECT_EQ(shown[index], index) << "each picture in one packet";
  int decodedWidth = 0, decodedHeight = 0;
  const std::vector<bool> keys = DecodeKeyFlags(packets, &decodedWidth, &decodedHeight);
  ASSERT_EQ(keys.size(), static_cast<size_t>(pictures));
  EXPECT_EQ(decodedWidth, width);
  EXPECT_EQ(decodedHeight, height);
  // The decoder returns pictures in presentation order, so the index is the picture number: 0, 10
  // and 20 must be key frames and the other 22 must not.
  for (int index = 0; index < pictures; ++index) EXPECT_EQ(keys[index], index % 10 == 0) << "picture " << index;
}

// Each encoder has its own state: two open at once, used in turn, give what each gives alone.
TEST(H264Encode, TwoEncodersAtOnceAreIndependent) {
  CH264Encode alone, first, second;
  ASSERT_EQ(alone.Open(64, 64), 0);
  ASSERT_EQ(first.Open(64, 64), 0);
  ASSERT_EQ(second.Open(96, 64), 0);
  testing::internal::CaptureStdout();
  const auto reference = EncodeAll(alone, 64, 64, 12);
  std::vector<std::vector<uint8_t>> interleaved;
  // The second encoder runs on its own thread and at another size while the first one encodes
  // here, so any state they shared would show up as a difference from the reference. Twelve
  // pictures reach past the key frame at picture 10.
  std::thread other([&] { EncodeAll(second, 96, 64, 12); });
  interleaved = EncodeAll(first, 64, 64, 12);
  other.join();
  testing::internal::GetCapturedStdout();
  // Compared byte for byte, packet by packet, so the encoder has to be deterministic for equal
  // input.
  EXPECT_EQ(interleaved, reference);
  EXPECT_EQ(second.BitRate(), 96 * 64 * 5);
  EXPECT_EQ(first.BitRate(), 64 * 64 * 5);
  int width = 0, height = 0;
  EXPECT_EQ(DecodeKeyFlags(interleaved, &width, &height).size(), 12u);
  EXPECT_EQ(width, 64);
}

TEST(H264Encode, FailuresReturnMinusOne) {
  CH264Encode encoder;
  std::vector<uint8_t> out(1 << 16);
  int size = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(encoder.Encode(out.data(), &size, nullptr), -1) << "not open";
  EXPECT_EQ(encoder.Open(175, 144), -1) << "libx264 takes even sizes only";
  EXPECT_EQ(encoder.Open(0, 144), -1);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Error encoding frame\n"), std::string::npos);
  EXPECT_NE(errors.find("Could not open codec\n"), std::string::npos);

  ASSERT_EQ(encoder.Open(64, 64), 0);
  encoder.Close();
  testing::internal::CaptureStderr();
  EXPECT_EQ(encoder.Encode(out.data(), &size, nullptr), -1) << "closed";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(encoder.BitRate(), 0);
}

// Noise is the worst case for a picture's size: every packet still fits a recorder
// file's frame (409600 bytes), at the size of a mosaic of four D1 channels.
TEST(H264Encode, PacketsFitARecorderFrame) {
  const int width = 1408, height = 1152;
  CH264Encode encoder;
  testing::internal::CaptureStdout();
  ASSERT_EQ(encoder.Open(width, height), 0);
  std::vector<uint8_t> yuv(static_cast<size_t>(width) * height * 3 / 2);
  std::vector<uint8_t> out(static_cast<size_t>(encoder.OutputCapacity()));
  // A fixed seed makes the noise the same in every run. The top byte of the generator's state is
  // used because its low bits repeat after short periods.
  uint32_t seed = 12345;
  int packets = 0;
  // Ten noise pictures go in, then null pictures flush the encoder until ten packets have come
  // out. The break on -2 ends the loop if it runs dry earlier, and the count after the loop then
  // reports the shortage.
  for (int index = 0; index < 10 || packets < 10; ++index) {
    if (index < 10)
      for (uint8_t& byte : yuv) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    int size = 0;
    const int result = encoder.Encode(out.data(), &size, index < 10 ? yuv.data() : nullptr);
    if (result == -2 && index >= 10) break;
    ASSERT_NE(result, -1);
    if (result == 0) {
      ++packets;
      EXPECT_LE(size, 409600) << "packet " << packets;
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(packets, 10);
}
