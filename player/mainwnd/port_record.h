#pragma once

// What the main window keeps per engine channel (0..127) while it plays local files.
// The channels of one file share its list row's item data (listItem), and every
// command of the play band reaches a file through them.

#include <QDateTime>
#include <atomic>
#include <cstdint>

#include "platform/sys.h"

struct PortRecord {
  bool paused = false;
  int32_t speedCode = 0;  // 0 normal; 1..5 fast (x2..x32); -1..-5 slow (1/2..1/32)
  int32_t totalSeconds = 0;
  int32_t positionSeconds = 0;
  // Written by the engine's callback on its own threads, read by the timer.
  std::atomic<bool> finished{false};
  int32_t listItem = -1;  // item data of the list row playing here; -1 = none
  int32_t fileChannel = 0;  // the channel of the file it plays
  QDateTime start;          // the recorder's clock at the file's start; invalid: not known
  uint64_t movedMs = 0;     // when the timer last saw its position change (the guards' clock)
};

constexpr int kPortRecordCount = 128;
