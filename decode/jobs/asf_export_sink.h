#pragma once

// CAsfExportSink: an ASF output through libasf's writer, with the source's video stream
// parameters unchanged, its sound as 16-bit PCM that every player decodes (or, when
// asked, the recorder's voice frames copied as they are, which only Lumo plays) and its
// position data when it has any.

#include <memory>
#include <vector>

#include "jobs/export_sink.h"
#include "jobs/voice_transcoder.h"

class CAsfExportSink : public CExportSink {
 public:
  // keepVoice: the recorder's own voice framing instead of PCM.
  explicit CAsfExportSink(bool keepVoice = false) : m_keepVoice(keepVoice) {}
  ~CAsfExportSink() override;
  CAsfExportSink(const CAsfExportSink&) = delete;
  CAsfExportSink& operator=(const CAsfExportSink&) = delete;

  int Open(const std::string& path, const ExportSourceInfo& info) override;
  int Write(const ExportFrame& frame, int64_t timeMs) override;
  int Finish(const std::string& path) override;

 private:
  int Fail(int code);

  ASF_WRITER m_writer = nullptr;
  std::string m_path;
  std::string m_tempPath;
  int m_status = 0;
  int m_videoStream = 0;   // the writer's stream handles
  int m_audioStream = -1;  // -1: not declared
  int m_binaryStream = -1;
  const bool m_keepVoice;
  std::unique_ptr<CVoiceTranscoder> m_voice;  // the sound to PCM; null when copied
  std::vector<int16_t> m_pcm;
};
