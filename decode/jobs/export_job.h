#pragma once

// ExportJob: the engine's export controller. It owns at most one export job at a time and
// the span the next job cuts out of its source. Called from the engine's host thread
// only (StartExport, StopExport, the engine's destruction); the job runs on its own
// thread and is deleted only after that thread has ended.

#include <cstdint>
#include <memory>

#include "jobs/avi_file.h"
#include "platform/window.h"

class CAviFileAsf;

// The output kind of StartExport's aviFlag: 0 ASF (sound as PCM), 2 MP4, 3 ASF with the
// recorder's voice frames, any other value AVI.
ExportKind ExportKindForFlag(int aviFlag);

class ExportJob {
 public:
  ExportJob();
  virtual ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // The span in seconds from the start of the source; an end of 0 means "to the end".
  // 64-bit, so that no second count overflows.
  void SetSpan(int startSec, int endSec);
  // Starts a job over sourcePath: 1 when it runs, 0 when it could not start (no job
  // thread was made then; Refusal says why).
  int Start(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
            UINT notifyMessage, ExportKind kind);
  // Stops a running job and waits for it: 1 when one was running, else 0. keepPartial:
  // the output being written is completed under its partial name.
  int Stop(bool keepPartial = false);

  // Why the last Start returned 0 (code 0 after a Start that ran).
  const ExportRefusal& Refusal() const { return m_refusal; }

  // The current or last job (null before the first start); for callers that want its
  // output names.
  const CAviFile* Job() const;

  static constexpr int64_t kToTheEndMs = INT64_MAX;
  // The span SetSpan set, in milliseconds from the start of the source.
  int64_t SpanStartMs() const { return m_startMs; }
  int64_t SpanEndMs() const { return m_endMs; }

 private:
  int Refuse(int code);

  int64_t m_startMs = 0;
  int64_t m_endMs = kToTheEndMs;
  std::unique_ptr<CAviFileAsf> m_job;
  ExportRefusal m_refusal;
};
