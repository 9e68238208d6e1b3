/*
 * Wraps decoded pictures as shared read-only objects whose view points either into a referenced
 * libavutil frame or into an owned packed buffer. Reference takes a new frame reference, but falls
 * back to Copy when one chroma stride cannot describe both planes. Copy packs the planes into a
 * fresh buffer and hands it to Adopt, which lays the view over it.
 */
#include "render/decoded_picture.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

void CopyRows(uint8_t* to, const uint8_t* from, int stride, int rowBytes, int rows) {
  for (int row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<size_t>(row) * rowBytes, from + static_cast<ptrdiff_t>(row) * stride,
                static_cast<size_t>(rowBytes));
}

}  // namespace

// Chroma sizes round down, so 5 x 3 needs 15 + 2 * 2 * 1 = 19 bytes. Copy and Adopt place U and V
// by the same arithmetic, so all three must change together.
size_t CDecodedPicture::PackedBytes(int width, int height) {
  return static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
}

std::shared_ptr<const CDecodedPicture> CDecodedPicture::Reference(const AVFrame* frame, int width, int height) {
  if (!frame) return nullptr;
  if (frame->linesize[1] != frame->linesize[2]) {
    const uint8_t* const plane[3] = {frame->data[0], frame->data[1], frame->data[2]};
    const int stride[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    return Copy(plane, stride, width, height);
  }
  std::shared_ptr<CDecodedPicture> picture(new (std::nothrow) CDecodedPicture);
  if (!picture) return nullptr;
  picture->m_frame = av_frame_alloc();
  // On failure the shared_ptr destroys the half-made picture, and the destructor frees the frame
  // if it was allocated.
  if (!picture->m_frame || av_frame_ref(picture->m_frame, frame) < 0) return nullptr;
  // The view reads the held reference, so it stays valid after the caller unreferences its own
  // frame.
  const AVFrame* held = picture->m_frame;
  picture->m_view = YuvPicture{held->data[0], held->data[1], held->data[2], held->linesize[0], held->linesize[1],
                               width, height};
  return picture;
}

std::shared_ptr<const CDecodedPicture> CDecodedPicture::Copy(const uint8_t* const plane[3], const int stride[3],
                                                             int width, int height) {
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[PackedBytes(width, height)]);
  if (!packed) return nullptr;
  uint8_t* y = packed.get();
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
  CopyRows(y, plane[0], stride[0], width, height);
  CopyRows(u, plane[1], stride[1], width / 2, height / 2);
  CopyRows(v, plane[2], stride[2], width / 2, height / 2);
  return Adopt(std::move(packed), width, height);
}

std::shared_ptr<const CDecodedPicture> CDecodedPicture::Adopt(std::unique_ptr<uint8_t[]> packed, int width,
                                                              int height) {
  if (!packed) return nullptr;
  std::shared_ptr<CDecodedPicture> picture(new (std::nothrow) CDecodedPicture);
  if (!picture) return nullptr;
  const uint8_t* y = packed.get();
  const uint8_t* u = y + static_cast<size_t>(width) * height;
  const uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
  picture->m_view = YuvPicture{y, u, v, width, width / 2, width, height};
  // Moving the unique_ptr leaves the heap block in place, so the view's pointers set above stay
  // valid.
  picture->m_buffer = std::move(packed);
  return picture;
}

// For a picture that owns a buffer m_frame is null, which av_frame_free accepts.
CDecodedPicture::~CDecodedPicture() { av_frame_free(&m_frame); }
