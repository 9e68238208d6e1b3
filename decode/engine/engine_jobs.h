#pragma once

// EngineJobs: the engine's operations that run as jobs over whole recordings (the
// export, the merge) and the writer of its snapshots. The engine object owns one and
// forwards those operations to it; the jobs room implements it and CreateDecode puts
// the two together, so that the engine includes nothing of the jobs.
//
// Threads: the engine's host threads call it, one at a time (as they call the engine);
// each job runs on threads of its own and is stopped and joined by its Stop call or
// by the destructor.

#include <cstdint>

#include "engine/snapshot_writer.h"
#include "platform/window.h"

class EngineJobs {
 public:
  virtual ~EngineJobs() = default;

  // StartExport: the span of sourcePath (seconds from its start; endSec 0 to its end)
  // exported into destFolder as aviFlag says, progress posted to notifyWindow. True
  // when the job runs; false when it could not start (ExportRefusal says why).
  virtual bool StartExport(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
                           UINT notifyMessage, int startSec, int endSec, int aviFlag) = 0;
  // Stops a running export and waits for it: 1 when one was running, else 0.
  // keepPartial: the output being written is completed under its partial name.
  virtual int StopExport(bool keepPartial) = 0;
  // Why the last StartExport returned false: its JOB_* code, or (fourcc) the FOURCC
  // of the stream it could not export.
  virtual int ExportRefusal(bool fourcc) const = 0;

  // StartMerge, GetMergeProgress, StopMerge as the engine's interface says.
  virtual int StartMerge(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint64_t start,
                         uint64_t end) = 0;
  virtual float MergeProgress() const = 0;
  virtual void StopMerge() = 0;

  // Where the play workers' snapshots are written.
  virtual const SnapshotWriter& Snapshots() const = 0;
};
