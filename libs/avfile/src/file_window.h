#pragma once

// CFileWindow: a reader's view of its file through one buffer. Reading on from the
// end of the window keeps the bytes still needed and reads the next stretch behind
// them, so that file order costs one read per stretch; a jump reads only a little ahead.
// Every byte sits in the buffer at an address that agrees with its file offset modulo
// LINE, so that the kernel's copy out of the page cache has source and destination
// equally aligned: a copy whose destination lay 1 to 31 bytes past its source (modulo
// a page) ran at a quarter of the speed.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace avfile {

class CFileWindow {
 public:
  static constexpr size_t CAPACITY = 512 * 1024;  // the longest stretch Get delivers

  CFileWindow(int fd, uint64_t size);

  // The length bytes at offset (length <= CAPACITY), valid until the next call; null
  // with status AVFILE_END when the file is shorter, AVFILE_E_IO when a read failed.
  const uint8_t* Get(uint64_t offset, size_t length, int& status) {
    if (const uint8_t* held = Held(offset, length)) return held;
    return Refill(offset, length, status);
  }
  // The length bytes at offset when the window holds them now, else null (no reading).
  const uint8_t* Held(uint64_t offset, size_t length) const {
    return offset >= m_start && offset - m_start <= m_fill && length <= m_fill - (offset - m_start)
               ? m_data + (offset - m_start)
               : nullptr;
  }
  // Every byte the window holds from offset on (count of them), or null when it holds
  // none there.
  const uint8_t* HeldFrom(uint64_t offset, size_t& count) const {
    if (offset < m_start || offset - m_start >= m_fill) return nullptr;
    count = m_fill - static_cast<size_t>(offset - m_start);
    return m_data + (offset - m_start);
  }
  // How many of the bytes at the window's start it kept from before its last read:
  // the same bytes, moved, not read again.
  size_t Kept() const { return m_kept; }
  uint64_t Start() const { return m_start; }
  // How many times the window has read: what it holds changes with this count only.
  uint64_t Fills() const { return m_fills; }
  uint64_t Size() const { return m_size; }

 private:
  // Get when the window does not hold the bytes.
  const uint8_t* Refill(uint64_t offset, size_t length, int& status);

  static constexpr size_t LINE = 64;  // the processor's cache line

  int m_fd;
  uint64_t m_size;
  std::unique_ptr<uint8_t[]> m_storage;  // CAPACITY and up to two lines, for the alignment
  uint8_t* m_lines;                      // the first line boundary in m_storage
  uint8_t* m_data;                       // the byte at m_start: m_lines + m_start % LINE
  uint64_t m_start = 0;                  // file offset of m_data[0]
  size_t m_fill = 0;                     // valid bytes at m_data
  size_t m_kept = 0;
  uint64_t m_fills = 0;
};

}  // namespace avfile
