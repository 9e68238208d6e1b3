#include "engine/merge_job.h"

CMergeJob::~CMergeJob() { Stop(); }

int CMergeJob::Start(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint64_t start,
                     uint64_t end) {
  Stop();
  mergeDst = destPath ? destPath : "";
  mergeSrc = sourcePath ? sourcePath : "";
  mergeMask = mask;
  mergeAudioChannel = audioChannel;
  mergeStart = start;
  mergeEnd = end;
  mergeStop = 0;
  mergeProgress = 0;
  mergeThread = CreateThreadFunction([this] { return Run(); });
  return 1;
}

void CMergeJob::Stop() {
  if (!mergeThread) return;
  mergeStop = 1;
  WaitForSingleObject(mergeThread, INFINITE);
  CloseHandle(mergeThread);
  mergeThread = nullptr;
}

DWORD CMergeJob::Run() {
  // The mosaic itself arrives with the merge work; until then the source is reported
  // as not opened, the job's own failure value.
  mergeProgress = -1;
  return 0;
}
