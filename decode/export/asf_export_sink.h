#pragma once

// CAsfExportSink: an ASF output through libasf's writer, with the source's video and
// audio stream parameters unchanged (the voice frames are copied as they are) and its
// position data when it has any.

#include "export/export_sink.h"

class CAsfExportSink : public CExportSink {
 public:
  CAsfExportSink() = default;
  ~CAsfExportSink() override;
  CAsfExportSink(const CAsfExportSink&) = delete;
  CAsfExportSink& operator=(const CAsfExportSink&) = delete;

  int Open(const std::string& path, const ExportSourceInfo& info) override;
  int Write(const ExportFrame& frame, int64_t timeMs) override;
  int Finish() override;

 private:
  int Fail(int code);

  ASF_WRITER m_writer = nullptr;
  std::string m_path;
  std::string m_tempPath;
  int m_status = 0;
  int m_videoStream = 0;   // the writer's stream handles
  int m_audioStream = -1;  // -1: not declared
  int m_binaryStream = -1;
};
