#pragma once

// CExportSink: where the span cut of an export goes, one frame at a time: an ASF file
// (CAsfExportSink) or an MP4 file (CMp4ExportSink). Every output is written under a
// temporary name (JobTempPath(path)) and appears under its own name only when Finish
// succeeded; a sink destroyed unfinished deletes what it wrote. Results: 0 or negative
// (the library's code). Used by one thread at a time (the export job's).

#include <cstdint>
#include <string>

#include "jobs/export_source.h"

class CExportSink {
 public:
  virtual ~CExportSink() = default;
  // Creates the output for a source of that description.
  virtual int Open(const std::string& path, const ExportSourceInfo& info) = 0;
  // One frame at timeMs of the output's timeline.
  virtual int Write(const ExportFrame& frame, int64_t timeMs) = 0;
  // Completes the output and puts it under path: Open's, or another name in its folder
  // (a stopped export's partial name).
  virtual int Finish(const std::string& path) = 0;
};
