#include "file_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "avfile/avfile.h"

namespace avfile {

namespace {
constexpr size_t JUMP_READ = 64 * 1024;  // read-ahead after a jump (a key frame and a little more)
// Reading on takes this much at a time (or the record asked for, when longer): little
// enough that the bytes the kernel has just copied are still in the core's second-level
// cache when their checksum reads them, large enough that the calls cost little.
// Reading a recording frame by frame took as long with 512 KB stretches, and 5 to 10 %
// longer with 128 KB ones (alternating runs).
constexpr size_t READ_ON = 256 * 1024;
}  // namespace

CFileWindow::CFileWindow(int fd, uint64_t size)
    : m_fd(fd), m_size(size), m_storage(new uint8_t[CAPACITY + 2 * LINE]) {
  const auto address = reinterpret_cast<uintptr_t>(m_storage.get());
  m_lines = m_storage.get() + (LINE - address % LINE) % LINE;
  m_data = m_lines;
}

const uint8_t* CFileWindow::Refill(uint64_t offset, size_t length, int& status) {
  if (length > CAPACITY) {
    status = AVFILE_E_ARG;
    return nullptr;
  }
  if (offset > m_size || length > m_size - offset) {
    status = AVFILE_END;
    return nullptr;
  }
  const bool readingOn = offset >= m_start && offset - m_start <= m_fill;
  uint8_t* const data = m_lines + offset % LINE;
  size_t kept = 0;
  if (readingOn) {
    kept = m_fill - static_cast<size_t>(offset - m_start);
    std::memmove(data, m_data + (offset - m_start), kept);
  }
  m_data = data;
  m_start = offset;
  m_fill = m_kept = kept;
  ++m_fills;
  const size_t wanted = std::min<uint64_t>(std::max(length, readingOn ? READ_ON : JUMP_READ), m_size - offset);
  while (m_fill < wanted) {
    const ssize_t got = pread(m_fd, m_data + m_fill, wanted - m_fill, static_cast<off_t>(m_start + m_fill));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      m_fill = 0;
      status = AVFILE_E_IO;
      return nullptr;
    }
    if (got == 0) break;  // the file shrank since it was opened
    m_fill += static_cast<size_t>(got);
  }
  if (m_fill < length) {
    status = AVFILE_END;
    return nullptr;
  }
  return m_data;
}

}  // namespace avfile
