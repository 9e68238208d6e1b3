#pragma once

// Hw265Decoder: the state behind one IHW265D_HANDLE. One access unit goes in per
// Decode and at most one picture comes out, the oldest one libavcodec has finished.
// Pictures that libavcodec hands out while it refuses a unit (its send/receive
// protocol) wait in a small ring until later calls hand them on. Not thread-safe: a
// handle is used by one thread at a time.

#include <cstdint>

#include "hw265/hw265.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class Hw265Decoder {
 public:
  explicit Hw265Decoder(const IHW265D_INIT_PARAM& params);
  ~Hw265Decoder();
  Hw265Decoder(const Hw265Decoder&) = delete;
  Hw265Decoder& operator=(const Hw265Decoder&) = delete;

  // IHW265D_OK when the parameters can be used, else IHW265D_ERR_ARGUMENT.
  static int CheckParams(const IHW265D_INIT_PARAM& params);
  // Finds and opens libavcodec's HEVC decoder: IHW265D_OK or a negative result.
  int Open();
  // The body of IHW265D_DecodeAU; out is cleared first.
  int Decode(const IHW265D_INARGS& in, IHW265D_OUTARGS& out);

  const IHW265D_INIT_PARAM& Params() const { return m_params; }

 private:
  static constexpr int kMaxPending = 16;

  // Hands the unit to libavcodec, taking out pictures while it asks for that first.
  // libavcodec's result: 0 accepted, negative refused.
  int Send(const uint8_t* stream, uint32_t length);
  // One more picture from libavcodec onto the back of the ring: 0, or libavcodec's
  // AVERROR(EAGAIN) / AVERROR_EOF / error.
  int ReceivePending();
  // Ends a drain that the caller left before its end: the remaining pictures go to
  // the ring, and the decoder is made ready for a new stream.
  void FinishDrain();
  // The checked picture in m_picture written to out: IHW265D_OK or a refusal.
  int HandOut(IHW265D_OUTARGS& out);
  void Log(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  IHW265D_INIT_PARAM m_params;
  AVCodecContext* m_context = nullptr;
  AVPacket* m_packet = nullptr;  // points at the caller's unit during Send only
  AVFrame* m_picture = nullptr;  // the picture handed out last (its planes are in the output record)
  AVFrame* m_pending[kMaxPending] = {};  // ring of pictures not yet handed out, oldest at m_pendingFirst
  int m_pendingCapacity;                 // maxPendingPictures slots of the ring are used
  int m_pendingFirst = 0;
  int m_pendingCount = 0;
  bool m_draining = false;  // end of stream requested; libavcodec is handing out its held-back pictures
  uint32_t m_pictureCount = 0;
};
