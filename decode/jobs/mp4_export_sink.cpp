/*
 * Adapts the export job's frames to Mp4Writer: Open turns the source's description into stream
 * parameters, Write passes pictures on as they are and sound as decoded PCM, and Finish gives the
 * file its name. Times arrive in milliseconds and go on in microseconds, and the writer's codes
 * are returned unchanged.
 */
#include "jobs/mp4_export_sink.h"

namespace {

constexpr int kVoiceSampleRate = 8000;

}  // namespace

int CMp4ExportSink::Open(const std::string& path, const ExportSourceInfo& info) {
  Mp4VideoParams video;
  video.codec = info.codec;
  video.width = info.videoParams.videoWidth;
  video.height = info.videoParams.videoHeight;
  // The writer refuses a rate of 0, so a source that states none is taken as 25.
  video.fps = info.videoParams.frameRate > 0 ? info.videoParams.frameRate : 25;
  Mp4AudioParams audio;
  const int voiceCodec = info.audioParams.voiceCodec;  // packed fields: copied, not referenced
  const int formatTag = info.audioParams.formatTag;
  // Voice frames decode to 8000 Hz mono; standard sound keeps its rate and channels.
  audio.sampleRate = formatTag != 0 && info.audioParams.sampleRate > 0 ? info.audioParams.sampleRate : kVoiceSampleRate;
  audio.channels = formatTag != 0 && info.audioParams.channels > 0 ? info.audioParams.channels : 1;
  if (info.hasAudio) m_voice = std::make_unique<CVoiceTranscoder>(voiceCodec, formatTag);
  return m_writer.Open(path.c_str(), video, info.hasAudio ? &audio : nullptr, info.startUnixSeconds);
}

int CMp4ExportSink::Write(const ExportFrame& frame, int64_t timeMs) {
  switch (frame.kind) {
    case ExportFrameKind::VideoKey:
    case ExportFrameKind::Video:
      return m_writer.WriteVideo(timeMs * 1000, frame.data, frame.length, frame.kind == ExportFrameKind::VideoKey);
    case ExportFrameKind::Audio:
      // Sound frames of a source announced without audio are dropped and count as written.
      if (!m_voice) return 0;
      m_pcm.clear();
      m_voice->Transcode(frame.data, frame.length, m_pcm);
      return m_writer.WriteAudio(timeMs * 1000, m_pcm.data(), static_cast<int>(m_pcm.size()));
    case ExportFrameKind::Binary:
      return 0;  // MP4 carries no position data
  }
  return 0;
}

// An empty path keeps the name given to Open.
int CMp4ExportSink::Finish(const std::string& path) { return m_writer.Close(path.c_str()); }
