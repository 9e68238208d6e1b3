#pragma once

// One channel of the benchmarks' fair peer: a single-threaded libavcodec H.264 decoder
// and a libswscale scaler (fast bilinear) of every picture to BGRA at a window's size.
// One thread at a time.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

class CPeerDecoder {
 public:
  CPeerDecoder(int width, int height) : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height * 4) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    m_context = avcodec_alloc_context3(codec);
    m_context->thread_count = 1;
    avcodec_open2(m_context, codec, nullptr);
  }
  ~CPeerDecoder() {
    sws_freeContext(m_scaler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
  }
  CPeerDecoder(const CPeerDecoder&) = delete;
  CPeerDecoder& operator=(const CPeerDecoder&) = delete;

  // Decodes one access unit; with scale, every picture is scaled into the pixels. The
  // pictures it gave.
  int Decode(const uint8_t* data, size_t size, bool scale = true) {
    m_packet->data = const_cast<uint8_t*>(data);
    m_packet->size = static_cast<int>(size);
    if (avcodec_send_packet(m_context, m_packet) != 0) return 0;
    int pictures = 0;
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
      ++pictures;
      if (!scale) continue;
      m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height,
                                      static_cast<AVPixelFormat>(m_frame->format), m_width, m_height, AV_PIX_FMT_BGRA,
                                      SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* target[1] = {m_pixels.data()};
      const int targetStride[1] = {m_width * 4};
      if (m_scaler) sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, target, targetStride);
    }
    return pictures;
  }

 private:
  const int m_width, m_height;
  AVCodecContext* m_context = nullptr;
  SwsContext* m_scaler = nullptr;
  AVPacket* m_packet = av_packet_alloc();
  AVFrame* m_frame = av_frame_alloc();
  std::vector<uint8_t> m_pixels;
};
