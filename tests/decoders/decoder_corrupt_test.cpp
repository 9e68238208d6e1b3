// Damaged and hostile input never crashes a decoder and never hands on a picture the
// owner cannot copy; the decoder goes on with the next clean stream.

#include <gtest/gtest.h>

#include <random>

#include "test_decoder.h"
#include "test_streams.h"

namespace {

using Damage = void (*)(AccessUnit& unit, std::mt19937& random);

void FlipBytes(AccessUnit& unit, std::mt19937& random) {
  for (int i = 0; i < 8 && !unit.empty(); ++i) unit[random() % unit.size()] ^= static_cast<uint8_t>(1 + random() % 255);
}
void CutInHalf(AccessUnit& unit, std::mt19937&) { unit.resize(unit.size() / 2); }
void KeepStartCodeOnly(AccessUnit& unit, std::mt19937&) { unit.assign({0, 0, 0, 1}); }
void Noise(AccessUnit& unit, std::mt19937& random) {
  unit.resize(1 + random() % 4096);
  for (uint8_t& byte : unit) byte = static_cast<uint8_t>(random());
}
// Start codes with random NAL headers and short random payloads.
void NalNoise(AccessUnit& unit, std::mt19937& random) {
  unit.clear();
  for (int nal = 0; nal < 6; ++nal) {
    unit.insert(unit.end(), {0, 0, 1, static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
    for (int i = 0; i < 20; ++i) unit.push_back(static_cast<uint8_t>(random()));
  }
}
void OneByte(AccessUnit& unit, std::mt19937&) { unit.assign({0}); }
// Every second unit lost, as on a bad link.
void DropEverySecond(AccessUnit& unit, std::mt19937& random) {
  if (random() % 2) unit.clear();
}

// The checks the play worker relies on, then every byte of the picture read.
void CheckPicture(const PictureView& picture) {
  ASSERT_GT(picture.width, 0);
  ASSERT_GT(picture.height, 0);
  ASSERT_LE(picture.width, 1920);
  ASSERT_LE(picture.height, 1080);
  ASSERT_GE(picture.stride[0], picture.width);
  ASSERT_GE(picture.stride[1], (picture.width + 1) / 2);
  ASSERT_GE(picture.stride[2], (picture.width + 1) / 2);
  const std::vector<uint8_t> packed = PackPicture(picture);
  EXPECT_EQ(packed.size(), RawPictureSize(picture.width, picture.height));
}

TEST(DecoderCorruptInput, NeverCrashesAndRecovers) {
  struct Case {
    const char* name;
    Damage damage;
  } damages[] = {{"flipped bytes", FlipBytes}, {"cut in half", CutInHalf},   {"start code only", KeepStartCodeOnly},
                 {"noise", Noise},             {"NAL noise", NalNoise},      {"one byte", OneByte},
                 {"every second lost", DropEverySecond}};
  for (DecoderKind kind : {DecoderKind::H264, DecoderKind::H265OverHw265, DecoderKind::H265OverLibavcodec}) {
    const TestStream& stream = GetTestStream({CodecOf(kind), 704, 576, 30});
    for (const Case& damage : damages) {
      SCOPED_TRACE(std::string(DecoderKindName(kind)) + " " + damage.name);
      std::mt19937 random(1234);
      TestDecoder decoder(kind);
      ASSERT_TRUE(decoder.Ready());
      for (const AccessUnit& clean : stream.units) {
        AccessUnit unit = clean;
        damage.damage(unit, random);
        if (unit.empty()) continue;
        const int result = decoder.Decode(unit);
        ASSERT_TRUE(result == 0 || result == 1) << result;
        if (result == 1) CheckPicture(decoder.Picture());
      }
      // The same decoder goes on with a clean stream: all its pictures, of its size.
      // (libavcodec's concealment may still shade the first group, and damage may
      // have made it hold pictures back, as in ffmpeg's own decoding of such bytes.)
      while (decoder.Drain() == 1) CheckPicture(decoder.Picture());
      const auto goingOn = DecodeStream(decoder, stream.units);
      ASSERT_EQ(goingOn.size(), stream.units.size());
      for (const auto& picture : goingOn) ASSERT_EQ(picture.size(), stream.PictureSize());
      // Opened again, as the worker does on a restart, it decodes as ffmpeg does.
      decoder.Reopen();
      const auto pictures = DecodeStream(decoder, stream.units);
      ASSERT_EQ(pictures.size(), stream.units.size());
      for (size_t i = 0; i < pictures.size(); ++i)
        ASSERT_TRUE(SameBytes(pictures[i], stream.ReferencePicture(i), stream.PictureSize())) << "picture " << i;
    }
  }
}

}  // namespace
