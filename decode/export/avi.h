#pragma once

// CAvi: the engine's export controller. It owns at most one export job at a time and
// the span the next job cuts out of its source.

#include "platform/window.h"

class CAvi {
 public:
  CAvi() = default;
  virtual ~CAvi();
  CAvi(const CAvi&) = delete;
  CAvi& operator=(const CAvi&) = delete;

  // Starts a job over sourcePath: 1 when it runs, 0 when it could not start.
  int Start(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
            UINT notifyMessage, int asf);
  // Stops a running job and waits for it: 1 when one was running, else 0.
  int Stop();

  int exportStartMs = 0;
  int exportEndMs = 9999;
};
