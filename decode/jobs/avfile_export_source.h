#pragma once

// CAvFileExportSource: one channel of a recorders' container file read through
// libavfile for the export. The container does not state picture size, frame rate or
// voice codec: Open derives them from the channel's first frames.

#include "jobs/export_source.h"

class CAvFileExportSource : public CExportSource {
 public:
  explicit CAvFileExportSource(int channel) : m_channel(channel) {}
  ~CAvFileExportSource() override;
  CAvFileExportSource(const CAvFileExportSource&) = delete;
  CAvFileExportSource& operator=(const CAvFileExportSource&) = delete;

  int Open(const std::string& path) override;
  const ExportSourceInfo& Info() const override { return m_info; }
  int Seek(int64_t timeMs) override;
  int Read(ExportFrame* frame) override;

 private:
  int OpenHandle();
  void Close();
  bool Probe();

  const int m_channel;
  std::string m_path;
  int m_handle = 0;
  ExportSourceInfo m_info;
};
