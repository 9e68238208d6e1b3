#pragma once

// State that all channels of the library share, because all channels of one recorded
// file play off one clock. Each word is atomic: the file reader, the network threads,
// the workers and the host read and write them without a common lock.

#include <atomic>
#include <cstdint>

struct PlayShared {
  std::atomic<uint64_t> firstPts{0};  // first pts handed to any channel since the latest channel was created
  std::atomic<int> hold{0};           // SetHold: decoded pictures are discarded while set
  std::atomic<int> backward{0};       // some channel plays backward
};

PlayShared& ThePlayShared();
