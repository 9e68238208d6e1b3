/*
 * Creates, starts and stops one export job and keeps the reason when a start is refused. SetSpan
 * has to come before Start, which copies the span into the new job; a later SetSpan does not reach
 * that job.
 */
#include "jobs/export_job.h"

#include <cstring>
#include <limits>

#include "jobs/avi_file_asf.h"
#include "lumo/lumo_decode.h"

ExportKind ExportKindForFlag(int aviFlag) {
  if (aviFlag == 0) return ExportKind::Asf;
  if (aviFlag == 2) return ExportKind::Mp4;
  if (aviFlag == 3) return ExportKind::AsfVoice;
  return ExportKind::Avi;
}

ExportJob::ExportJob() = default;

ExportJob::~ExportJob() { Stop(); }

void ExportJob::SetSpan(int startSec, int endSec) {
  m_startMs = static_cast<int64_t>(startSec) * 1000;
  // "To the end" is the recording's end at any length: the job clamps to its duration.
  m_endMs = endSec != 0 ? static_cast<int64_t>(endSec) * 1000 : kToTheEndMs;
}

int ExportJob::Refuse(int code) {
  m_refusal = {code, 0};
  return 0;
}

int ExportJob::Start(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
                UINT notifyMessage, ExportKind kind) {
  m_refusal = {};
  if (m_job) {
    // A second Start leaves the running job alone; a finished one is deleted to make room.
    if (m_job->m_running) return Refuse(JOB_FAILED);
    m_job.reset();
  }
  if (!sourcePath || std::strlen(sourcePath) <= 4) return Refuse(JOB_NOT_A_RECORDING);
  m_job = std::make_unique<CAviFileAsf>();
  m_job->m_startMs = m_startMs;
  m_job->m_endMs = m_endMs;
  m_job->m_kind = kind;
  m_job->m_aviOutput = kind == ExportKind::Avi ? 1 : 0;
  // The job's Start is reached only when Init succeeded; the reason for either failure is then
  // copied from the job.
  const int started = m_job->Init(sourcePath, outputCount) && m_job->Start(destFolder, notifyWindow, notifyMessage);
  if (!started) m_refusal = m_job->m_refusal;
  return started;
}

int ExportJob::Stop(bool keepPartial) {
  if (!m_job || !m_job->m_running) {
    // A job that ended by itself is still joined here, though the result stays 0.
    if (m_job) m_job->Join();
    return 0;
  }
  m_job->RequestStop(keepPartial);
  m_job->Join();
  return 1;
}

const CAviFile* ExportJob::Job() const { return m_job.get(); }
