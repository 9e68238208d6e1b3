#pragma once

// CH265: a channel's H.265 decoder, over the H.265 decoder library (libhw265). Decode
// takes one access unit and hands out at most one picture, 8-bit 4:2:0 planes with
// strides, described by the library's output record and valid until the next call.
// A zero-length unit marks the end of a stream, as libhw265's end-of-stream flag: a
// stream with reordering gives its held-back pictures one per call; without
// reordering it changes nothing.
// Threads: used by one thread at a time (the thread that delivers the channel's
// frames), on which the library decodes (one decoding thread, no threads of its own).

#include <cstdint>

#include "hw265/hw265.h"

class CH265 {
 public:
  CH265();
  virtual ~CH265();
  CH265(const CH265&) = delete;
  CH265& operator=(const CH265&) = delete;

  // A fresh decoder handle: 1, or 0 after writing "Unable to create decoder.\n" to
  // the standard error stream (the object then has no handle and decodes nothing).
  int Create();
  // 1 when a picture came out of this call, else 0.
  int Decode(const uint8_t* data, int length);
  // True when the last Decode refused its unit (corrupt, or its picture refused): no
  // picture of it, now or later.
  bool LastUnitRefused() const { return m_refused; }

  // The picture of the last Decode that returned 1. plane: 0 Y, 1 U, 2 V.
  int PictureWidth() const { return static_cast<int>(m_output.width); }
  int PictureHeight() const { return static_cast<int>(m_output.height); }
  // The library's decoder (null before Create) and what it was created with.
  IHW265D_HANDLE Handle() const { return m_handle; }
  const IHW265D_INIT_PARAM& CreateParams() const { return m_createParams; }
  const uint8_t* PicturePlane(int plane) const;
  int PictureStride(int plane) const;

 private:
  IHW265D_HANDLE m_handle = nullptr;  // null when none
  IHW265D_INIT_PARAM m_createParams{};
  IHW265D_OUTARGS m_output{};

  bool m_refused = false;  // the last unit was refused
};
