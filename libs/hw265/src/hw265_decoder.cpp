/*
 * Drives libavcodec's send/receive interface so that each call takes one unit and returns at most
 * one picture. Decode sends the unit, fetches a picture if the ring is empty, moves the oldest one
 * into m_picture and lets HandOut check and describe it. Pictures that libavcodec wants taken out
 * before it accepts a unit go through ReceivePending into the ring. An end-of-stream request
 * starts a drain, which ends with a flush, either when the last picture is out or when a new unit
 * arrives first. Open must have succeeded before Decode is called.
 */
#include "hw265_decoder.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr uint32_t kMaxDimension = 8192;
constexpr uint32_t kMaxThreads = 16;
// Must not exceed kMaxPending, the size of the m_pending array, because this bound is what keeps
// the ring's indices inside it.
constexpr uint32_t kMaxPendingPictures = 16;

// Types other than B and P, an unknown one included, are reported as I.
uint32_t FrameType(AVPictureType type) {
  switch (type) {
    case AV_PICTURE_TYPE_B:
      return IHW265D_FRAME_B;
    case AV_PICTURE_TYPE_P:
      return IHW265D_FRAME_P;
    default:
      return IHW265D_FRAME_I;
  }
}

// libavcodec's text for an error code (av_err2str does not compile as C++).
struct ErrorText {
  // The text lives inside the object, so a temporary used as a Log argument stays valid until that
  // call returns.
  explicit ErrorText(int error) { av_strerror(error, text, sizeof text); }
  char text[AV_ERROR_MAX_STRING_SIZE];
};

}  // namespace

Hw265Decoder::Hw265Decoder(const IHW265D_INIT_PARAM& params)
    : m_params(params), m_pendingCapacity(static_cast<int>(params.maxPendingPictures)) {}

// Works after a failed Open too: the libav free functions accept a pointer to null, and the loop
// covers unused ring slots as well.
Hw265Decoder::~Hw265Decoder() {
  for (AVFrame*& pending : m_pending) av_frame_free(&pending);
  av_frame_free(&m_picture);
  av_packet_free(&m_packet);
  avcodec_free_context(&m_context);
}

int Hw265Decoder::CheckParams(const IHW265D_INIT_PARAM& params) {
  const bool sizeOk = params.maxWidth >= 1 && params.maxWidth <= kMaxDimension && params.maxHeight >= 1 &&
                      params.maxHeight <= kMaxDimension;
  const bool countsOk = params.maxPendingPictures >= 1 && params.maxPendingPictures <= kMaxPendingPictures &&
                        params.threadCount >= 1 && params.threadCount <= kMaxThreads;
  // Memory from one heap must go back to the same heap: both functions or neither.
  const bool heapOk = (params.allocate == nullptr) == (params.release == nullptr);
  const bool ok = sizeOk && countsOk && heapOk && params.outputFormat == IHW265D_FORMAT_I420 && params.reserved == 0;
  return ok ? IHW265D_OK : IHW265D_ERR_ARGUMENT;
}

int Hw265Decoder::Open() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (!codec) {
    Log(IHW265D_LOG_ERROR, "libavcodec has no HEVC decoder");
    return IHW265D_ERR_DECODER;
  }
  m_context = avcodec_alloc_context3(codec);
  m_packet = av_packet_alloc();
  m_picture = av_frame_alloc();
  bool framesOk = m_picture != nullptr;
  // The allocation stands before && framesOk, so a later success cannot hide an earlier failure.
  for (int slot = 0; slot < m_pendingCapacity; ++slot) framesOk = (m_pending[slot] = av_frame_alloc()) && framesOk;
  if (!m_context || !m_packet || !framesOk) return IHW265D_ERR_MEMORY;
  // Slice threads work inside one picture, so the one-unit-in, one-picture-out rhythm
  // stays; frame threads would hold pictures back by the thread count.
  m_context->thread_type = FF_THREAD_SLICE;
  m_context->thread_count = static_cast<int>(m_params.threadCount);
  const int opened = avcodec_open2(m_context, codec, nullptr);
  if (opened < 0) {
    Log(IHW265D_LOG_ERROR, "cannot open the HEVC decoder (%s)", ErrorText(opened).text);
    return IHW265D_ERR_DECODER;
  }
  return IHW265D_OK;
}

int Hw265Decoder::Decode(const IHW265D_INARGS& in, IHW265D_OUTARGS& out) {
  // Cleared before any check, so a call that fails leaves null planes and a zero size, with only
  // channelId set.
  std::memset(&out, 0, sizeof out);
  out.channelId = m_params.channelId;
  if (in.flags & ~IHW265D_FLAG_END_OF_STREAM) return IHW265D_ERR_ARGUMENT;
  const bool endOfStream = (in.flags & IHW265D_FLAG_END_OF_STREAM) != 0;

  bool unitRefused = false;
  if (endOfStream) {
    // Without reordering nothing is held back: the state stays and the stream may go on.
    if (!m_draining && m_context->has_b_frames > 0) {
      // A null packet puts libavcodec into draining. It is sent once; later end-of-stream calls
      // only collect one more picture each.
      avcodec_send_packet(m_context, nullptr);
      m_draining = true;
    }
  } else {
    // libavcodec copies the unit into a padded buffer of int size.
    if (!in.stream || in.length == 0 || in.length > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
      return IHW265D_ERR_ARGUMENT;
    // A draining decoder accepts no packets until it is flushed, so the old stream is finished
    // before this unit is sent.
    if (m_draining) FinishDrain();
    const int sent = Send(in.stream, in.length);
    if (sent < 0) {
      Log(IHW265D_LOG_WARNING, "unit of %u bytes refused (%s)", in.length, ErrorText(sent).text);
      // Not returned at once: a picture from an earlier unit may still be waiting and is handed
      // out first, with bytesConsumed left at 0.
      unitRefused = true;
    } else {
      out.bytesConsumed = in.length;
    }
  }

  bool streamEnded = false;
  // libavcodec is asked only when the ring is empty, so waiting pictures keep their order and this
  // call never drops one. After a picture is received the count is 1 and the result is not
  // AVERROR_EOF.
  if (m_pendingCount == 0 && ReceivePending() == AVERROR_EOF) {
    // Everything held back is out: ready for a new stream.
    avcodec_flush_buffers(m_context);
    m_draining = false;
    streamEnded = true;
  }
  if (m_pendingCount == 0) {
    if (unitRefused) return IHW265D_ERR_STREAM;
    // An end-of-stream call without a drain had nothing held back, so it reports the end as well.
    return streamEnded || (endOfStream && !m_draining) ? IHW265D_END_OF_STREAM : IHW265D_NEED_MORE_BITS;
  }
  AVFrame*& oldest = m_pending[m_pendingFirst];
  // This ends the life of the planes handed out last. It must come before the move, which
  // overwrites m_picture without releasing what it holds.
  av_frame_unref(m_picture);
  // The move leaves the ring slot an empty frame that ReceivePending can fill again without a new
  // allocation.
  av_frame_move_ref(m_picture, oldest);
  m_pendingFirst = (m_pendingFirst + 1) % m_pendingCapacity;
  --m_pendingCount;
  return HandOut(out);
}

int Hw265Decoder::Send(const uint8_t* stream, uint32_t length) {
  // The packet only borrows the caller's bytes; libavcodec takes its own copy.
  m_packet->data = const_cast<uint8_t*>(stream);
  m_packet->size = static_cast<int>(length);
  // AVERROR(EAGAIN) means that output must be taken first. The loop below moves one picture to the
  // ring per retry and stops when the unit is accepted, refused for another reason, or no picture
  // comes.
  int sent = avcodec_send_packet(m_context, m_packet);
  while (sent == AVERROR(EAGAIN) && ReceivePending() == 0) sent = avcodec_send_packet(m_context, m_packet);
  // The borrowed pointer is dropped, since the caller's bytes may be gone after this call.
  m_packet->data = nullptr;
  m_packet->size = 0;
  return sent;
}

int Hw265Decoder::ReceivePending() {
  if (m_pendingCount == m_pendingCapacity) {
    // Units that each carry more than one picture: keep the newest pictures.
    Log(IHW265D_LOG_WARNING, "more pictures than units: the oldest waiting picture is dropped");
    av_frame_unref(m_pending[m_pendingFirst]);
    m_pendingFirst = (m_pendingFirst + 1) % m_pendingCapacity;
    --m_pendingCount;
  }
  // The first free place behind the waiting pictures: with capacity 4, first 3 and count 2 it is
  // (3 + 2) % 4 = 1. The count grows only on success, so after a failure the same slot is used
  // again.
  AVFrame* slot = m_pending[(m_pendingFirst + m_pendingCount) % m_pendingCapacity];
  const int received = avcodec_receive_frame(m_context, slot);
  if (received == 0) ++m_pendingCount;
  return received;
}

void Hw265Decoder::FinishDrain() {
  // A ring that fills up here loses its oldest pictures, as ReceivePending makes room for each new
  // one.
  while (ReceivePending() == 0) {
  }
  avcodec_flush_buffers(m_context);
  m_draining = false;
}

int Hw265Decoder::HandOut(IHW265D_OUTARGS& out) {
  const AVFrame& picture = *m_picture;
  // The signs are tested first, because a negative size cast to unsigned would become a huge
  // number.
  if (picture.width <= 0 || picture.height <= 0 || static_cast<uint32_t>(picture.width) > m_params.maxWidth ||
      static_cast<uint32_t>(picture.height) > m_params.maxHeight) {
    Log(IHW265D_LOG_ERROR, "picture of %d x %d refused: the limit is %u x %u", picture.width, picture.height,
        m_params.maxWidth, m_params.maxHeight);
    av_frame_unref(m_picture);
    return IHW265D_ERR_PICTURE_SIZE;
  }
  // Both formats have the same 8-bit plane layout; the J variant only marks full-range samples.
  const bool planar420 = picture.format == AV_PIX_FMT_YUV420P || picture.format == AV_PIX_FMT_YUVJ420P;
  // Rounded up for odd widths: 1919 luma pixels need 960 chroma pixels.
  const int chromaWidth = (picture.width + 1) / 2;
  // Strides shorter than a row, negative ones included, are refused, so the casts to unsigned
  // below keep their values. U and V must share a stride because the output record has one field
  // for both.
  if (!planar420 || picture.linesize[0] < picture.width || picture.linesize[1] < chromaWidth ||
      picture.linesize[1] != picture.linesize[2]) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture.format));
    Log(IHW265D_LOG_ERROR, "picture format %s refused: only 8-bit 4:2:0 is handed out", name ? name : "unknown");
    av_frame_unref(m_picture);
    return IHW265D_ERR_PICTURE_FORMAT;
  }
  out.frameType = FrameType(picture.pict_type);
  out.keyFrame = picture.key_frame ? 1 : 0;
  out.outputFormat = IHW265D_FORMAT_I420;
  // Counted only after both checks, so refused pictures do not show in pictureCount.
  out.pictureCount = ++m_pictureCount;
  out.width = static_cast<uint32_t>(picture.width);
  out.height = static_cast<uint32_t>(picture.height);
  out.lumaStride = static_cast<uint32_t>(picture.linesize[0]);
  out.chromaStride = static_cast<uint32_t>(picture.linesize[1]);
  // The planes are not copied; m_picture keeps their buffers referenced until a later Decode or
  // the destructor releases it.
  out.y = picture.data[0];
  out.u = picture.data[1];
  out.v = picture.data[2];
  out.errorFlags = static_cast<uint32_t>(picture.decode_error_flags);
  return IHW265D_OK;
}

void Hw265Decoder::Log(uint32_t level, const char* format, ...) {
  if (!m_params.log) return;
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  // Text beyond 255 characters is cut off, and the line stays terminated.
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  m_params.log(m_params.channelId, level, line);
}
