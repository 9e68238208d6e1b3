#pragma once

// The four-channel merge job's state: up to four channels of a recorded file become
// one 2 x 2 mosaic channel of a new file, on a thread of its own.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sys.h"

class CMergeJob {
 public:
  CMergeJob() = default;
  ~CMergeJob();
  CMergeJob(const CMergeJob&) = delete;
  CMergeJob& operator=(const CMergeJob&) = delete;

  // Stores the arguments and starts the thread. Returns 1.
  int Start(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint64_t start,
            uint64_t end);
  float Progress() const { return mergeProgress; }
  // Asks the thread to stop and waits for it without time limit.
  void Stop();

 private:
  DWORD Run();

  // Written by Start before the thread runs, read by the thread.
  std::string mergeDst;
  std::string mergeSrc;
  int mergeMask = 0;
  int mergeAudioChannel = 0;
  uint64_t mergeStart = 0;
  uint64_t mergeEnd = 0;
  // Shared between the thread and the host.
  std::atomic<int> mergeStop{0};
  std::atomic<float> mergeProgress{0};
  HANDLE mergeThread = nullptr;  // host side only
};
