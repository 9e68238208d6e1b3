/*
 * Passes the frames to libasf's writer, which writes under a temporary name that becomes the real
 * one only after a clean end. Call Open, then Write for each frame, then Finish. The first failure
 * stays in m_status: later writes return it unchanged, and Finish then deletes the temporary file.
 */
#include "export/asf_export_sink.h"

#include <cstdio>

#include "export/file_io.h"
#include "platform/job_files.h"

// A writer still held here means Finish did not run, so the unfinished temporary goes and m_path
// is left as it was.
CAsfExportSink::~CAsfExportSink() {
  if (m_writer) {
    ASF_DestroyWriter(m_writer);
    RemoveFile(m_tempPath);
  }
}

// Keeps the first code, so a later error cannot hide the cause. A code that is not negative, such
// as 1, is stored as ASF_ERR_IO.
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
  if (info.hasAudio && (result = ASF_SetAudioStreamParams(m_writer, &m_audioStream, &info.audioParams)) != 0)
    return Fail(result);
  if (info.hasBinary && (result = ASF_SetBinaryStreamParams(m_writer, &m_binaryStream, nullptr, 0)) != 0)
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
  const int result = ASF_WriteFrame(m_writer, stream, timeMs, frame.data, frame.length,
                                    frame.kind == ExportFrameKind::VideoKey ? 1 : 0);
  return result < 0 ? Fail(result) : 0;
}

int CAsfExportSink::Finish() {
  if (!m_writer) return m_status != 0 ? m_status : Fail(ASF_ERR_STATE);
  if (m_status == 0) {
    const int result = ASF_EndWriting(m_writer);
    if (result < 0) Fail(result);
  }
  // The writer is destroyed even after a failure, and its own result counts, since the rename
  // below needs a status of 0.
  const int destroyed = ASF_DestroyWriter(m_writer);
  m_writer = nullptr;
  if (destroyed < 0) Fail(destroyed);
  if (m_status == 0 && std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) Fail(ASF_ERR_IO);
  if (m_status != 0) RemoveFile(m_tempPath);
  return m_status;
}
