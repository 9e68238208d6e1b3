/*
 * Wraps one libhw265 decoder handle and the record of its latest picture. Create makes the handle
 * and must succeed before Decode gives anything. Each Decode clears the record, lets the library
 * fill it and keeps it only if CanHandOn accepts its sizes, planes and strides. The plane and
 * stride getters read that same record, so the next Decode overwrites what they return.
 */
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
  // Rounds up so that an odd width keeps its last chroma column: 1919 needs 960 bytes a row, not
  // 959.
  const uint32_t chromaWidth = (picture.width + 1) / 2;
  // A record still zero from Decode's memset fails on width, so a successful call without a
  // picture is not handed on.
  return picture.width > 0 && picture.height > 0 && picture.width <= kMaxWidth && picture.height <= kMaxHeight &&
         picture.y && picture.u && picture.v && picture.lumaStride >= picture.width &&
         picture.chromaStride >= chromaWidth;
}

}  // namespace

CH265::CH265() = default;

CH265::~CH265() { IHW265D_Delete(m_handle); }

int CH265::Create() {
  m_createParams = IHW265D_INIT_PARAM{};
  m_createParams.channelId = 0;
  m_createParams.maxWidth = kMaxWidth;
  m_createParams.maxHeight = kMaxHeight;
  m_createParams.maxPendingPictures = 4;
  m_createParams.threadCount = 1;
  m_createParams.outputFormat = IHW265D_FORMAT_I420;
  m_createParams.reserved = 0;
  m_createParams.allocate = HeapAllocate;
  m_createParams.release = HeapRelease;
  m_createParams.log = IgnoreLog;
  // A repeated Create drops the old handle first, which would otherwise leak when overwritten.
  if (m_handle) {
    IHW265D_Delete(m_handle);
    m_handle = nullptr;
  }
  if (IHW265D_Create(&m_handle, &m_createParams) != IHW265D_OK) {
    m_handle = nullptr;
    std::fputs("Unable to create decoder.\n", stderr);
    return 0;
  }
  return 1;
}

int CH265::Decode(const uint8_t* data, int length) {
  std::memset(&m_output, 0, sizeof m_output);
  // Set before the checks, so a call turned away by them counts as refused.
  m_refused = true;
  if (!m_handle || length < 0 || (length > 0 && !data)) return 0;
  IHW265D_INARGS input{};
  input.stream = data;
  input.length = static_cast<uint32_t>(length);
  input.flags = length == 0 ? IHW265D_FLAG_END_OF_STREAM : 0;
  const int result = IHW265D_DecodeAU(m_handle, &input, &m_output);
  m_refused = false;
  if (result == IHW265D_OK && CanHandOn(m_output)) return 1;
  m_refused = result < 0;
  // Leaves null planes and zero sizes, so the getters cannot expose a rejected picture.
  std::memset(&m_output, 0, sizeof m_output);
  return 0;
}

const uint8_t* CH265::PicturePlane(int plane) const {
  switch (plane) {
    case 0:
      return m_output.y;
    case 1:
      return m_output.u;
    case 2:
      return m_output.v;
    default:
      return nullptr;
  }
}

int CH265::PictureStride(int plane) const {
  if (plane == 0) return static_cast<int>(m_output.lumaStride);
  return plane == 1 || plane == 2 ? static_cast<int>(m_output.chromaStride) : 0;
}
