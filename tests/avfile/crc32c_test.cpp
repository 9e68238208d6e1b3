// The library's checksum against the tests' bit-by-bit one, in every way this processor
// runs (tables, crc32, and the three carry-less ways), at every length where their parts
// hand over to each other (single stream, three streams, the fused steps and their runs
// of steps), from odd addresses and with running checksums.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avfile_fixtures.h"
#include "crc32c.h"

namespace {

using avfile::Crc32cWay;

std::vector<size_t> LengthsToCheck(size_t longest) {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 4200; ++length) lengths.push_back(length);
  // The crc32 way has blocks of 3 x 4096; runs of the fused steps end at 256 steps of
  // 136, 248 and 376 bytes; the longest record is 409600 bytes and its header.
  for (const size_t around : {size_t{12288}, size_t{256 * 136}, size_t{2 * 256 * 136}, size_t{256 * 248},
                              size_t{2 * 256 * 248 + 248}, size_t{256 * 376}, size_t{2 * 256 * 376 + 376},
                              size_t{409600 + 32}})
    for (size_t length = around - 3; length <= around + 3; ++length) lengths.push_back(length);
  lengths.push_back(longest);
  return lengths;
}

}  // namespace

TEST(AvFileChecksum, EveryWayLengthAndAlignmentGivesTheCastagnoliChecksum) {
  EXPECT_EQ(avfile::Crc32c(0, "123456789", 9), 0xE3069283u);
  std::vector<uint8_t> bytes(3 << 20);
  std::mt19937 random(11);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  const std::vector<size_t> lengths = LengthsToCheck(bytes.size() - 7);
  ASSERT_TRUE(avfile::Crc32cWayRuns(Crc32cWay::TABLES));
  for (const Crc32cWay way : {Crc32cWay::TABLES, Crc32cWay::CRC32, Crc32cWay::CARRYLESS, Crc32cWay::CARRYLESS_WIDE,
                                Crc32cWay::CARRYLESS_WIDEST}) {
    if (!avfile::Crc32cWayRuns(way)) continue;  // this processor lacks its instructions
    for (const size_t length : lengths) {
      const size_t offset = length % 7;
      const uint32_t running = static_cast<uint32_t>(length * 2654435761u);
      ASSERT_EQ(avfile::Crc32cBy(way, running, bytes.data() + offset, length),
                avtest::Crc32c(bytes.data() + offset, length, running))
          << "way " << static_cast<int>(way) << ", length " << length;
    }
  }
}

// Joining the raw checksums of parts gives the raw checksum of the whole, for parts on
// both sides of the shift tables' block and up to the limit, one move at a time and
// many at once.
TEST(AvFileChecksum, RawChecksumsOfPartsJoinToTheWhole) {
  std::vector<uint8_t> bytes(avfile::CRC32C_MOVE_LIMIT + 100);
  std::mt19937 random(12);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  const auto raw = [&](size_t from, size_t length) { return ~avtest::Crc32c(bytes.data() + from, length, ~0u); };
  const std::vector<size_t> cuts = {0, 1, 4, 5, 4095, 4096, 4097, 409632, avfile::CRC32C_MOVE_LIMIT - 1};
  for (const Crc32cWay way : {Crc32cWay::TABLES, Crc32cWay::CRC32, Crc32cWay::CARRYLESS, Crc32cWay::CARRYLESS_WIDE,
                              Crc32cWay::CARRYLESS_WIDEST}) {
    if (!avfile::Crc32cWayRuns(way)) continue;
    const size_t first = 23;
    std::vector<avfile::Crc32cMove> parts;  // the whole message cut at every length above
    size_t from = 0;
    for (const size_t second : cuts) {
      const avfile::Crc32cMove move{raw(0, first), static_cast<uint32_t>(second)};
      EXPECT_EQ(avfile::Crc32cMovedSumBy(way, &move, 1) ^ raw(first, second), raw(0, first + second))
          << "way " << static_cast<int>(way) << ", second part " << second;
      const size_t to = std::min(second + first, bytes.size() - 1);
      if (to > from) parts.push_back({raw(from, to - from), static_cast<uint32_t>(to)});
      from = std::max(from, to);
    }
    for (avfile::Crc32cMove& part : parts) part.bytes = static_cast<uint32_t>(from - part.bytes);
    EXPECT_EQ(avfile::Crc32cMovedSumBy(way, parts.data(), parts.size()), raw(0, from)) << "way " << static_cast<int>(way);
  }
}
