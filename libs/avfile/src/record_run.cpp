#include "record_run.h"

#include <algorithm>
#include <new>

namespace avfile {

// With raw(m) for a message's raw checksum, std(m) for its CRC-32C and shift(c, n) for
// c moved on over n zero bytes, a record of header h (h24 its first 24 bytes) and
// payload p has, by linearity,
//   raw(h p) = shift(std(h) ^ std(h24) ^ shift(~0, 32), |p|) ^ std(h24 p) ^ ~0,
// where std(h24 p) is the checksum the header stores; a message's raw checksum is the
// xor of its parts' each moved on over the bytes behind it; and
//   std(m) = raw(m) ^ ~0 ^ shift(~0, |m|).
// Moved on to MAX_BYTES from the run's start, the run's checksum from its records and
// the checksum of its bytes must agree: their moved sum is zero.

CRecordRun::CRecordRun() {
  const Crc32cMove ones{~0u, RECORD_HEADER_SIZE};
  m_onesOverHeader = Crc32cMovedSum(&ones, 1);
}

void CRecordRun::Clear() {
  m_moves.clear();
  m_starts.clear();
  m_bytes = 0;
}

bool CRecordRun::Add(const RecordHeader& header) {
  const size_t end = m_bytes + RECORD_HEADER_SIZE + header.length;
  if (end > MAX_BYTES) return false;
  const uint32_t headerPart = header.wholeCrc ^ header.prefixCrc ^ m_onesOverHeader;
  const size_t needed = m_moves.size() + MOVES_PER_RECORD + MOVES_TO_CHECK;  // Holds adds its own
  try {
    if (needed > m_moves.capacity()) m_moves.reserve(2 * needed);  // kept from run to run
    if (m_starts.size() == m_starts.capacity()) m_starts.reserve(2 * m_starts.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;  // the run ends here; the records after it are checked one by one
  }
  m_moves.push_back({headerPart, static_cast<uint32_t>(MAX_BYTES - m_bytes - RECORD_HEADER_SIZE)});
  m_moves.push_back({header.crc ^ ~0u, static_cast<uint32_t>(MAX_BYTES - end)});
  m_starts.push_back(static_cast<uint32_t>(m_bytes));
  m_bytes = end;
  return true;
}

bool CRecordRun::Begins(size_t offset) const {
  return std::binary_search(m_starts.begin(), m_starts.end(), offset);
}

bool CRecordRun::Holds(uint32_t crcWithAfter, uint32_t crcOfAfter, size_t afterBytes) {
  // The run r followed by a: raw(r) = shift(raw(r a) ^ raw(a), -|a|), so the moved sum
  // takes raw(r a) ^ raw(a) at MAX_BYTES - |r a|.
  const size_t withAfter = m_bytes + afterBytes;
  if (m_starts.empty() || withAfter > MAX_BYTES) return false;
  // Add left room for these three.
  m_moves.push_back({crcWithAfter ^ crcOfAfter, static_cast<uint32_t>(MAX_BYTES - withAfter)});
  m_moves.push_back({~0u, static_cast<uint32_t>(MAX_BYTES)});
  m_moves.push_back({~0u, static_cast<uint32_t>(MAX_BYTES - m_bytes)});
  return Crc32cMovedSum(m_moves.data(), m_moves.size()) == 0;
}

}  // namespace avfile
