/*
 * Muxes H.264 or H.265 access units and 16-bit PCM into an MP4 or MOV file through libavformat,
 * under a temporary name that Close replaces with the final one. Open sets up the streams; the
 * first key frame writes the header and becomes time zero for both streams. Pictures wait in a
 * group until the next key frame or Close, so a write error can surface many pictures later, while
 * samples pass through a fifo that cuts them into encoder frames. The first failure sticks in
 * State::status, and later writes return it without doing anything.
 */
#include "jobs/mp4_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <new>
#include <vector>

#include "platform/date_time.h"
#include "platform/job_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr AVRational kVideoTimeBase{1, 90000};
constexpr int kPcmPacketSamples = 1024;  // per channel, for the PCM (MOV) sound
constexpr int kAudioBitRatePerChannel = 32000;

// The parameter sets at the front of an Annex B access unit (SPS/PPS, and the VPS of
// H.265), each behind a 4-byte start code: the stream's global header.
std::vector<uint8_t> ParameterSets(const uint8_t* data, int size, bool h265) {
  std::vector<uint8_t> sets;
  int i = 0;
  while (i + 3 <= size) {
    // Looks for the 3-byte start code; a 4-byte one is found one byte later, at its second zero.
    if (!(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)) {
      ++i;
      continue;
    }
    const int begin = i + 3;
    int end = begin;
    // Three zeros end a unit as well as a start code does, so the extra zero of a following 4-byte
    // start code is not copied into the set. Neither pattern can occur inside a unit, where
    // emulation prevention bytes break it up.
    while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && (data[end + 2] == 1 || data[end + 2] == 0)))
      ++end;
    // No further start code: the last unit runs to the end of the data.
    if (end + 3 > size) end = size;
    if (begin < end) {
      // The type sits in the low five bits for H.264 (0x67 gives 7, an SPS) and in bits 1 to 6 for
      // H.265 (0x40 gives 32, a VPS).
      const int type = h265 ? (data[begin] >> 1) & 0x3F : data[begin] & 0x1F;
      const bool isSet = h265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
      if (isSet) {
        static const uint8_t kStart[4] = {0, 0, 0, 1};
        sets.insert(sets.end(), kStart, kStart + 4);
        sets.insert(sets.end(), data + begin, data + end);
      }
    }
    i = end;
  }
  return sets;
}

}  // namespace

struct Mp4Writer::State {
  std::string finalPath;
  std::string tempPath;
  Mp4VideoParams video;
  int status = MP4_OK;
  bool closed = false;

  AVFormatContext* format = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVCodecContext* encoder = nullptr;  // AAC; null for PCM or no sound
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;

  // Audio positions are counted from it too, which keeps sound and pictures aligned.
  int64_t originUs = 0;  // the first key frame's time
  // The pictures of a group (from a key frame to the next) are held back until it is
  // complete: its times are handed out in the stream's picture order (the parser's
  // picture order count), so that reordered pictures (B-frames) are shown when they are
  // due, and each picture's duration is known.
  struct Held {
    std::vector<uint8_t> bytes;
    int64_t ticks;  // the time it came with
    bool key;
    int order;      // its picture order count
  };
  std::vector<Held> group;
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* parserContext = nullptr;
  // In 90 kHz ticks, carried from group to group; the minimum lets the first picture have a
  // negative decoding time.
  int64_t lastDts = INT64_MIN;
  int64_t videoFrames = 0;

  int sampleRate = 0;
  int channels = 0;
  int frameSamples = 0;            // per channel, per encoded frame
  std::vector<int16_t> fifo;       // interleaved samples not yet encoded
  int64_t fifoStartSample = 0;     // timeline position of fifo's first sample

  // The streams belong to format and go with it, but avformat_free_context does not close pb, so
  // that comes first.
  ~State() {
    if (parser) av_parser_close(parser);
    avcodec_free_context(&parserContext);
    avcodec_free_context(&encoder);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Keeps the first failure and returns that one, not necessarily the code passed in.
  int Fail(int code) {
    if (status == MP4_OK) status = code;
    return status;
  }

  // A write met by the muxer, or one its buffer met earlier.
  int CheckIo(int result) {
    // Any refusal by the muxer other than lack of memory is reported as MP4_E_IO, even when it is
    // not about the disk.
    if (result < 0 || (format->pb && format->pb->error < 0)) return Fail(result == AVERROR(ENOMEM) ? MP4_E_MEMORY : MP4_E_IO);
    return MP4_OK;
  }

  // The muxer builds the decoder configuration from the sets in extradata, so they must be there
  // before avformat_write_header. Without a key frame (null, 0) the header is tried without them.
  int WriteHeader(const uint8_t* keyFrame, int size) {
    const std::vector<uint8_t> sets = ParameterSets(keyFrame, size, video.codec >= 10);
    if (!sets.empty()) {
      AVCodecParameters* par = videoStream->codecpar;
      // Has to come from libavutil's allocator, since the stream frees it, and needs the zeroed
      // padding libavcodec's bit readers may run into.
      par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!par->extradata) return Fail(MP4_E_MEMORY);
      std::copy(sets.begin(), sets.end(), par->extradata);
      par->extradata_size = static_cast<int>(sets.size());
    }
    const int result = avformat_write_header(format, nullptr);
    if (result < 0) return Fail(format->pb->error < 0 ? MP4_E_IO : MP4_E_CODEC);
    headerWritten = true;
    return CheckIo(0);
  }

  // The picture order count of an access unit, from libavcodec's parser of the codec
  // (the order pictures are shown in, within their group); the count of pictures
  // before it in the group when the parser cannot tell.
  int PictureOrder(const uint8_t* data, int size) {
    if (!parser) {
      parser = av_parser_init(video.codec >= 10 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
      // Each call brings one whole access unit, so the parser need not wait for the next one to
      // find where it ends.
      if (parser) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
      parserContext = avcodec_alloc_context3(nullptr);
    }
    if (!parser || !parserContext) return static_cast<int>(group.size());
    uint8_t* out = nullptr;
    int outSize = 0;
    // The output buffer is ignored; only the order left in the parser is wanted. Order counts
    // build on earlier pictures, so units must come here in arrival order.
    av_parser_parse2(parser, parserContext, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    return parser->output_picture_number;
  }

  // Writes the held group: the i-th smallest of its times goes to the picture shown
  // i-th; decoding times are its times in arrival order, moved back just enough that no
  // picture is decoded after it is shown. endTicks: when the next group begins (or the
  // stream ends).
  int WriteGroup(int64_t endTicks) {
    const size_t n = group.size();
    if (n == 0) return MP4_OK;
    std::vector<int64_t> times(n);
    for (size_t i = 0; i < n; ++i) times[i] = group[i].ticks;
    std::sort(times.begin(), times.end());
    std::vector<size_t> shown(n);
    for (size_t i = 0; i < n; ++i) shown[i] = i;
    // shown[k] is the index of the picture shown k-th; pictures of equal order stay in arrival
    // order.
    std::stable_sort(shown.begin(), shown.end(), [&](size_t a, size_t b) { return group[a].order < group[b].order; });
    std::vector<int64_t> pts(n), duration(n);
    for (size_t k = 0; k < n; ++k) {
      pts[shown[k]] = times[k];
      // A picture lasts until the next one shown; the last lasts until endTicks, and at least one
      // tick.
      duration[shown[k]] = (k + 1 < n ? times[k + 1] : std::max(endTicks, times[k] + 1)) - times[k];
    }
    // Example: I P B B arrive at 0, 3600, 7200, 10800 and are shown as I B B P. Their pts become
    // 0, 10800, 3600, 7200; the B pictures would be decoded 3600 after being shown, so shift is
    // 3600 and the decoding times are -3600, 0, 3600, 7200.
    int64_t shift = 0;
    for (size_t i = 0; i < n; ++i) shift = std::max(shift, times[i] - pts[i]);
    for (size_t i = 0; i < n; ++i) {
      int64_t dts = times[i] - shift;
      // A group with a larger shift than the one before can start at or before the last decoding
      // time written; it is then moved a tick past it. The cap by pts comes last, as the muxer
      // refuses a picture decoded after it is shown.
      if (dts <= lastDts) dts = lastDts + 1;
      dts = std::min(dts, pts[i]);
      lastDts = dts;
      packet->data = group[i].bytes.data();
      packet->size = static_cast<int>(group[i].bytes.size());
      packet->pts = pts[i];
      packet->dts = dts;
      packet->duration = std::max<int64_t>(1, duration[i]);
      packet->flags = group[i].key ? AV_PKT_FLAG_KEY : 0;
      packet->stream_index = videoStream->index;
      // avformat_write_header may have replaced the time base asked for, so the ticks are
      // converted to the stream's own.
      av_packet_rescale_ts(packet, kVideoTimeBase, videoStream->time_base);
      // The muxer takes its own reference of unreferenced data.
      const int result = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (CheckIo(result) != MP4_OK) return status;
      ++videoFrames;
    }
    group.clear();
    return MP4_OK;
  }

  int WriteAudioPacket() {
    packet->stream_index = audioStream->index;
    const int result = av_interleaved_write_frame(format, packet);
    av_packet_unref(packet);
    return CheckIo(result);
  }

  int DrainEncoder() {
    for (;;) {
      const int result = avcodec_receive_packet(encoder, packet);
      // EAGAIN means the encoder wants more samples first; EOF comes only after the null frame
      // that FinishStreams sends.
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return MP4_OK;
      if (result < 0) return Fail(MP4_E_CODEC);
      av_packet_rescale_ts(packet, encoder->time_base, audioStream->time_base);
      if (WriteAudioPacket() != MP4_OK) return status;
    }
  }

  // Encodes (or, for PCM, writes) the first `samples` per channel of the fifo.
  int EmitAudio(int samples) {
    const size_t values = static_cast<size_t>(samples) * channels;
    if (encoder) {
      frame->nb_samples = samples;
      // The encoder may still hold a reference to the buffer of the previous frame; writing into
      // it would change samples not yet encoded.
      if (av_frame_make_writable(frame) < 0) return Fail(MP4_E_MEMORY);
      for (int c = 0; c < channels; ++c) {
        float* out = reinterpret_cast<float*>(frame->extended_data[c]);
        // Interleaved 16-bit values become one float plane per channel: for stereo, sample 3 of
        // channel 1 is fifo[7], and 16384 becomes 0.5.
        for (int s = 0; s < samples; ++s) out[s] = fifo[static_cast<size_t>(s) * channels + c] / 32768.0f;
      }
      frame->pts = fifoStartSample;
      if (avcodec_send_frame(encoder, frame) < 0) return Fail(MP4_E_CODEC);
      if (DrainEncoder() != MP4_OK) return status;
    } else {
      if (av_new_packet(packet, static_cast<int>(values * 2)) < 0) return Fail(MP4_E_MEMORY);
      std::copy(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(values), reinterpret_cast<int16_t*>(packet->data));
      packet->pts = packet->dts = fifoStartSample;
      packet->duration = samples;
      packet->flags = AV_PKT_FLAG_KEY;
      if (WriteAudioPacket() != MP4_OK) return status;
    }
    // The start position moves with the samples removed; WriteAudio relies on the two agreeing to
    // find where the next sample belongs.
    fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(values));
    fifoStartSample += samples;
    return MP4_OK;
  }

  // Leaves less than one encoder frame in the fifo.
  int DrainFifo() {
    while (fifo.size() >= static_cast<size_t>(frameSamples) * channels)
      if (EmitAudio(frameSamples) != MP4_OK) return status;
    return MP4_OK;
  }

  int OpenAudio(const Mp4AudioParams& audio) {
    sampleRate = audio.sampleRate;
    channels = audio.channels;
    audioStream = avformat_new_stream(format, nullptr);
    if (!audioStream) return Fail(MP4_E_MEMORY);
    audioStream->time_base = AVRational{1, sampleRate};
    const AVCodec* aac = audio.forcePcm ? nullptr : avcodec_find_encoder(AV_CODEC_ID_AAC);
    // The same condition as in ContainerExtension, so PCM goes with the MOV container; change both
    // together.
    if (!aac) {
      AVCodecParameters* par = audioStream->codecpar;
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->codec_id = AV_CODEC_ID_PCM_S16LE;
      par->sample_rate = sampleRate;
      av_channel_layout_default(&par->ch_layout, channels);
      par->bits_per_coded_sample = 16;
      par->block_align = 2 * channels;
      par->bit_rate = static_cast<int64_t>(sampleRate) * channels * 16;
      frameSamples = kPcmPacketSamples;
      return MP4_OK;
    }
    encoder = avcodec_alloc_context3(aac);
    frame = av_frame_alloc();
    if (!encoder || !frame) return Fail(MP4_E_MEMORY);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = sampleRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = static_cast<int64_t>(kAudioBitRatePerChannel) * channels;
    encoder->time_base = AVRational{1, sampleRate};
    // Must be set before avcodec_open2: MP4 keeps the AAC configuration in the header, from where
    // avcodec_parameters_from_context copies it below, not in each packet.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, aac, nullptr) < 0) return Fail(MP4_E_CODEC);
    if (avcodec_parameters_from_context(audioStream->codecpar, encoder) < 0) return Fail(MP4_E_CODEC);
    frameSamples = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = sampleRate;
    frame->nb_samples = frameSamples;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0) return Fail(MP4_E_MEMORY);
    if (av_frame_get_buffer(frame, 0) < 0) return Fail(MP4_E_MEMORY);
    return MP4_OK;
  }

  int FinishStreams() {
    // av_write_trailer may only follow a header, so one is tried even if no key frame came.
    if (!headerWritten && WriteHeader(nullptr, 0) != MP4_OK) return status;
    int64_t last = 0;
    // With reordered pictures the last to arrive need not have the latest time. The last one shown
    // gets one nominal frame interval, 3600 ticks at 25 fps.
    for (const Held& held : group) last = std::max(last, held.ticks);
    if (WriteGroup(last + av_rescale(1, kVideoTimeBase.den, std::max(1, video.fps))) != MP4_OK) return status;
    if (audioStream) {
      // What is left is shorter than a full frame, which the encoder accepts only as its last.
      if (!fifo.empty() && EmitAudio(static_cast<int>(fifo.size() / channels)) != MP4_OK) return status;
      if (encoder) {
        // A null frame makes the encoder give out the packets it still holds back.
        if (avcodec_send_frame(encoder, nullptr) < 0) return Fail(MP4_E_CODEC);
        if (DrainEncoder() != MP4_OK) return status;
      }
    }
    return CheckIo(av_write_trailer(format));
  }
};

Mp4Writer::Mp4Writer() : m_state(nullptr) {}

// A writer never closed leaves no file. The path is copied first because it lives in the state,
// whose deletion closes the file before it is removed.
Mp4Writer::~Mp4Writer() {
  if (m_state && !m_state->closed) {
    const std::string temp = m_state->tempPath;
    delete m_state;
    std::remove(temp.c_str());
    return;
  }
  delete m_state;
}

const char* Mp4Writer::ContainerExtension(const Mp4AudioParams* audio) {
  if (audio && (audio->forcePcm || !avcodec_find_encoder(AV_CODEC_ID_AAC))) return ".mov";
  return ".mp4";
}

// One use per writer: after a failure past the argument checks the state stays, a second Open
// gives MP4_E_STATE, and Close or the destructor cleans up. Both streams and the metadata must be
// in place before the header, which waits for the first key frame.
int Mp4Writer::Open(const char* path, const Mp4VideoParams& video, const Mp4AudioParams* audio,
                    int64_t creationTimeUnixSeconds) {
  if (m_state) return MP4_E_STATE;
  if (!path || !*path || (video.codec != 1 && video.codec != 11) || video.width <= 0 || video.height <= 0 ||
      video.width > 16384 || video.height > 16384 || video.fps <= 0 || video.fps > 1000)
    return MP4_E_ARG;
  if (audio && (audio->sampleRate < 1000 || audio->sampleRate > 192000 || audio->channels < 1 || audio->channels > 2))
    return MP4_E_ARG;
  m_state = new (std::nothrow) State;
  if (!m_state) return MP4_E_MEMORY;
  State& s = *m_state;
  s.finalPath = path;
  s.tempPath = JobTempPath(s.finalPath);
  s.video = video;
  s.packet = av_packet_alloc();
  if (!s.packet) return s.Fail(MP4_E_MEMORY);

  const bool mov = std::string(ContainerExtension(audio)) == ".mov";
  if (avformat_alloc_output_context2(&s.format, nullptr, mov ? "mov" : "mp4", s.tempPath.c_str()) < 0 || !s.format)
    return s.Fail(MP4_E_CODEC);
  s.videoStream = avformat_new_stream(s.format, nullptr);
  if (!s.videoStream) return s.Fail(MP4_E_MEMORY);
  AVCodecParameters* par = s.videoStream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = video.codec >= 10 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  par->width = video.width;
  par->height = video.height;
  s.videoStream->time_base = kVideoTimeBase;
  s.videoStream->avg_frame_rate = AVRational{video.fps, 1};
  if (audio && s.OpenAudio(*audio) != MP4_OK) return s.status;

  if (creationTimeUnixSeconds > 0) {
    char text[96];
    const lumo::CivilTime utc = lumo::CivilFromUnix(creationTimeUnixSeconds);
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000000Z", utc.year, utc.month, utc.day, utc.hour,
                  utc.minute, utc.second);
    av_dict_set(&s.format->metadata, "creation_time", text, 0);
    // The local time it was, with its offset from UTC (ISO 8601's +08:00), as the date
    // (the "©day" tag).
    if (const std::optional<lumo::LocalTime> local = lumo::LocalFromUnix(creationTimeUnixSeconds)) {
      const lumo::CivilTime& t = local->civil;
      // The sign is printed apart, so the offset is split without it: -12600 s gives 210 minutes,
      // written -03:30.
      const int minutes = std::abs(local->utcOffsetSeconds) / 60;
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, local->utcOffsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
      av_dict_set(&s.format->metadata, "date", text, 0);
    }
  }
  if (avio_open(&s.format->pb, s.tempPath.c_str(), AVIO_FLAG_WRITE) < 0) {
    s.format->pb = nullptr;
    return s.Fail(MP4_E_OPEN);
  }
  return MP4_OK;
}

int Mp4Writer::WriteVideo(int64_t ptsMicroseconds, const uint8_t* annexB, int size, bool keyFrame) {
  if (!m_state || m_state->closed) return MP4_E_STATE;
  State& s = *m_state;
  if (s.status != MP4_OK) return s.status;
  if (!annexB || size <= 0) return MP4_E_ARG;
  if (!s.headerWritten) {
    // Nothing before the first key frame could be decoded; such pictures are dropped without an
    // error, and so is sound before the header.
    if (!keyFrame) return MP4_OK;
    if (s.WriteHeader(annexB, size) != MP4_OK) return s.status;
    s.originUs = ptsMicroseconds;
  }
  // Microseconds to 90 kHz ticks: 40000 becomes 3600.
  int64_t ticks = av_rescale(ptsMicroseconds - s.originUs, kVideoTimeBase.den, 1000000);
  // Two pictures of a group at one time: the later one is moved just past it.
  for (const State::Held& held : s.group)
    if (held.ticks == ticks) ++ticks;
  const int order = s.PictureOrder(annexB, size);
  // A key frame ends the group before it, and its time bounds the last duration there. The group
  // must be written before the key frame is added, as WriteGroup empties it.
  if (keyFrame && s.WriteGroup(ticks) != MP4_OK) return s.status;
  s.group.push_back({std::vector<uint8_t>(annexB, annexB + size), ticks, keyFrame, order});
  return MP4_OK;
}

int Mp4Writer::WriteAudio(int64_t ptsMicroseconds, const int16_t* samples, int sampleCount) {
  if (!m_state || m_state->closed) return MP4_E_STATE;
  State& s = *m_state;
  if (s.status != MP4_OK) return s.status;
  if (!s.audioStream) return MP4_E_STATE;
  // Argument errors are not kept in status, so the caller may go on with the next block.
  if (!samples || sampleCount < 0 || sampleCount % s.channels != 0) return MP4_E_ARG;
  if (!s.headerWritten || sampleCount == 0) return MP4_OK;

  int64_t frames = sampleCount / s.channels;
  const int16_t* from = samples;
  int64_t position = av_rescale(ptsMicroseconds - s.originUs, s.sampleRate, 1000000);
  // Where the next sample would fall if the sound were continuous. At 8000 Hz the tolerance is 320
  // samples; within it a block is simply appended and its own time ignored.
  const int64_t expected = s.fifoStartSample + static_cast<int64_t>(s.fifo.size()) / s.channels;
  const int64_t tolerance = s.sampleRate / 25;  // 40 ms of jitter is taken as continuous
  if (position < expected - tolerance) {
    // Overlaps what is already queued (or lies before the timeline): keep the new part only.
    const int64_t skip = std::min(frames, expected - position);
    // Example at 8000 Hz: a block of 480 due at 7600 when 8000 is expected loses its first 400
    // samples and keeps 80. One wholly in the past is skipped entirely.
    from += skip * s.channels;
    frames -= skip;
  } else if (position > expected + tolerance) {
    // The hole is filled with silence so that later sound stays in time: due at 8800 with 8000
    // expected, 800 zeros per channel go in. Draining after each chunk keeps the fifo below two
    // frames however long the gap.
    int64_t gap = position - expected;
    while (gap > 0) {
      const int64_t chunk = std::min<int64_t>(gap, s.frameSamples);
      s.fifo.insert(s.fifo.end(), static_cast<size_t>(chunk * s.channels), int16_t{0});
      gap -= chunk;
      if (s.DrainFifo() != MP4_OK) return s.status;
    }
  }
  s.fifo.insert(s.fifo.end(), from, from + frames * s.channels);
  return s.DrainFifo();
}

// Writes what is held, then renames; on any failure the temporary file is removed and nothing
// appears under the final name. A repeated call only returns the first one's result.
int Mp4Writer::Close(const char* finalPath) {
  if (!m_state) return MP4_E_STATE;
  State& s = *m_state;
  if (s.closed) return s.status;
  if (finalPath && *finalPath) s.finalPath = finalPath;
  s.closed = true;
  // Its result needs no check here, as failures are recorded in status.
  if (s.status == MP4_OK) s.FinishStreams();
  if (s.format && s.format->pb) {
    // Flushed first so that an error in the last buffered bytes is seen before the rename. This
    // also runs after a failure, to close the file.
    avio_flush(s.format->pb);
    if (s.format->pb->error < 0) s.Fail(MP4_E_IO);
    if (avio_closep(&s.format->pb) < 0) s.Fail(MP4_E_IO);
  }
  if (s.status == MP4_OK && std::rename(s.tempPath.c_str(), s.finalPath.c_str()) != 0) s.Fail(MP4_E_IO);
  if (s.status != MP4_OK) std::remove(s.tempPath.c_str());
  return s.status;
}

bool Mp4Writer::AudioIsAac() const { return m_state && m_state->encoder; }

// Counts pictures handed to the muxer; those of the group still held are not in it until the next
// key frame or Close.
int64_t Mp4Writer::VideoFrames() const { return m_state ? m_state->videoFrames : 0; }
