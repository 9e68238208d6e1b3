#pragma once

// CRC-32C (Castagnoli), the checksum of every record of the container format. Uses
// the processor's crc32 instruction when it has one, else tables.

#include <cstddef>
#include <cstdint>

namespace avfile {

// Continues a checksum: Crc32c(Crc32c(0, a), b) == Crc32c(0, a followed by b).
uint32_t Crc32c(uint32_t crc, const void* data, size_t length);

}  // namespace avfile
