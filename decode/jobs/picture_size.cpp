/*
 * Feeds one access unit to libavcodec's parser and stops once the parser knows a picture size; no
 * picture is decoded. The outputs are written only when true is returned, so a caller's defaults
 * survive a failure.
 */
#include "jobs/picture_size.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

bool PictureSizeOfKeyFrame(int codec, const uint8_t* data, int length, int* width, int* height) {
  if (!data || length <= 0) return false;
  AVCodecParserContext* parser = av_parser_init(codec >= 10 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  // The decoder is looked up only to allocate the context the parser call needs; it is never
  // opened.
  const AVCodec* decoder = avcodec_find_decoder(codec >= 10 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  bool found = false;
  if (parser && context) {
    // The parser reads past the end by up to the padding size.
    std::vector<uint8_t> padded(data, data + length);
    padded.resize(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    uint8_t* out = nullptr;
    int outSize = 0;
    const uint8_t* in = padded.data();
    int left = length;
    while (left > 0 && !found) {
      const int used = av_parser_parse2(parser, context, &out, &outSize, in, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used <= 0) break;
      in += used;
      left -= used;
      found = parser->width > 0 && parser->height > 0;
    }
    // The parser can hold a unit back while it waits for the next one to begin. Empty input
    // flushes it.
    if (!found) {
      av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      found = parser->width > 0 && parser->height > 0;
    }
    if (found) {
      *width = parser->width;
      *height = parser->height;
    }
  }
  avcodec_free_context(&context);
  if (parser) av_parser_close(parser);
  return found;
}
