#pragma once

// CDecodedPicture: a decoded 4:2:0 picture handed from the decoding thread to the
// redraw and to snapshots without copying its planes when it can: it holds a reference
// to the decoder's frame (libavcodec keeps the frame's buffers until the last reference
// is dropped, and decodes later pictures into others), or owns a buffer of its own.
//
// Immutable once made, so any number of threads may read it at once; shared through
// std::shared_ptr, and freed by whichever thread drops the last one.

#include <cstdint>
#include <memory>

#include "render/yuv2rgb.h"

struct AVFrame;

class CDecodedPicture {
 public:
  // The top height rows of frame's width x height picture, by a new reference to its
  // buffers (a copy when its chroma planes' strides differ). Null without memory.
  static std::shared_ptr<const CDecodedPicture> Reference(const AVFrame* frame, int width, int height);
  // A copy of planes (0 Y, 1 U, 2 V) read with their strides. Null without memory.
  static std::shared_ptr<const CDecodedPicture> Copy(const uint8_t* const plane[3], const int stride[3], int width,
                                                     int height);
  // Takes packed planes: Y in rows of width bytes, then U and V in rows of width / 2.
  static std::shared_ptr<const CDecodedPicture> Adopt(std::unique_ptr<uint8_t[]> packed, int width, int height);
  // Bytes of packed planes for a width x height picture.
  static size_t PackedBytes(int width, int height);

  ~CDecodedPicture();
  CDecodedPicture(const CDecodedPicture&) = delete;
  CDecodedPicture& operator=(const CDecodedPicture&) = delete;

  const YuvPicture& View() const { return m_view; }
  int Width() const { return m_view.width; }
  int Height() const { return m_view.height; }

 private:
  CDecodedPicture() = default;

  YuvPicture m_view;
  AVFrame* m_frame = nullptr;          // the reference, when made from a frame
  std::unique_ptr<uint8_t[]> m_buffer;  // the planes, otherwise
};
