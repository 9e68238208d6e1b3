#pragma once

// CAsfExportSource: an ASF recording read through libasf for the export. Its stream
// parameters are the file's own; its start time is the recording's as the ASF source
// of the player derives it (the recorders' folder and file names, else the file).

#include "jobs/export_source.h"

class CAsfExportSource : public CExportSource {
 public:
  CAsfExportSource() = default;
  ~CAsfExportSource() override;
  CAsfExportSource(const CAsfExportSource&) = delete;
  CAsfExportSource& operator=(const CAsfExportSource&) = delete;

  int Open(const std::string& path) override;
  const ExportSourceInfo& Info() const override { return m_info; }
  int Seek(int64_t timeMs) override;
  int Read(ExportFrame* frame) override;

  const ASF_FILEINFO& FileInfo() const { return m_fileInfo; }

 private:
  void Close();

  ASF_READER m_reader = nullptr;
  ASF_FILEINFO m_fileInfo{};
  ASF_FRAME m_frame{};  // the frame last returned, released by the next call
  ExportSourceInfo m_info;
};
