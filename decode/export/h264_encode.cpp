/*
 * Compresses raw 4:2:0 pictures to H.264 packets through one set of libavcodec objects that all
 * instances share. Open takes the context over for its instance, and Encode works only for that
 * owner. Each Encode call sends at most one picture and fetches at most one packet, so output lags
 * behind input and has to be drained with null pictures at the end.
 */
#include "export/h264_encode.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace {

// The library-wide encoder objects.
struct EncoderObjects {
  AVCodecContext* context = nullptr;   // a new one per Open
  AVFrame* frame = nullptr;            // allocated by the first Open, kept
  AVPacket* packet = nullptr;          // allocated by the first Open, kept
  const CH264Encode* owner = nullptr;  // the encoder that opened context
};

EncoderObjects& Encoder() {
  static EncoderObjects objects;
  return objects;
}

// Clears context and owner together, so an owner is set only while a context exists. Encode relies
// on this when it checks the owner alone.
void FreeContext() {
  avcodec_free_context(&Encoder().context);
  Encoder().owner = nullptr;
}

}  // namespace

CH264Encode::~CH264Encode() {
  // An instance whose context was replaced by another's Open must not free the newer one.
  if (Encoder().owner == this) FreeContext();
}

int CH264Encode::Open(int width, int height) {
  m_frameCounter = 0;
  m_inputCounter = 0;
  m_draining = false;
  m_bitRate = 0;
  EncoderObjects& objects = Encoder();
  // Closes whichever encoder is open, even another instance's; that instance's Encode then returns
  // -1.
  FreeContext();

  if (!objects.frame) objects.frame = av_frame_alloc();
  if (!objects.frame) {
    std::fprintf(stderr, "Could not allocate video frame\n");
    return -1;
  }
  // Unreferencing also resets the frame's fields, so size and format have to be set after it.
  av_frame_unref(objects.frame);  // the buffers of the previous size
  objects.frame->width = width;
  objects.frame->height = height;
  std::printf("width=%d,height=%d\n", width, height);
  objects.frame->format = AV_PIX_FMT_YUV420P;
  if (av_frame_get_buffer(objects.frame, 4) < 0) {
    std::fprintf(stderr, "Could not allocate video frame\n");
    return -1;
  }

  if (!objects.packet) objects.packet = av_packet_alloc();
  if (!objects.packet) {
    std::fprintf(stderr, "Could not allocate video packet\n");
    return -1;
  }
  av_packet_unref(objects.packet);

  // A player library must not end its host: a missing encoder is a failure like the others.
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    std::fprintf(stderr, "Codec not found\n");
    return -1;
  }
  // 4:2:0 pictures have even sizes; libx264 refuses others (and leaks its settings doing so).
  if (width <= 0 || height <= 0 || width % 2 || height % 2) {
    std::fprintf(stderr, "Could not open codec\n");
    return -1;
  }
  objects.context = avcodec_alloc_context3(codec);
  if (!objects.context) {
    std::fprintf(stderr, "Could not allocate video codec context\n");
    return -1;
  }
  objects.owner = this;
  AVCodecContext* context = objects.context;
  // Widened before multiplying, so the product is formed in 64 bits. 704 x 576 gives 2027520 bits
  // per second.
  context->bit_rate = static_cast<int64_t>(width) * height * 5;
  m_bitRate = context->bit_rate;
  context->width = width;
  context->height = height;
  context->time_base = AVRational{1, 25};
  context->gop_size = 10;
  // A B picture waits for the picture after it, one reason why Encode can return -2 for a picture
  // it accepted.
  context->max_b_frames = 1;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // Has to come before avcodec_open2, which is where the encoder reads its preset.
  av_opt_set(context->priv_data, "preset", "slow", 0);
  if (avcodec_open2(context, codec, nullptr) < 0) {
    std::fprintf(stderr, "Could not open codec\n");
    FreeContext();
    return -1;
  }
  return 0;
}

// Writes out and *outSize only when it returns 0. To drain, call it with a null yuv until it
// returns -2; after that, new pictures are refused until the next Open.
int CH264Encode::Encode(uint8_t* out, int* outSize, const uint8_t* yuv) {
  EncoderObjects& objects = Encoder();
  if (objects.owner != this || !out || !outSize) {
    std::fprintf(stderr, "Error encoding frame\n");
    return -1;
  }
  AVCodecContext* context = objects.context;
  AVFrame* frame = objects.frame;
  av_packet_unref(objects.packet);

  int sent = 0;
  if (yuv) {
    // The encoder may still hold references to the buffers of the picture sent before. This gives
    // the frame buffers of its own then, so the copies below do not alter a picture still being
    // encoded.
    if (m_draining || av_frame_make_writable(frame) < 0) {
      std::fprintf(stderr, "Error encoding frame\n");
      return -1;
    }
    // Whole planes are copied, row padding included, so yuv must use the frame's line sizes. At
    // 704 x 576 the planes take 405504, 101376 and 101376 bytes.
    const size_t yBytes = static_cast<size_t>(frame->linesize[0]) * frame->height;
    const size_t uBytes = static_cast<size_t>(frame->linesize[1]) * frame->height / 2;
    const size_t vBytes = static_cast<size_t>(frame->linesize[2]) * frame->height / 2;
    std::memcpy(frame->data[0], yuv, yBytes);
    std::memcpy(frame->data[1], yuv + yBytes, uBytes);
    std::memcpy(frame->data[2], yuv + yBytes + uBytes, vBytes);
    // Presentation times count the pictures handed in, so they rise strictly even
    // while the encoder holds pictures back.
    frame->pts = m_inputCounter++;
    sent = avcodec_send_frame(context, frame);
  } else if (!m_draining) {
    // The null frame is sent once only; libavcodec answers a second one with an error, which would
    // end the draining as a failure.
    m_draining = true;
    sent = avcodec_send_frame(context, nullptr);
  }
  if (sent < 0) {
    std::fprintf(stderr, "Error encoding frame\n");
    return -1;
  }

  const int received = avcodec_receive_packet(context, objects.packet);
  if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return -2;
  if (received < 0) {
    std::fprintf(stderr, "Error encoding frame\n");
    return -1;
  }
  if (objects.packet->size <= 0) {
    av_packet_unref(objects.packet);
    return -2;
  }
  if (objects.packet->size > OutputCapacity()) {
    std::fprintf(stderr, "Error encoding frame\n");
    av_packet_unref(objects.packet);
    return -1;
  }
  ++m_frameCounter;
  std::printf("Write frame %3d (size=%5d)\n", m_frameCounter, objects.packet->size);
  std::memcpy(out, objects.packet->data, static_cast<size_t>(objects.packet->size));
  *outSize = objects.packet->size;
  av_packet_unref(objects.packet);
  return 0;
}

// Describes the shared frame, thus the size given to the latest Open by any instance.
int CH264Encode::YLineSize() const {
  const AVFrame* frame = Encoder().frame;
  return frame && frame->data[0] ? frame->linesize[0] : 0;
}

int CH264Encode::OutputCapacity() const {
  const AVFrame* frame = Encoder().frame;
  if (!frame) return 0;
  // U line size times full height covers both half-height chroma planes. At 704 x 576 this is 2 x
  // (405504 + 202752) = 1216512 bytes.
  return 2 * (frame->linesize[0] * frame->height + frame->linesize[1] * frame->height);
}

int64_t CH264Encode::BitRate() const {
  const EncoderObjects& objects = Encoder();
  return objects.owner == this && objects.context ? m_bitRate : 0;
}
