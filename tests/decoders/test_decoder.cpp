/*
 * Puts two decoder classes behind TestDecoder, which picks one by kind on every call, and turns
 * their output into bytes that can be compared with ffmpeg's. DecodeStream feeds the units in
 * order, packs a picture whenever a call returns 1, and then drains until a call returns something
 * else. Picture only hands out pointers into the decoder, so each picture is packed before the
 * next Decode call.
 */
#include "test_decoder.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// libavcodec reports every damaged or foreign unit on standard error, and the tests
// feed many on purpose. With LUMO_DEBUG set the reports stay.
class QuietLibavcodec : public testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("LUMO_DEBUG")) av_log_set_level(AV_LOG_QUIET);
  }
};
// Initialising this global registers the environment before main runs the tests; GoogleTest takes
// ownership of the object, so nothing here deletes it.
testing::Environment* const theQuietLibavcodec = testing::AddGlobalTestEnvironment(new QuietLibavcodec);

}  // namespace

const char* DecoderKindName(DecoderKind kind) {
  switch (kind) {
    case DecoderKind::H264:
      return "H264";
    case DecoderKind::H265OverLibavcodec:
      return "H265OverLibavcodec";
    case DecoderKind::H265OverHw265:
      return "H265OverHw265";
  }
  return "unknown";
}

StreamCodec CodecOf(DecoderKind kind) { return kind == DecoderKind::H264 ? StreamCodec::H264 : StreamCodec::H265; }

TestDecoder::TestDecoder(DecoderKind kind) : m_kind(kind) { Reopen(); }

void TestDecoder::Reopen() {
  // Only the member that matches the kind is opened; Decode and Picture make the same choice, so
  // the three must agree.
  if (m_kind == DecoderKind::H265OverHw265)
    m_ready = m_hw265.Create() == 1;
  else
    m_ready = m_libavcodec.Open(0, m_kind == DecoderKind::H265OverLibavcodec, nullptr, 0, 0) == 1;
}

int TestDecoder::Decode(const uint8_t* data, int length) {
  return m_kind == DecoderKind::H265OverHw265 ? m_hw265.Decode(data, length) : m_libavcodec.Decode(data, length);
}

namespace {

// Both decoder classes offer the same accessor names, so one template serves them.
template <class Decoder>
PictureView ViewOf(const Decoder& decoder) {
  PictureView view;
  view.width = decoder.PictureWidth();
  view.height = decoder.PictureHeight();
  for (int plane = 0; plane < 3; ++plane) {
    view.plane[plane] = decoder.PicturePlane(plane);
    view.stride[plane] = decoder.PictureStride(plane);
  }
  return view;
}

}  // namespace

PictureView TestDecoder::Picture() const {
  return m_kind == DecoderKind::H265OverHw265 ? ViewOf(m_hw265) : ViewOf(m_libavcodec);
}

// Copies row by row to drop the stride padding. A 5x3 picture packs to three luma rows of 5 bytes,
// then two rows of 3 bytes for each chroma plane.
std::vector<uint8_t> PackPicture(const PictureView& picture) {
  std::vector<uint8_t> packed(RawPictureSize(picture.width, picture.height));
  uint8_t* out = packed.data();
  for (int plane = 0; plane < 3; ++plane) {
    const int rowBytes = plane == 0 ? picture.width : (picture.width + 1) / 2;
    const int rows = plane == 0 ? picture.height : (picture.height + 1) / 2;
    for (int row = 0; row < rows; ++row, out += rowBytes)
      std::memcpy(out, picture.plane[plane] + static_cast<ptrdiff_t>(row) * picture.stride[plane], rowBytes);
  }
  return packed;
}

std::vector<std::vector<uint8_t>> DecodeStream(TestDecoder& decoder, const std::vector<AccessUnit>& units,
                                               int* unitsWithPicture) {
  std::vector<std::vector<uint8_t>> pictures;
  int withPicture = 0;
  for (const AccessUnit& unit : units) {
    // Any result but 1 gives no picture, and decoding goes on with the next unit, so damaged units
    // do not end the run.
    if (decoder.Decode(unit) != 1) continue;
    ++withPicture;
    pictures.push_back(PackPicture(decoder.Picture()));
  }
  while (decoder.Drain() == 1) pictures.push_back(PackPicture(decoder.Picture()));
  if (unitsWithPicture) *unitsWithPicture = withPicture;
  return pictures;
}

testing::AssertionResult SameBytes(const std::vector<uint8_t>& decoded, const uint8_t* reference, size_t size) {
  // The sizes must match before memcmp, which reads size bytes from both sides.
  if (decoded.size() != size)
    return testing::AssertionFailure() << "picture of " << decoded.size() << " bytes, reference " << size;
  if (std::memcmp(decoded.data(), reference, size) == 0) return testing::AssertionSuccess();
  // memcmp only says that the pictures differ; this scan finds where. The int conversions print
  // the bytes as numbers, not characters.
  for (size_t i = 0; i < size; ++i)
    if (decoded[i] != reference[i])
      return testing::AssertionFailure() << "first difference at byte " << i << ": " << int{decoded[i]} << " vs "
                                         << int{reference[i]};
  return testing::AssertionSuccess();
}
