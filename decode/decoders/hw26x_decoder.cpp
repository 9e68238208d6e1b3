#include "decoders/hw26x_decoder.h"

#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Every picture buffer downstream is sized for this.
constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1080;

// The owner copies width x height Y bytes and half-size U and V rows: anything else
// would be read wrongly or past its planes.
bool CanHandOn(const AVFrame& picture) {
  const bool planar420 = picture.format == AV_PIX_FMT_YUV420P || picture.format == AV_PIX_FMT_YUVJ420P;
  const int chromaWidth = (picture.width + 1) / 2;
  return planar420 && picture.width > 0 && picture.height > 0 && picture.width <= kMaxWidth &&
         picture.height <= kMaxHeight && picture.data[0] && picture.data[1] && picture.data[2] &&
         picture.linesize[0] >= picture.width && picture.linesize[1] >= chromaWidth &&
         picture.linesize[2] >= chromaWidth;
}

}  // namespace

CHW26XDecoder::CHW26XDecoder() = default;

CHW26XDecoder::~CHW26XDecoder() { Close(); }

int CHW26XDecoder::Open(int /*unused*/, int isH265, HWND window, int /*unused2*/, int /*unused3*/) {
  Close();
  m_codecId = isH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  m_codec = avcodec_find_decoder(static_cast<AVCodecID>(m_codecId));
  if (!m_codec) return 0;
  m_context = avcodec_alloc_context3(m_codec);
  // The context keeps libavcodec's defaults: no thread or format options.
  if (!m_context || avcodec_open2(m_context, m_codec, nullptr) < 0) {
    Close();
    return 0;
  }
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  bool allocated = m_frame && m_packet;
  for (AVFrame*& pending : m_pending) allocated = (pending = av_frame_alloc()) != nullptr && allocated;
  if (!allocated) {
    Close();
    return 0;
  }
  m_window = window;
  m_width = 0;
  m_height = 0;
  m_opened = true;
  return 1;
}

int CHW26XDecoder::Decode(const uint8_t* data, int length) {
  // libavcodec copies a unit into a padded buffer whose size is an int.
  m_refused = true;
  if (!m_opened || length < 0 || (length > 0 && !data) || length > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return 0;
  m_refused = false;
  if (length > 0) {
    if (m_draining) FinishDrain();
    // A refused unit (corrupt data, a P frame before any key frame, another codec's
    // stream) just gives no picture; the decoder goes on with the next one.
    m_refused = Send(data, length) < 0;
  } else if (!m_draining && m_context->has_b_frames > 0) {
    // The end of a stream that reorders: libavcodec hands out what it holds back.
    // Without reordering nothing is held back, and the stream may simply go on.
    avcodec_send_packet(m_context, nullptr);
    m_draining = true;
  }
  if (m_pendingCount == 0 && ReceivePending() == AVERROR_EOF) {
    // Everything held back is out: ready for a new stream.
    avcodec_flush_buffers(m_context);
    m_draining = false;
  }
  if (!TakePending()) return 0;
  m_width = m_frame->width;
  m_height = m_frame->height;
  return 1;
}

void CHW26XDecoder::Close() {
  FreeFrames();
  av_packet_free(&m_packet);
  avcodec_free_context(&m_context);
  m_codec = nullptr;
  m_opened = false;
  m_draining = false;
}

const uint8_t* CHW26XDecoder::PicturePlane(int plane) const {
  return m_frame && plane >= 0 && plane < 3 ? m_frame->data[plane] : nullptr;
}

int CHW26XDecoder::PictureStride(int plane) const {
  return m_frame && plane >= 0 && plane < 3 ? m_frame->linesize[plane] : 0;
}

int CHW26XDecoder::Send(const uint8_t* data, int length) {
  // The packet only borrows the caller's bytes; libavcodec takes its own copy.
  m_packet->data = const_cast<uint8_t*>(data);
  m_packet->size = length;
  int sent = avcodec_send_packet(m_context, m_packet);
  // EAGAIN: libavcodec wants its finished pictures taken before it accepts the unit.
  while (sent == AVERROR(EAGAIN) && ReceivePending() == 0) sent = avcodec_send_packet(m_context, m_packet);
  m_packet->data = nullptr;
  m_packet->size = 0;
  return sent;
}

int CHW26XDecoder::ReceivePending() {
  if (m_pendingCount == kPendingCapacity) {
    // Units that each carry more than one picture: keep the newest pictures.
    av_frame_unref(m_pending[m_pendingFirst]);
    m_pendingFirst = (m_pendingFirst + 1) % kPendingCapacity;
    --m_pendingCount;
  }
  AVFrame* slot = m_pending[(m_pendingFirst + m_pendingCount) % kPendingCapacity];
  const int received = avcodec_receive_frame(m_context, slot);
  if (received == 0) ++m_pendingCount;
  return received;
}

void CHW26XDecoder::FinishDrain() {
  while (ReceivePending() == 0) {
  }
  avcodec_flush_buffers(m_context);
  m_draining = false;
}

bool CHW26XDecoder::TakePending() {
  if (m_pendingCount == 0) return false;
  av_frame_unref(m_frame);
  av_frame_move_ref(m_frame, m_pending[m_pendingFirst]);
  m_pendingFirst = (m_pendingFirst + 1) % kPendingCapacity;
  --m_pendingCount;
  if (CanHandOn(*m_frame)) return true;
  av_frame_unref(m_frame);
  return false;
}

void CHW26XDecoder::FreeFrames() {
  for (AVFrame*& pending : m_pending) av_frame_free(&pending);
  av_frame_free(&m_frame);
  m_pendingFirst = 0;
  m_pendingCount = 0;
}
