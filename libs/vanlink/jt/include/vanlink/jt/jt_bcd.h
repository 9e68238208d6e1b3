#pragma once

// BCD digits, as JT/T 808 and JT/T 1078 carry phone numbers, SIM numbers and times:
// each byte two decimal digits, the high nibble first. The big-endian numbers around
// them go through the platform's byte reader and writer (platform/byte_reader.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace jt {

// digits (decimal) as width BCD bytes at out, padded with leading zeros; false (and
// zeros written) when they are no digits or do not fit.
bool BcdBytes(const std::string& digits, size_t width, uint8_t* out);
// The 2 x width digits of the width BCD bytes at at; false on a nibble above 9.
bool BcdDigits(const uint8_t* at, size_t width, std::string& digits);

// The same on a writer and a reader. ReadBcd is false when the bytes are cut short
// (the reader then fails) or are no BCD.
bool WriteBcd(lumo::BeWriter& writer, const std::string& digits, size_t width);
bool ReadBcd(lumo::BeReader& reader, size_t width, std::string& digits);

}  // namespace jt
