/*
 * Turns packed 4:2:0 pictures into H.264 packets, one picture per call. Open prepares the context,
 * the input frame and the packet, which Encode reuses until Close. The encoder may hold pictures
 * back, so a call can take a picture and yield no packet, and a packet can show an earlier
 * picture. At the end the caller passes a null yuv repeatedly until -2 comes back.
 */
#include "jobs/h264_encode.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

// Copies rows of width bytes from a packed plane into one with its own line size.
void CopyPlane(uint8_t* destination, int lineSize, const uint8_t* source, int width, int rows) {
  // The frame's line size may exceed the picture width because of alignment padding, so the plane
  // cannot be copied as one block.
  for (int row = 0; row < rows; ++row)
    std::memcpy(destination + static_cast<size_t>(row) * lineSize, source + static_cast<size_t>(row) * width,
                static_cast<size_t>(width));
}

}  // namespace

CH264Encode::~CH264Encode() { Close(); }

void CH264Encode::Close() {
  // These functions accept a null pointer and reset it to null after freeing, so Close may run
  // twice or on a half-finished Open.
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  m_width = m_height = 0;
}

int CH264Encode::Open(int width, int height, int maxBFrames) {
  Close();
  m_frameCounter = 0;
  m_inputCounter = 0;
  m_packetPicture = 0;
  m_draining = false;
  m_bitRate = 0;

  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_frame || !m_packet) {
    std::fprintf(stderr, "Could not allocate video frame\n");
    Close();
    return -1;
  }
  m_frame->width = width;
  m_frame->height = height;
  std::printf("width=%d,height=%d\n", width, height);
  // A player library must not end its host: a missing encoder is a failure like the others.
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    std::fprintf(stderr, "Codec not found\n");
    Close();
    return -1;
  }
  // 4:2:0 pictures have even sizes; libx264 refuses others (and leaks its settings doing so).
  m_frame->format = AV_PIX_FMT_YUV420P;
  if (width <= 0 || height <= 0 || width % 2 || height % 2 || av_frame_get_buffer(m_frame, 4) < 0) {
    std::fprintf(stderr, "Could not open codec\n");
    Close();
    return -1;
  }
  m_context = avcodec_alloc_context3(codec);
  if (!m_context) {
    std::fprintf(stderr, "Could not allocate video codec context\n");
    Close();
    return -1;
  }
  // For 704 x 480 this is 1689600 bits per second, and the peak rate below is 3379200.
  m_context->bit_rate = static_cast<int64_t>(width) * height * 5;
  m_context->rc_max_rate = m_context->bit_rate * H264_ENCODE_MAX_RATE_FACTOR;
  m_context->rc_buffer_size = static_cast<int>(H264_ENCODE_VBV_BUFFER_BITS);
  m_context->width = width;
  m_context->height = height;
  m_context->time_base = AVRational{1, 25};
  m_context->gop_size = H264_ENCODE_GOP;
  m_context->max_b_frames = maxBFrames;
  m_context->pix_fmt = AV_PIX_FMT_YUV420P;
  m_context->thread_count = H264_ENCODE_THREADS;
  // The preset takes effect when the encoder opens, so it has to be set before avcodec_open2.
  av_opt_set(m_context->priv_data, "preset", H264_ENCODE_PRESET, 0);
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    std::fprintf(stderr, "Could not open codec\n");
    Close();
    return -1;
  }
  m_bitRate = static_cast<int64_t>(width) * height * 5;  // libx264 rounds its copy to kilobits
  m_width = width;
  m_height = height;
  return 0;
}

int CH264Encode::Encode(uint8_t* out, int* outSize, const uint8_t* yuv) {
  if (!m_context || !out || !outSize) {
    std::fprintf(stderr, "Error encoding frame\n");
    return -1;
  }
  av_packet_unref(m_packet);

  int sent = 0;
  if (yuv) {
    // The encoder may still refer to the buffer of an earlier picture; av_frame_make_writable then
    // gives the frame a buffer of its own. Once draining has begun, new pictures are refused until
    // the next Open.
    if (m_draining || av_frame_make_writable(m_frame) < 0) {
      std::fprintf(stderr, "Error encoding frame\n");
      return -1;
    }
    // For 704 x 480, U starts at 337920 and V at 337920 + 84480 = 422400.
    const size_t yBytes = static_cast<size_t>(m_width) * m_height;
    CopyPlane(m_frame->data[0], m_frame->linesize[0], yuv, m_width, m_height);
    CopyPlane(m_frame->data[1], m_frame->linesize[1], yuv + yBytes, m_width / 2, m_height / 2);
    CopyPlane(m_frame->data[2], m_frame->linesize[2], yuv + yBytes + yBytes / 4, m_width / 2, m_height / 2);
    // Presentation times count the pictures handed in, so they rise strictly even
    // while the encoder holds pictures back.
    m_frame->pts = m_inputCounter++;
    sent = avcodec_send_frame(m_context, m_frame);
  } else if (!m_draining) {
    // A null frame starts the draining and is sent once; later calls with a null yuv just fetch
    // the next held-back packet.
    m_draining = true;
    sent = avcodec_send_frame(m_context, nullptr);
  }
  if (sent < 0) {
    std::fprintf(stderr, "Error encoding frame\n");
    return -1;
  }

  const int received = avcodec_receive_packet(m_context, m_packet);
  // EAGAIN means the encoder needs more pictures first, AVERROR_EOF that draining is complete;
  // neither is a failure.
  if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return -2;
  if (received < 0) {
    std::fprintf(stderr, "Error encoding frame\n");
    return -1;
  }
  if (m_packet->size <= 0) {
    av_packet_unref(m_packet);
    return -2;
  }
  // A packet larger than out is dropped whole and reported as a failure, not cut; the limit for
  // 704 x 480 is 1013760 bytes.
  if (m_packet->size > OutputCapacity()) {
    std::fprintf(stderr, "Error encoding frame\n");
    av_packet_unref(m_packet);
    return -1;
  }
  ++m_frameCounter;
  std::printf("Write frame %3d (size=%5d)\n", m_frameCounter, m_packet->size);
  std::memcpy(out, m_packet->data, static_cast<size_t>(m_packet->size));
  *outSize = m_packet->size;
  m_packetPicture = m_packet->pts;
  av_packet_unref(m_packet);
  return 0;
}
