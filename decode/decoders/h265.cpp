#include "decoders/h265.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every picture buffer downstream is sized for this.
constexpr uint32_t kMaxWidth = 1920;
constexpr uint32_t kMaxHeight = 1080;

void* HeapAllocate(uint32_t /*channelId*/, uint32_t size) { return std::malloc(size); }
void HeapRelease(uint32_t /*channelId*/, void* memory) { std::free(memory); }
void IgnoreLog(uint32_t /*channelId*/, uint32_t /*level*/, const char* /*message*/) {}

// The library's record is outside input: the owner copies width x height Y bytes and
// half-size U and V rows with these strides, so they must fit.
bool CanHandOn(const IHW265D_OUTARGS& picture) {
  const uint32_t chromaWidth = (picture.width + 1) / 2;
  return picture.width > 0 && picture.height > 0 && picture.width <= kMaxWidth && picture.height <= kMaxHeight &&
         picture.y && picture.u && picture.v && picture.lumaStride >= picture.width &&
         picture.chromaStride >= chromaWidth;
}

}  // namespace

CH265::CH265() = default;

CH265::~CH265() { IHW265D_Delete(handle); }

int CH265::Create() {
  createParams = IHW265D_INIT_PARAM{};
  createParams.channelId = 0;
  createParams.maxWidth = kMaxWidth;
  createParams.maxHeight = kMaxHeight;
  createParams.maxPendingPictures = 4;
  createParams.threadCount = 1;
  createParams.outputFormat = IHW265D_FORMAT_I420;
  createParams.reserved = 0;
  createParams.allocate = HeapAllocate;
  createParams.release = HeapRelease;
  createParams.log = IgnoreLog;
  if (handle) {
    IHW265D_Delete(handle);
    handle = nullptr;
  }
  if (IHW265D_Create(&handle, &createParams) != IHW265D_OK) {
    handle = nullptr;
    std::fputs("Unable to create decoder.\n", stderr);
    return 0;
  }
  return 1;
}

int CH265::Decode(const uint8_t* data, int length) {
  std::memset(&output, 0, sizeof output);
  m_refused = true;
  if (!handle || length < 0 || (length > 0 && !data)) return 0;
  IHW265D_INARGS input{};
  input.stream = data;
  input.length = static_cast<uint32_t>(length);
  input.flags = length == 0 ? IHW265D_FLAG_END_OF_STREAM : 0;
  const int result = IHW265D_DecodeAU(handle, &input, &output);
  m_refused = false;
  if (result == IHW265D_OK && CanHandOn(output)) return 1;
  m_refused = result < 0;
  std::memset(&output, 0, sizeof output);
  return 0;
}

const uint8_t* CH265::PicturePlane(int plane) const {
  switch (plane) {
    case 0:
      return output.y;
    case 1:
      return output.u;
    case 2:
      return output.v;
    default:
      return nullptr;
  }
}

int CH265::PictureStride(int plane) const {
  if (plane == 0) return static_cast<int>(output.lumaStride);
  return plane == 1 || plane == 2 ? static_cast<int>(output.chromaStride) : 0;
}
