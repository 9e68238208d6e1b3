#pragma once

// CMp4ExportSink: an MP4 output (Mp4Writer): the pictures copied, the voice frames
// decoded to PCM and encoded as AAC (or kept as PCM in MOV), the recording's start in
// the creation time.

#include <memory>
#include <vector>

#include "jobs/export_sink.h"
#include "jobs/mp4_writer.h"
#include "jobs/voice_transcoder.h"

class CMp4ExportSink : public CExportSink {
 public:
  int Open(const std::string& path, const ExportSourceInfo& info) override;
  int Write(const ExportFrame& frame, int64_t timeMs) override;
  int Finish(const std::string& path) override;

 private:
  Mp4Writer m_writer;
  std::unique_ptr<CVoiceTranscoder> m_voice;  // null without sound
  std::vector<int16_t> m_pcm;
};
