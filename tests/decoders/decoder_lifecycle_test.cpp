// Opening, creating, closing and the arguments of the engine's two decoder objects.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "decoders/h265.h"
#include "decoders/hw26x_decoder.h"
#include "platform/memory_window.h"
#include "test_streams.h"

namespace {

// The tests rely on this size, 704 x 576, and on unit 0 being a key frame that gives its picture
// at once, since no B-frames are asked for.
const TestStream& SmallStream(StreamCodec codec) { return GetTestStream({codec, 704, 576, 30}); }

TEST(HW26XDecoderLifecycle, DecodesNothingUntilOpened) {
  const TestStream& stream = SmallStream(StreamCodec::H264);
  CHW26XDecoder decoder;
  // A decoder that is not open answers 0, the same value as a unit that gives no picture, so
  // callers need no separate error path.
  EXPECT_FALSE(decoder.IsOpen());
  EXPECT_EQ(decoder.Decode(stream.units[0].data(), static_cast<int>(stream.units[0].size())), 0);
  EXPECT_EQ(decoder.PicturePlane(0), nullptr);
}

TEST(HW26XDecoderLifecycle, OpenPicksTheCodecAndKeepsTheWindow) {
  MemoryWindow window(352, 288);
  struct Case {
    int isH265;
    int codecId;
  } cases[] = {{0, AV_CODEC_ID_H264}, {1, AV_CODEC_ID_HEVC}, {7, AV_CODEC_ID_HEVC}};
  // Any nonzero flag selects HEVC, not just 1: the last case passes 7.
  for (const Case& c : cases) {
    CHW26XDecoder decoder;
    ASSERT_EQ(decoder.Open(5, c.isH265, &window, 6, 7), 1);
    EXPECT_TRUE(decoder.IsOpen());
    EXPECT_EQ(decoder.CodecId(), c.codecId);
    EXPECT_EQ(decoder.Window(), &window);
    EXPECT_NE(decoder.Frame(), nullptr);
    // The size stays 0 x 0 until a picture has been decoded, so opening alone never reports one.
    EXPECT_EQ(decoder.PictureWidth(), 0);
    EXPECT_EQ(decoder.PictureHeight(), 0);
  }
}

TEST(HW26XDecoderLifecycle, OpenAgainClearsThePictureSize) {
  const TestStream& stream = SmallStream(StreamCodec::H264);
  CHW26XDecoder decoder;
  ASSERT_EQ(decoder.Open(0, 0, nullptr, 0, 0), 1);
  ASSERT_EQ(decoder.Decode(stream.units[0].data(), static_cast<int>(stream.units[0].size())), 1);
  EXPECT_EQ(decoder.PictureWidth(), 704);
  EXPECT_EQ(decoder.PictureHeight(), 576);
  // Opened again with no `Close` between. The 704 x 576 of the earlier picture must not survive
  // into the new stream.
  ASSERT_EQ(decoder.Open(0, 0, nullptr, 0, 0), 1);
  EXPECT_EQ(decoder.PictureWidth(), 0);
  EXPECT_EQ(decoder.PictureHeight(), 0);
}

TEST(HW26XDecoderLifecycle, CloseReleasesEverything) {
  const TestStream& stream = SmallStream(StreamCodec::H264);
  CHW26XDecoder decoder;
  ASSERT_EQ(decoder.Open(0, 0, nullptr, 0, 0), 1);
  ASSERT_EQ(decoder.Decode(stream.units[0].data(), static_cast<int>(stream.units[0].size())), 1);
  decoder.Close();
  EXPECT_FALSE(decoder.IsOpen());
  EXPECT_EQ(decoder.Frame(), nullptr);
  EXPECT_EQ(decoder.Decode(stream.units[0].data(), static_cast<int>(stream.units[0].size())), 0);
  // A second `Close` finds nothing left to release and must be harmless.
  decoder.Close();
}

TEST(H265Lifecycle, CreateFillsTheParametersAndAHandle) {
  CH265 decoder;
  EXPECT_EQ(decoder.Handle(), nullptr);
  ASSERT_EQ(decoder.Create(), 1);
  EXPECT_NE(decoder.Handle(), nullptr);
  const IHW265D_INIT_PARAM& params = decoder.CreateParams();
  EXPECT_EQ(params.channelId, 0u);
  EXPECT_EQ(params.maxWidth, 1920u);
  EXPECT_EQ(params.maxHeight, 1080u);
  EXPECT_EQ(params.maxPendingPictures, 4u);
  EXPECT_EQ(params.threadCount, 1u);
  EXPECT_EQ(params.outputFormat, 1u);
  EXPECT_EQ(params.reserved, 0u);
  ASSERT_NE(params.allocate, nullptr);
  ASSERT_NE(params.release, nullptr);
  ASSERT_NE(params.log, nullptr);
  // The callbacks are called directly here, with a channel other than the 0 in the parameters, to
  // show that they work for any caller. What `allocate` returns goes back through `release`.
  void* memory = params.allocate(99, 64);
  ASSERT_NE(memory, nullptr);
  params.release(99, memory);
  params.log(0, IHW265D_LOG_ERROR, "ignored");
}

// Unit 1 refers to the picture of unit 0. After the second `Create` that reference is gone, so
// unit 1 gives 0, while unit 0, a key frame, decodes again.
TEST(H265Lifecycle, CreateAgainGivesAFreshDecoder) {
  const TestStream& stream = SmallStream(StreamCodec::H265);
  CH265 decoder;
  EXPECT_EQ(decoder.Decode(stream.units[0].data(), static_cast<int>(stream.units[0].size())), 0);
  ASSERT_EQ(decoder.Create(), 1);
  ASSERT_EQ(decoder.Decode(stream.units[0].data(), static_cast<int>(stream.units[0].size())), 1);
  ASSERT_EQ(decoder.Create(), 1);
  EXPECT_EQ(decoder.Decode(stream.units[1].data(), static_cast<int>(stream.units[1].size())), 0);
  EXPECT_EQ(decoder.Decode(stream.units[0].data(), static_cast<int>(stream.units[0].size())), 1);
}

// Arguments no caller should pass are refused without touching the decoder.
TEST(DecoderArguments, BadUnitsGiveNoPicture) {
  const TestStream& h264 = SmallStream(StreamCodec::H264);
  const TestStream& h265 = SmallStream(StreamCodec::H265);
  CHW26XDecoder libavcodec;
  ASSERT_EQ(libavcodec.Open(0, 0, nullptr, 0, 0), 1);
  CH265 hw265;
  ASSERT_EQ(hw265.Create(), 1);
  // A null pointer is paired with length 100 because null with length 0 is the end-of-stream call,
  // which is valid. The negative lengths come with readable data, so only the length can be the
  // reason for refusal; that the bytes are H.264 does not matter to the H.265 decoder.
  struct Case {
    const uint8_t* data;
    int length;
  } cases[] = {{nullptr, 100}, {h264.units[0].data(), -1}, {h264.units[0].data(), -100000}};
  for (const Case& c : cases) {
    EXPECT_EQ(libavcodec.Decode(c.data, c.length), 0) << c.length;
    EXPECT_EQ(hw265.Decode(c.data, c.length), 0) << c.length;
  }
  // A good first unit must still give its picture after the refused calls, which shows they left
  // both decoders usable.
  EXPECT_EQ(libavcodec.Decode(h264.units[0].data(), static_cast<int>(h264.units[0].size())), 1);
  EXPECT_EQ(hw265.Decode(h265.units[0].data(), static_cast<int>(h265.units[0].size())), 1);
}

TEST(DecoderArguments, PlanesOutsideTheThreeAreNone) {
  const TestStream& h264 = SmallStream(StreamCodec::H264);
  const TestStream& h265 = SmallStream(StreamCodec::H265);
  CHW26XDecoder libavcodec;
  ASSERT_EQ(libavcodec.Open(0, 0, nullptr, 0, 0), 1);
  ASSERT_EQ(libavcodec.Decode(h264.units[0].data(), static_cast<int>(h264.units[0].size())), 1);
  CH265 hw265;
  ASSERT_EQ(hw265.Create(), 1);
  ASSERT_EQ(hw265.Decode(h265.units[0].data(), static_cast<int>(h265.units[0].size())), 1);
  // Valid planes are 0 to 2, so -1 and 3 lie just outside on either side. Both decoders hold a
  // picture by now, so null comes from the index and not from an empty frame.
  for (int plane : {-1, 3, 8}) {
    EXPECT_EQ(libavcodec.PicturePlane(plane), nullptr);
    EXPECT_EQ(libavcodec.PictureStride(plane), 0);
    EXPECT_EQ(hw265.PicturePlane(plane), nullptr);
    EXPECT_EQ(hw265.PictureStride(plane), 0);
  }
  EXPECT_EQ(hw265.PictureStride(1), hw265.PictureStride(2));
  // A stride may exceed the visible width because rows can be padded, hence at least 704 for luma
  // and at least 704 / 2 = 352 for chroma, not equality.
  EXPECT_GE(hw265.PictureStride(0), 704);
  EXPECT_GE(libavcodec.PictureStride(2), 352);
}

}  // namespace
