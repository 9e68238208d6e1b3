// The library's checksum against the tests' bit-by-bit one, at every length where its
// paths hand over to each other (single stream, three streams, the fused carry-less
// path and its runs of steps), from odd addresses and with running checksums.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avfile_fixtures.h"
#include "crc32c.h"

TEST(AvFileChecksum, EveryLengthAndAlignmentGivesTheCastagnoliChecksum) {
  EXPECT_EQ(avfile::Crc32c(0, "123456789", 9), 0xE3069283u);
  std::vector<uint8_t> bytes(3 << 20);
  std::mt19937 random(11);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 4200; ++length) lengths.push_back(length);
  // Runs of the fused path end at 2048 steps of 136 bytes; the three-stream path has blocks of 3 x 4096.
  for (const size_t around : {size_t{12288}, size_t{136 * 2048}, size_t{2 * 136 * 2048}, size_t{409600 + 32}})
    for (size_t length = around - 3; length <= around + 3; ++length) lengths.push_back(length);
  lengths.push_back(bytes.size() - 7);
  for (const size_t length : lengths) {
    const size_t offset = length % 7;
    const uint32_t running = static_cast<uint32_t>(length * 2654435761u);
    ASSERT_EQ(avfile::Crc32c(running, bytes.data() + offset, length),
              avtest::Crc32c(bytes.data() + offset, length, running))
        << "length " << length;
  }
}
