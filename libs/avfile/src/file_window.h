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
    if (offset >= m_start && offset - m_start + length <= m_fill) return m_data + (offset - m_start);
    return Refill(offset, length, status);
  }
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
};

}  // namespace avfile
