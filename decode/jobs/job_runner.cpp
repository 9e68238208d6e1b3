/*
 * Forwards the engine's calls to the export and merge controllers and converts their arguments and
 * results, holding no job logic of its own.
 */
#include "jobs/job_runner.h"

JobRunner::~JobRunner() {
  // Both jobs are stopped while the members still exist.
  m_merge.Stop();
  m_export.Stop();
}

bool JobRunner::StartExport(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
                            UINT notifyMessage, int startSec, int endSec, int aviFlag) {
  // The span goes in first because Start copies it into the job.
  m_export.SetSpan(startSec, endSec);
  return m_export.Start(sourcePath, outputCount, destFolder, notifyWindow, notifyMessage,
                        ExportKindForFlag(aviFlag)) != 0;
}

int JobRunner::StopExport(bool keepPartial) { return m_export.Stop(keepPartial); }

int JobRunner::ExportRefusal(bool fourcc) const {
  // The FOURCC is passed as an int with its 32 bits unchanged.
  return fourcc ? static_cast<int>(m_export.Refusal().fourcc) : m_export.Refusal().code;
}

int JobRunner::StartMerge(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint64_t start,
                          uint64_t end) {
  return m_merge.Start(destPath, sourcePath, mask, audioChannel, start, end);
}

float JobRunner::MergeProgress() const { return m_merge.Progress(); }

void JobRunner::StopMerge() { m_merge.Stop(); }
