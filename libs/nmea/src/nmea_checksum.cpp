/*
 * Frames a sentence body for sending, with the two hex digits taken from its XOR checksum.
 */
#include "nmea_checksum.h"

uint8_t NmeaChecksum(std::string_view body) {
  uint8_t sum = 0;
  for (const char c : body) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(c));
  return sum;
}

std::string NmeaSentence(std::string_view body) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint8_t sum = NmeaChecksum(body);
  std::string sentence;
  sentence.reserve(body.size() + 4);
  sentence += '$';
  sentence += body;
  sentence += '*';
  // The high half comes first: a sum of 0x4A is written 4A.
  sentence += kHex[sum >> 4];
  sentence += kHex[sum & 0xF];
  return sentence;
}
