#include "jobs/asf_export_source.h"

#include "platform/date_time.h"
#include "jobs/asf_recording_reader.h"
#include "jobs/voice_transcoder.h"
#include "lumo/lumo_decode.h"
#include "platform/date_time.h"

CAsfExportSource::~CAsfExportSource() { Close(); }

void CAsfExportSource::Close() {
  ASF_FreeFrame(&m_frame);
  if (m_reader) ASF_DestroyReader(m_reader);
  m_reader = nullptr;
}

int CAsfExportSource::Open(const std::string& path) {
  Close();
  // The ASF source gives the recording's start as the player shows it.
  AsfRecordingReader probe;
  int kind = 0;
  if (!probe.Open(path.c_str(), &kind, nullptr)) return Refuse(JOB_SOURCE_DAMAGED);
  if (ASF_CreateReader(&m_reader, path.c_str()) != ASF_OK) {
    m_reader = nullptr;
    return Refuse(JOB_SOURCE_DAMAGED);
  }
  if (ASF_ReadFileInfo(m_reader, &m_fileInfo) != ASF_OK) {
    Close();
    return Refuse(JOB_SOURCE_DAMAGED);
  }
  const ASF_FILEINFO& f = m_fileInfo;
  if (!f.videoParams.hasVideoParams) {
    Close();
    return Refuse(JOB_NO_VIDEO);
  }
  // Only H.264 and H.265 pictures are copied: another codec would come out mislabelled.
  if (!IsH26xFourcc(f.videoParams.videoCodec)) {
    Close();
    return Refuse(JOB_VIDEO_CODEC, f.videoParams.videoCodec);
  }
  m_info.durationMs = (static_cast<int64_t>(f.durationHours) * 3600 + f.durationMinutes * 60 + f.durationSeconds) * 1000;
  m_info.codec = CodecForFourcc(f.videoParams.videoCodec);
  // Sound of a format the export cannot decode is left out; the pictures still export.
  m_info.hasAudio = f.audioStream != 0 && CVoiceTranscoder::Decodes(f.audioParams.formatTag);
  m_info.hasBinary = f.binaryStream != 0;
  m_info.videoParams = f.videoParams;
  m_info.audioParams = f.audioParams;
  // The recorders' fields are their local time: converted with this computer's zone
  // (the file does not name the unit's), as for container files.
  m_info.startUnixSeconds = lumo::UnixFromLocal({probe.m_startYear, probe.m_startMonth, probe.m_startDay, probe.m_startHour,
                                                 probe.m_startMinute, probe.m_startSecond})
                               .value_or(0);
  return 1;
}

int CAsfExportSource::Seek(int64_t timeMs) {
  ASF_FreeFrame(&m_frame);
  return m_reader && ASF_SeekFrame(m_reader, 0, timeMs < 0 ? 0 : timeMs, 0) == ASF_OK ? 1 : 0;
}

int CAsfExportSource::Read(ExportFrame* frame) {
  if (!m_reader) return 0;
  for (;;) {
    ASF_FreeFrame(&m_frame);
    m_frame = ASF_FRAME{};
    const int result = ASF_ReadFrame(m_reader, &m_frame);
    if (result == ASF_ERR_END) return 0;
    if (result != ASF_OK) return -1;
    if (m_frame.stream == m_fileInfo.videoStream) {
      frame->kind = m_frame.kind == ASF_KIND_KEY_FRAME ? ExportFrameKind::VideoKey : ExportFrameKind::Video;
    } else if (m_info.hasAudio && m_frame.stream == m_fileInfo.audioStream) {
      frame->kind = ExportFrameKind::Audio;
    } else if (m_info.hasBinary && m_frame.stream == m_fileInfo.binaryStream) {
      frame->kind = ExportFrameKind::Binary;
    } else {
      continue;  // a stream the export does not carry
    }
    frame->timeMs = m_frame.timeMs;
    frame->data = m_frame.data;
    frame->length = m_frame.length;
    return 1;
  }
}
