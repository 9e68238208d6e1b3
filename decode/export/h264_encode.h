#pragma once

// CH264Encode: H.264 encoding of planar 4:2:0 pictures with libavcodec's libx264.
// The encoder context, the input frame and the output packet are library-wide: only
// one encoder may be open and used at a time in the whole library (the merge job is
// its only user). Not thread-safe; one thread at a time.

#include <cstdint>

class CH264Encode {
 public:
  CH264Encode() = default;
  virtual ~CH264Encode();
  CH264Encode(const CH264Encode&) = delete;
  CH264Encode& operator=(const CH264Encode&) = delete;

  // Opens a new encoder for width x height pictures at 25 frames per second (the one
  // open before is closed). 0, or -1 with a message on standard error (also when the
  // libx264 encoder is missing).
  int Open(int width, int height);
  // Encodes one picture, or flushes a delayed one when yuv is null. yuv holds the
  // planes at the frame's line sizes (YLineSize(), YLineSize() / 2): Y as height rows,
  // then U and V as height / 2 rows each. out must hold OutputCapacity() bytes.
  // 0 with the packet in out and *outSize; -2 when no packet came out; -1 on failure.
  int Encode(uint8_t* out, int* outSize, const uint8_t* yuv);

  // Line size of the input frame's Y plane (the width rounded up to 4); 0 before Open.
  int YLineSize() const;
  // Bytes out must hold: twice the raw picture, more than any packet at these settings.
  int OutputCapacity() const;
  // The bit rate the open encoder was asked for, in bits per second (libx264 itself
  // works in whole kilobits); 0 when none is open.
  int64_t BitRate() const;

 private:
  int m_frameCounter = 0;  // packets written since Open
  int m_inputCounter = 0;  // pictures handed in since Open: their presentation times
  bool m_draining = false; // the encoder was told that no more pictures come
  int64_t m_bitRate = 0;   // width x height x 5, set by Open
};
