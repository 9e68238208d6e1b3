// Checking the payloads of a run of records at once gives what checking each gives:
// an intact run holds, whatever follows it, and a change to any payload byte of any
// record, or to several, makes it fail.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avfile/avfile.h"
#include "format.h"
#include "record_run.h"

namespace {

using namespace avfile;

struct RecordBytes {
  std::vector<uint8_t> bytes;  // the records, then what follows them
  std::vector<size_t> starts;  // where each record begins
  // Headers and payloads together, without the trailing bytes, so `bytes.size() - recordBytes` is
  // the length of what follows the run.
  size_t recordBytes = 0;
};

// The generator's seed is fixed, so equal arguments give equal bytes on every call and a failure
// can be repeated.
RecordBytes RecordsThenMore(const std::vector<uint32_t>& lengths, size_t more) {
  std::mt19937 random(5);
  RecordBytes run;
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::vector<uint8_t> payload(lengths[i]);
    for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random());
    RecordHeader header;
    header.type = i % 3 == 2 ? AVFILE_FRAME_AUDIO : AVFILE_FRAME_VIDEO;
    header.channel = static_cast<uint8_t>(i % 8);
    header.length = lengths[i];
    header.sequence = static_cast<uint32_t>(i);
    header.pts = 1000000 + 40000 * i;
    uint8_t encoded[RECORD_HEADER_SIZE];
    EncodeRecord(header, payload.data(), encoded);
    run.starts.push_back(run.bytes.size());
    run.bytes.insert(run.bytes.end(), encoded, encoded + RECORD_HEADER_SIZE);
    run.bytes.insert(run.bytes.end(), payload.begin(), payload.end());
  }
  // Taken before the trailing bytes are appended; later it would count them as part of the run.
  run.recordBytes = run.bytes.size();
  for (size_t i = 0; i < more; ++i) run.bytes.push_back(static_cast<uint8_t>(random()));
  return run;
}

// Decodes and adds each header, then settles all payloads with two checksums: one over the whole
// buffer and one over the bytes after the run. A header that does not decode or is not accepted
// also gives false.
bool Holds(const RecordBytes& run) {
  CRecordRun checked;
  for (const size_t start : run.starts) {
    RecordHeader header;
    if (!DecodeRecordHeader(run.bytes.data() + start, header) || !checked.Add(header)) return false;
  }
  EXPECT_EQ(checked.Bytes(), run.recordBytes);
  for (const size_t start : run.starts) {
    EXPECT_TRUE(checked.Begins(start));
    EXPECT_FALSE(checked.Begins(start + 1)) << "a header inside a record is none of the run's";
  }
  const size_t after = run.bytes.size() - run.recordBytes;
  // With nothing after the run, the second checksum covers zero bytes and is 0.
  return checked.Holds(Crc32c(0, run.bytes.data(), run.bytes.size()),
                       Crc32c(0, run.bytes.data() + run.recordBytes, after), after);
}

}  // namespace

TEST(AvFileRecordRun, AnIntactRunHoldsAndAnyDamagedPayloadFailsIt) {
  const std::vector<uint32_t> lengths = {0, 1, 324, 3500, 40000, 23, 409600, 324, 5249};
  for (const size_t more : {size_t{0}, size_t{7}, size_t{4096}, size_t{40000}}) {
    SCOPED_TRACE("followed by " + std::to_string(more) + " bytes");
    const RecordBytes intact = RecordsThenMore(lengths, more);
    EXPECT_TRUE(Holds(intact));
    for (size_t record = 0; record < lengths.size(); ++record) {
      // An empty record has no payload byte to flip, and `payload + 0 - 1` would land in its
      // header.
      if (!lengths[record]) continue;
      const size_t payload = intact.starts[record] + RECORD_HEADER_SIZE;
      // First, middle and last byte; for the record of length 1 all three are the same byte.
      for (const size_t at : {payload, payload + lengths[record] / 2, payload + lengths[record] - 1}) {
        RecordBytes damaged = intact;
        damaged.bytes[at] ^= 0x10;
        EXPECT_FALSE(Holds(damaged)) << "record " << record << ", byte " << at - payload;
      }
    }
    // Two records damaged alike: their errors do not cancel.
    RecordBytes twice = intact;
    // The same bit at the same payload offset, but at different distances from the end of the run.
    // Merely XORing the records' checksum errors, without moving each on by its distance, could
    // let the two cancel.
    twice.bytes[intact.starts[3] + RECORD_HEADER_SIZE + 100] ^= 0x01;
    twice.bytes[intact.starts[8] + RECORD_HEADER_SIZE + 100] ^= 0x01;
    EXPECT_FALSE(Holds(twice));
  }
}

TEST(AvFileRecordRun, ARunStopsShortOfItsLimit) {
  CRecordRun run;
  RecordHeader frame;
  // With every frame at the largest length, the count must be the limit divided by one record's
  // size, rounded down: the refused record adds nothing to `Bytes()`.
  frame.length = MAX_FRAME_LENGTH;
  size_t added = 0;
  while (run.Add(frame)) ++added;
  EXPECT_EQ(added, CRecordRun::MAX_BYTES / (RECORD_HEADER_SIZE + MAX_FRAME_LENGTH));
  EXPECT_LE(run.Bytes(), CRecordRun::MAX_BYTES);
}
