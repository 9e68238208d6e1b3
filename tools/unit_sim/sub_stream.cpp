/*
 * Turns access units of a recorded video stream into a smaller H.264 stream. Encode feeds each
 * unit to the decoder, scales every picture that comes out and passes it to the encoder, returning
 * the packets at once. The encoder and scaler are opened at the first decoded picture, because its
 * size and format are known only then. A setup failure sets m_failed for good, and Encode then
 * returns nothing.
 */
#include "sub_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

CSubEncoder::CSubEncoder(bool sourceIsH265) {
  const AVCodec* codec = avcodec_find_decoder(sourceIsH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  m_decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  // Frame threading would hold back pictures, about one for each extra thread.
  if (m_decoder) m_decoder->thread_count = 1;
  if (!m_decoder || avcodec_open2(m_decoder, codec, nullptr) < 0) m_failed = true;
  m_decoded = av_frame_alloc();
  m_scaled = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_decoded || !m_scaled || !m_packet) m_failed = true;
}

CSubEncoder::~CSubEncoder() {
  // The free functions accept null, so a partly built object is released the same way.
  avcodec_free_context(&m_decoder);
  avcodec_free_context(&m_encoder);
  sws_freeContext(m_scaler);
  av_frame_free(&m_decoded);
  av_frame_free(&m_scaled);
  av_packet_free(&m_packet);
}

bool CSubEncoder::OpenEncoder(int width, int height) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  m_encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!m_encoder) return false;
  m_encoder->width = width;
  m_encoder->height = height;
  m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  m_encoder->time_base = AVRational{1, 25};
  m_encoder->gop_size = 250;
  m_encoder->max_b_frames = 0;
  m_encoder->thread_count = 1;
  m_encoder->bit_rate = 256000;
  av_opt_set(m_encoder->priv_data, "preset", "ultrafast", 0);
  av_opt_set(m_encoder->priv_data, "tune", "zerolatency", 0);
  av_opt_set(m_encoder->priv_data, "forced-idr", "1", 0);
  // On failure m_encoder stays set; m_failed in Encode keeps it from being used half open.
  if (avcodec_open2(m_encoder, codec, nullptr) < 0) return false;
  m_scaled->format = AV_PIX_FMT_YUV420P;
  m_scaled->width = width;
  m_scaled->height = height;
  if (av_frame_get_buffer(m_scaled, 0) < 0) return false;
  m_scaler = sws_getContext(m_decoded->width, m_decoded->height, static_cast<AVPixelFormat>(m_decoded->format), width,
                            height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  return m_scaler != nullptr;
}

std::vector<CSubEncoder::Packet> CSubEncoder::Encode(const uint8_t* data, size_t length, bool key) {
  std::vector<Packet> packets;
  if (m_failed || length == 0 || length > INT32_MAX) return packets;
  av_packet_unref(m_packet);
  // Allocates the zeroed padding the decoder needs behind the data, which the caller's buffer need
  // not have.
  if (av_new_packet(m_packet, static_cast<int>(length)) < 0) return packets;
  std::copy(data, data + length, m_packet->data);
  if (avcodec_send_packet(m_decoder, m_packet) < 0) return packets;
  while (avcodec_receive_frame(m_decoder, m_decoded) == 0) {
    if (!m_encoder) {
      // Chroma in YUV420P is halved both ways, so the size is rounded down to even: 486 lines give
      // 243, then 242.
      const int width = (m_decoded->width / 2) & ~1, height = (m_decoded->height / 2) & ~1;
      if (width < 16 || height < 16 || !OpenEncoder(width, height)) {
        m_failed = true;
        return packets;
      }
    }
    // The encoder may still hold a reference to the previous picture's buffer.
    if (av_frame_make_writable(m_scaled) < 0) break;
    sws_scale(m_scaler, m_decoded->data, m_decoded->linesize, 0, m_decoded->height, m_scaled->data,
              m_scaled->linesize);
    m_scaled->pts = m_nextPts++;
    m_scaled->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_encoder, m_scaled) < 0) break;
    AVPacket* out = av_packet_alloc();
    while (out && avcodec_receive_packet(m_encoder, out) == 0) {
      packets.push_back({std::vector<uint8_t>(out->data, out->data + out->size), (out->flags & AV_PKT_FLAG_KEY) != 0});
      av_packet_unref(out);
    }
    av_packet_free(&out);
  }
  return packets;
}
