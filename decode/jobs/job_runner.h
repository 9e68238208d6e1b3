#pragma once

// JobRunner: the engine's jobs (EngineJobs): one export at a time (ExportJob), one
// merge at a time (CMergeJob), and the snapshots' JPEG files. Host threads only, as
// EngineJobs says; each job runs on threads of its own.

#include "engine/engine_jobs.h"
#include "jobs/export_job.h"
#include "jobs/jpeg_snapshot_writer.h"
#include "jobs/merge_job.h"

class JobRunner : public EngineJobs {
 public:
  JobRunner() = default;
  ~JobRunner() override;
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  bool StartExport(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
                   UINT notifyMessage, int startSec, int endSec, int aviFlag) override;
  int StopExport(bool keepPartial) override;
  int ExportRefusal(bool fourcc) const override;
  int StartMerge(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint64_t start,
                 uint64_t end) override;
  float MergeProgress() const override;
  void StopMerge() override;
  const SnapshotWriter& Snapshots() const override { return m_snapshots; }

  // The export's controller, for callers that want its span or output names.
  const ExportJob& Export() const { return m_export; }

 private:
  ExportJob m_export;
  CMergeJob m_merge;
  JpegSnapshotWriter m_snapshots;
};
