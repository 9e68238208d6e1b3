#pragma once

// CHW26XDecoder: a channel's H.264 decoder (H.265 when opened so), over libavcodec
// with the library's default settings. Decode takes one access unit and hands out at
// most one picture, 8-bit 4:2:0 planes with strides, valid until the next call.
// Pictures libavcodec hands out while it refuses a unit wait in a small ring and come
// out on later calls, oldest first. A zero-length unit marks the end of a stream:
// a stream with reordering then gives its held-back pictures one per call and the
// decoder takes a new stream (from a key frame); without reordering it changes
// nothing. Pictures above 1920 x 1080 or not 8-bit 4:2:0 are refused.
// Threads: used by one thread at a time (the thread that delivers the channel's
// frames); with libavcodec's defaults it decodes on that thread alone.

#include <cstdint>

#include "platform/window.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CHW26XDecoder {
 public:
  CHW26XDecoder();
  virtual ~CHW26XDecoder();
  CHW26XDecoder(const CHW26XDecoder&) = delete;
  CHW26XDecoder& operator=(const CHW26XDecoder&) = delete;

  // A fresh decoder for H.264, or H.265 when isH265 is non-zero: 1, or 0 when
  // libavcodec cannot give one (the decoder then stays closed).
  int Open(int unused, int isH265, HWND window, int unused2, int unused3);
  // 1 when a picture came out of this call, else 0 (no picture yet, corrupt or
  // foreign data, a refused picture, or a closed decoder).
  int Decode(const uint8_t* data, int length);
  void Close();
  // True when the last Decode refused its unit (corrupt or foreign): no picture of it,
  // now or later.
  bool LastUnitRefused() const { return m_refused; }

  // The picture of the last Decode that returned 1. plane: 0 Y, 1 U, 2 V.
  int PictureWidth() const { return m_width; }
  int PictureHeight() const { return m_height; }
  // The libavcodec frame of the picture handed out last (reference-counted), or null.
  AVFrame* Frame() const { return m_frame; }
  bool IsOpen() const { return m_opened; }
  // AV_CODEC_ID_H264 or AV_CODEC_ID_HEVC once opened.
  int CodecId() const { return m_codecId; }
  // The window given to Open, kept for the owner.
  HWND Window() const { return m_window; }
  const uint8_t* PicturePlane(int plane) const;
  int PictureStride(int plane) const;

 private:
  AVFrame* m_frame = nullptr;  // the picture handed out last
  int m_width = 0;             // size of the last picture; 0 after each open
  int m_height = 0;
  const AVCodec* m_codec = nullptr;
  AVCodecContext* m_context = nullptr;
  bool m_opened = false;
  int m_codecId = 0;         // AV_CODEC_ID_H264 or AV_CODEC_ID_HEVC once opened
  HWND m_window = nullptr;   // kept for the owner

  static constexpr int kPendingCapacity = 4;

  // libavcodec's result for the unit: 0 accepted, negative refused.
  int Send(const uint8_t* data, int length);
  // One more picture onto the back of the ring: 0, or libavcodec's EAGAIN/EOF/error.
  int ReceivePending();
  // A unit after an unfinished drain: the rest of the held-back pictures to the ring,
  // then the decoder ready for a new stream.
  void FinishDrain();
  // The oldest waiting picture into frame, when it may be handed on.
  bool TakePending();
  void FreeFrames();

  AVPacket* m_packet = nullptr;                // borrows the caller's unit during Send only
  AVFrame* m_pending[kPendingCapacity] = {};   // ring, oldest at m_pendingFirst
  int m_pendingFirst = 0;
  int m_pendingCount = 0;
  bool m_draining = false;                     // end of stream asked; held-back pictures coming out
  bool m_refused = false;                      // the last unit was refused
};
