#pragma once

// The sentence checksum: the XOR of every byte between '$' and '*'.

#include <cstdint>
#include <string>
#include <string_view>

uint8_t NmeaChecksum(std::string_view body);
// "$" body "*" and the checksum as two upper-case hex digits.
std::string NmeaSentence(std::string_view body);
