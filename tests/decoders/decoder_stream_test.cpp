// The engine's video decoders on real streams from the ffmpeg command: every picture
// must equal ffmpeg's own decoding of the same stream, byte for byte.

#include <gtest/gtest.h>

#include "test_decoder.h"
#include "test_streams.h"

namespace {

StreamRecipe Small(StreamCodec codec) { return {codec, 704, 576, 30}; }
StreamRecipe FullHd(StreamCodec codec) { return {codec, 1920, 1080, 10, 6}; }

struct StreamCase {
  DecoderKind kind;
  int width;
  int height;
  int frames;
  int keyInterval;
};

std::string StreamCaseName(const testing::TestParamInfo<StreamCase>& info) {
  return std::string(DecoderKindName(info.param.kind)) + "_" + std::to_string(info.param.width) + "x" +
         std::to_string(info.param.height);
}

class DecoderStreamTest : public testing::TestWithParam<StreamCase> {};

// Without B-frames every unit gives its picture at once, and nothing is held back: an
// end-of-stream call in the middle changes nothing.
TEST_P(DecoderStreamTest, EveryUnitGivesFfmpegsPicture) {
  const StreamCase& c = GetParam();
  const TestStream& stream = GetTestStream({CodecOf(c.kind), c.width, c.height, c.frames, c.keyInterval});
  ASSERT_EQ(stream.ReferencePictures(), static_cast<size_t>(c.frames));
  TestDecoder decoder(c.kind);
  ASSERT_TRUE(decoder.Ready());
  for (size_t i = 0; i < stream.units.size(); ++i) {
    ASSERT_EQ(decoder.Decode(stream.units[i]), 1) << "unit " << i;
    const PictureView picture = decoder.Picture();
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    ASSERT_TRUE(SameBytes(PackPicture(picture), stream.ReferencePicture(i), stream.PictureSize())) << "picture " << i;
    if (i == 3) {
      EXPECT_EQ(decoder.Drain(), 0);
    }
  }
  EXPECT_EQ(decoder.Drain(), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderStreamTest,
                         testing::Values(StreamCase{DecoderKind::H264, 704, 576, 30, 12},
                                         StreamCase{DecoderKind::H264, 1920, 1080, 10, 6},
                                         StreamCase{DecoderKind::H265OverHw265, 704, 576, 30, 12},
                                         StreamCase{DecoderKind::H265OverHw265, 1920, 1080, 10, 6},
                                         StreamCase{DecoderKind::H265OverLibavcodec, 704, 576, 30, 12}),
                         StreamCaseName);

class DecoderKindTest : public testing::TestWithParam<DecoderKind> {};

std::string KindName(const testing::TestParamInfo<DecoderKind>& info) { return DecoderKindName(info.param); }

// With B-frames the decoder holds pictures back for reordering: each unit gives at
// most one picture, in display order, and the end of the stream gives the rest.
// Afterwards the decoder takes the stream again from its start.
TEST_P(DecoderKindTest, ReorderedStreamLosesNoPicture) {
  StreamRecipe recipe = Small(CodecOf(GetParam()));
  recipe.frames = 24;
  recipe.bFrames = 3;
  const TestStream& stream = GetTestStream(recipe);
  ASSERT_EQ(stream.ReferencePictures(), 24u);
  TestDecoder decoder(GetParam());
  ASSERT_TRUE(decoder.Ready());
  for (int pass = 0; pass < 2; ++pass) {
    int unitsWithPicture = 0;
    const auto pictures = DecodeStream(decoder, stream.units, &unitsWithPicture);
    ASSERT_EQ(pictures.size(), 24u) << "pass " << pass;
    EXPECT_LT(unitsWithPicture, 24) << "the stream should make the decoder hold pictures back";
    for (size_t i = 0; i < pictures.size(); ++i)
      ASSERT_TRUE(SameBytes(pictures[i], stream.ReferencePicture(i), stream.PictureSize()))
          << "pass " << pass << " picture " << i;
  }
}

// 704 x 576, then 1920 x 1080, then 704 x 576 again: every picture has the size of
// its own segment from the first picture of that segment on.
TEST_P(DecoderKindTest, ResolutionChangeIsFollowedFromTheFirstPicture) {
  const StreamCodec codec = CodecOf(GetParam());
  const TestStream& small = GetTestStream(Small(codec));
  const TestStream& large = GetTestStream(FullHd(codec));
  const TestStream* segments[] = {&small, &large, &small};
  TestDecoder decoder(GetParam());
  ASSERT_TRUE(decoder.Ready());
  for (int segment = 0; segment < 3; ++segment) {
    const TestStream& stream = *segments[segment];
    ASSERT_EQ(stream.ReferencePictures(), stream.units.size());
    for (size_t i = 0; i < stream.units.size(); ++i) {
      ASSERT_EQ(decoder.Decode(stream.units[i]), 1) << "segment " << segment << " unit " << i;
      const PictureView picture = decoder.Picture();
      ASSERT_EQ(picture.width, stream.recipe.width) << "segment " << segment << " unit " << i;
      ASSERT_EQ(picture.height, stream.recipe.height) << "segment " << segment << " unit " << i;
      ASSERT_TRUE(SameBytes(PackPicture(picture), stream.ReferencePicture(i), stream.PictureSize()))
          << "segment " << segment << " picture " << i;
    }
  }
}

// A stream joined in the middle of a group: its P frames give no picture and no
// failure, and from the next key frame on every picture is ffmpeg's.
TEST_P(DecoderKindTest, PFramesBeforeTheFirstKeyFrameGiveNoPicture) {
  const TestStream& stream = GetTestStream(Small(CodecOf(GetParam())));
  const size_t firstKey = static_cast<size_t>(stream.recipe.keyInterval);
  TestDecoder decoder(GetParam());
  ASSERT_TRUE(decoder.Ready());
  for (size_t i = 5; i < firstKey; ++i) EXPECT_EQ(decoder.Decode(stream.units[i]), 0) << "unit " << i;
  for (size_t i = firstKey; i < stream.units.size(); ++i) {
    ASSERT_EQ(decoder.Decode(stream.units[i]), 1) << "unit " << i;
    ASSERT_TRUE(SameBytes(PackPicture(decoder.Picture()), stream.ReferencePicture(i), stream.PictureSize()))
        << "picture " << i;
  }
}

// Opening again forgets the previous stream: its next P frame finds no reference.
TEST_P(DecoderKindTest, ReopenStartsAFreshStream) {
  const TestStream& stream = GetTestStream(Small(CodecOf(GetParam())));
  TestDecoder decoder(GetParam());
  ASSERT_TRUE(decoder.Ready());
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(decoder.Decode(stream.units[i]), 1);
  decoder.Reopen();
  ASSERT_TRUE(decoder.Ready());
  EXPECT_EQ(decoder.Decode(stream.units[4]), 0);
  ASSERT_EQ(decoder.Decode(stream.units[0]), 1);
  EXPECT_TRUE(SameBytes(PackPicture(decoder.Picture()), stream.ReferencePicture(0), stream.PictureSize()));
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderKindTest,
                         testing::Values(DecoderKind::H264, DecoderKind::H265OverHw265), KindName);

// A stream of the other codec gives no picture; the same decoder then decodes its
// own codec's stream as ffmpeg does.
TEST(DecoderForeignStream, GivesNoPictureAndTheDecoderKeepsRunning) {
  struct Case {
    DecoderKind kind;
    StreamCodec foreign;
  } cases[] = {{DecoderKind::H264, StreamCodec::H265}, {DecoderKind::H265OverHw265, StreamCodec::H264}};
  for (const Case& c : cases) {
    SCOPED_TRACE(DecoderKindName(c.kind));
    const TestStream& foreign = GetTestStream(Small(c.foreign));
    const TestStream& own = GetTestStream(Small(CodecOf(c.kind)));
    TestDecoder decoder(c.kind);
    ASSERT_TRUE(decoder.Ready());
    for (const AccessUnit& unit : foreign.units) EXPECT_EQ(decoder.Decode(unit), 0);
    const auto pictures = DecodeStream(decoder, own.units);
    ASSERT_EQ(pictures.size(), own.units.size());
    for (size_t i = 0; i < pictures.size(); ++i)
      ASSERT_TRUE(SameBytes(pictures[i], own.ReferencePicture(i), own.PictureSize())) << "picture " << i;
  }
}

// Pictures the downstream buffers cannot hold (above 1920 x 1080) or that are not
// 8-bit 4:2:0 are never handed on; a following stream decodes normally.
TEST(DecoderRefusedPictures, AreNeverHandedOn) {
  struct Case {
    DecoderKind kind;
    int width;
    int height;
    const char* pixelFormat;
  } cases[] = {
      {DecoderKind::H264, 1952, 64, "yuv420p"},          {DecoderKind::H264, 64, 1096, "yuv420p"},
      {DecoderKind::H264, 352, 288, "yuv422p"},          {DecoderKind::H264, 352, 288, "yuv420p10le"},
      {DecoderKind::H265OverHw265, 1952, 64, "yuv420p"}, {DecoderKind::H265OverHw265, 64, 1096, "yuv420p"},
      {DecoderKind::H265OverHw265, 352, 288, "yuv422p"}, {DecoderKind::H265OverHw265, 352, 288, "yuv420p10le"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DecoderKindName(c.kind)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " " + c.pixelFormat);
    StreamRecipe recipe{CodecOf(c.kind), c.width, c.height, 3};
    recipe.pixelFormat = c.pixelFormat;
    const TestStream& refused = GetTestStream(recipe);
    const TestStream& normal = GetTestStream(Small(CodecOf(c.kind)));
    TestDecoder decoder(c.kind);
    ASSERT_TRUE(decoder.Ready());
    ASSERT_FALSE(refused.units.empty());
    EXPECT_TRUE(DecodeStream(decoder, refused.units).empty());
    const auto pictures = DecodeStream(decoder, normal.units);
    ASSERT_EQ(pictures.size(), normal.units.size());
    EXPECT_TRUE(SameBytes(pictures.back(), normal.ReferencePicture(pictures.size() - 1), normal.PictureSize()));
  }
}

}  // namespace
