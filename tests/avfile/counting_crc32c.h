#pragma once

// The library built into a test program with this checksum in place of its own counts
// the bytes it checksums: the measure of its work on crafted files.

#include "crc32c.h"

namespace avfile {

// Bytes checksummed since the program started (one thread).
uint64_t ChecksummedBytes();

}  // namespace avfile
