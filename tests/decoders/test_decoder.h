#pragma once

// The engine's decoders behind one interface for table-driven tests: the H.264
// decoder, the same libavcodec decoder opened for H.265, and CH265. Pictures are read
// through the accessors the play worker uses.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoders/h265.h"
#include "decoders/hw26x_decoder.h"
#include "test_streams.h"

enum class DecoderKind { H264, H265OverLibavcodec, H265OverHw265 };

const char* DecoderKindName(DecoderKind kind);
StreamCodec CodecOf(DecoderKind kind);

struct PictureView {
  int width = 0;
  int height = 0;
  const uint8_t* plane[3] = {};
  int stride[3] = {};
};

class TestDecoder {
 public:
  // Opened (or created) at once; Ready() tells whether that worked.
  explicit TestDecoder(DecoderKind kind);
  bool Ready() const { return m_ready; }
  // Open (or Create) again on the same object.
  void Reopen();
  int Decode(const uint8_t* data, int length);
  int Decode(const AccessUnit& unit) { return Decode(unit.data(), static_cast<int>(unit.size())); }
  // The end of the stream: a zero-length unit.
  int Drain() { return Decode(nullptr, 0); }
  PictureView Picture() const;

 private:
  DecoderKind m_kind;
  CHW26XDecoder m_libavcodec;
  CH265 m_hw265;
  bool m_ready = false;
};

// The picture packed as ffmpeg's raw yuv420p output lays it out.
std::vector<uint8_t> PackPicture(const PictureView& picture);
// Decodes every unit, then drains; the pictures packed, in the order they came out.
// unitsWithPicture counts the units (not the drain calls) that gave a picture.
std::vector<std::vector<uint8_t>> DecodeStream(TestDecoder& decoder, const std::vector<AccessUnit>& units,
                                               int* unitsWithPicture = nullptr);
// Byte-for-byte comparison with a reference picture, naming the first difference.
testing::AssertionResult SameBytes(const std::vector<uint8_t>& decoded, const uint8_t* reference, size_t size);
