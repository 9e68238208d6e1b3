#pragma once

// CRecordRun: the payload checksums of consecutive records checked at once. CRC-32C is
// linear, so the checksum of a run of whole records follows from each record's header
// checksums, its stored checksum and its length, and one pass over the run's bytes
// tells whether every record's checksum holds. That pass runs at the checksum's full
// speed, where a call per record pays its set-up and the branches of a length that
// changes from record to record (3.5 KB records checked one by one go at two thirds of
// the speed). A run holds only when each of its records' checksums holds, except where
// the errors of two or more records cancel each other out: about as likely (1 in 2^32)
// as one damaged record passing its own checksum.
// One thread at a time (its reader's).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crc32c.h"
#include "format.h"

namespace avfile {

class CRecordRun {
 public:
  static constexpr size_t MAX_BYTES = CRC32C_MOVE_LIMIT - 1;

  CRecordRun();
  void Clear();
  // Adds the record that follows the run (its header decoded and good), or false when
  // it would take the run past MAX_BYTES or memory runs out.
  bool Add(const RecordHeader& header);
  // Whether a record of the run begins `offset` bytes from its start.
  bool Begins(size_t offset) const;
  size_t Bytes() const { return m_bytes; }
  // Whether the run's bytes hold every record's checksum, given the CRC-32C of the
  // run's bytes and the bytes that follow them (so that the pass over them can come
  // before the records are known), and the CRC-32C of those that follow. Once.
  bool Holds(uint32_t crcWithAfter, uint32_t crcOfAfter, size_t afterBytes);

 private:
  static constexpr size_t MOVES_PER_RECORD = 2;
  static constexpr size_t MOVES_TO_CHECK = 3;
  // Every part's checksum moved on to the same point, MAX_BYTES past the run's start,
  // so that each is known as its record is added and all are moved at once.
  std::vector<Crc32cMove> m_moves;
  std::vector<uint32_t> m_starts;  // where each record begins, from the run's start
  size_t m_bytes = 0;
  uint32_t m_onesOverHeader;  // ~0 moved on over a record header
};

}  // namespace avfile
