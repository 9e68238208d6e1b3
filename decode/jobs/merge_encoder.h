#pragma once

// MergeEncoder: the merge job's encoding stage. Each mosaic is encoded (H.264, one
// libx264 encoder) on a helper thread while the job composes the next one, and the
// packets come out timed: in decoding order, the n-th packet at the n-th picture's time
// and shown at its own picture's time.
//
// Threads: the merge job's thread calls it. The helper (std::async) uses m_encoder,
// m_encoded and m_input while its encoding is in progress; the job's thread takes its
// result (joins it) before it touches them again. No lock is taken.

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "jobs/h264_encode.h"
#include "jobs/merge_mosaic.h"
#include "jobs/merge_output.h"

// A frame the merge job holds between its stages: a channel's video or sound as read,
// or an encoded mosaic.
struct MergeFrame {
  uint64_t pts = 0;         // encoded frames: their decoding time
  uint64_t presentPts = 0;  // encoded frames: when they are shown
  int type = 0;             // AVFILE_FRAME_VIDEO_KEY, AVFILE_FRAME_VIDEO or AVFILE_FRAME_AUDIO
  std::vector<uint8_t> payload;
};

class MergeEncoder {
 public:
  MergeEncoder();
  ~MergeEncoder();
  MergeEncoder(const MergeEncoder&) = delete;
  MergeEncoder& operator=(const MergeEncoder&) = delete;

  // composed: the mosaic holding a new picture of time pts, or null; flush: the source
  // has ended. Takes the packet of the picture in hand once the next is ready (or at
  // the end) onto packets, and hands the new picture over; the first picture opens the
  // encoder and begins output. 1 when there was something to encode or take, 0 when
  // none (the encoder is drained), -1 on failure.
  int Step(const CMergeMosaic* composed, uint64_t pts, bool flush, CMergeOutput& output,
           std::deque<MergeFrame>& packets);
  // A stop: waits for the picture in hand, which is left unwritten.
  void Abandon();

 private:
  struct EncodeResult {
    int result = -2;  // CH264Encode::Encode's
    int size = 0;
  };
  // The packet of size bytes in m_encoded, timed, onto packets. False when it cannot be.
  bool TakePacket(int size, std::deque<MergeFrame>& packets);

  std::unique_ptr<CH264Encode> m_encoder;
  bool m_ready = false;
  std::vector<uint8_t> m_encoded;        // the encoder's output buffer
  std::vector<uint8_t> m_input;          // the picture being encoded
  std::future<EncodeResult> m_encoding;  // the encoding in progress, if any
  std::deque<uint64_t> m_times;          // time stamps of the pictures encoded, from m_timesBase on
  int64_t m_timesBase = 0;
  int64_t m_packetsOut = 0;              // packets the encoder gave
};
