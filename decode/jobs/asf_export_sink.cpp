/*
 * Writes export frames into a temporary ASF file and gives it its final name only when the whole
 * export has succeeded. Open declares the streams, Write sends each frame to its stream, and
 * Finish closes the writer and renames the file. The three share m_status: once a call has failed,
 * Write does nothing more and Finish removes the temporary file.
 */
#include "jobs/asf_export_sink.h"

#include <cstdio>

#include "jobs/file_io.h"
#include "platform/job_files.h"

// A writer still held here means Finish did not run, since Finish sets it to null; the partial
// temporary file goes with it.
CAsfExportSink::~CAsfExportSink() {
  if (m_writer) {
    ASF_DestroyWriter(m_writer);
    RemoveFile(m_tempPath);
  }
}

// Keeps the first failure, so later ones cannot hide the cause. A code that is not negative, such
// as 1 from a setter checked with != 0, is stored as ASF_ERR_IO.
int CAsfExportSink::Fail(int code) {
  if (m_status == 0) m_status = code < 0 ? code : ASF_ERR_IO;
  return m_status;
}

int CAsfExportSink::Open(const std::string& path, const ExportSourceInfo& info) {
  m_path = path;
  m_tempPath = JobTempPath(path);
  int result = ASF_CreateWriter(&m_writer, m_tempPath.c_str());
  if (result < 0) {
    m_writer = nullptr;
    return Fail(result);
  }
  if ((result = ASF_SetVideoStreamParams(m_writer, &m_videoStream, &info.videoParams)) != 0) return Fail(result);
  ASF_AUDIO_PARAMS audio = info.audioParams;
  if (info.hasAudio && !(m_keepVoice && audio.formatTag == 0)) {
    // 16-bit PCM: the voice frames decode to 8000 Hz mono, standard sound keeps its own.
    const bool voice = audio.formatTag == 0;
    // Built before the lines below overwrite the format tag and codec it needs. Standard sound at
    // 44100 Hz in stereo then gives 4 frame bytes and 176400 bytes per second.
    m_voice = std::make_unique<CVoiceTranscoder>(audio.voiceCodec, audio.formatTag);
    audio.formatTag = ASF_WAVE_PCM;
    audio.voiceCodec = 0;
    audio.channels = voice || audio.channels <= 0 ? 1 : audio.channels;
    audio.sampleRate = voice || audio.sampleRate <= 0 ? 8000 : audio.sampleRate;
    audio.bitsPerSample = 16;
    audio.frameBytes = 2 * audio.channels;
    audio.bytesPerSecond = audio.sampleRate * audio.frameBytes;
  }
  if (info.hasAudio && (result = ASF_SetAudioStreamParams(m_writer, &m_audioStream, &audio)) != 0)
    return Fail(result);
  if (info.hasBinary && (result = ASF_SetBinaryStreamParams(m_writer, &m_binaryStream, nullptr, 0)) != 0)
    return Fail(result);
  // The creation date is UTC: the recording's local start as converted for every output.
  if (info.startUnixSeconds > 0 && (result = ASF_SetCreationTime(m_writer, info.startUnixSeconds)) != 0)
    return Fail(result);
  if ((result = ASF_BeginWriting(m_writer)) < 0) return Fail(result);
  return 0;
}

int CAsfExportSink::Write(const ExportFrame& frame, int64_t timeMs) {
  if (m_status != 0) return m_status;
  if (!m_writer) return Fail(ASF_ERR_STATE);
  int stream = m_videoStream;
  if (frame.kind == ExportFrameKind::Audio) stream = m_audioStream;
  if (frame.kind == ExportFrameKind::Binary) stream = m_binaryStream;
  if (stream < 0) return 0;  // a stream this output does not carry
  const uint8_t* data = frame.data;
  int length = frame.length;
  if (frame.kind == ExportFrameKind::Audio && m_voice) {
    // Emptied first, so that a frame which decodes to nothing is seen as empty and skipped.
    m_pcm.clear();
    m_voice->Transcode(frame.data, frame.length, m_pcm);
    if (m_pcm.empty()) return 0;
    data = reinterpret_cast<const uint8_t*>(m_pcm.data());
    length = static_cast<int>(m_pcm.size() * 2);
  }
  const int result = ASF_WriteFrame(m_writer, stream, timeMs, data, length, frame.kind == ExportFrameKind::VideoKey ? 1 : 0);
  return result < 0 ? Fail(result) : 0;
}

int CAsfExportSink::Finish(const std::string& path) {
  m_path = path;
  if (!m_writer) return m_status != 0 ? m_status : Fail(ASF_ERR_STATE);
  if (m_status == 0) {
    // Ended only when no earlier call failed, but the writer is destroyed either way, and before
    // the rename.
    const int result = ASF_EndWriting(m_writer);
    if (result < 0) Fail(result);
  }
  const int destroyed = ASF_DestroyWriter(m_writer);
  m_writer = nullptr;
  if (destroyed < 0) Fail(destroyed);
  if (m_status == 0 && std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) Fail(ASF_ERR_IO);
  if (m_status != 0) RemoveFile(m_tempPath);
  return m_status;
}
