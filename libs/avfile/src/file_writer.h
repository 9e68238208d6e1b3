#pragma once

// CAvFileWriter: a container file being recorded. Append-only: the header at open,
// then every frame behind its record header, and at close the key-frame index and the
// closing record. Frames collect in a buffer that is written out when full, so a
// recorder that loses power loses at most the buffer; what reached the disk stays
// readable. The first failure of the system's writes sticks: it is returned by the
// call that met it and by every later one. One thread at a time (the handle rule).

#include <cstdint>
#include <memory>
#include <vector>

#include "avfile/avfile_records.h"
#include "format.h"
#include "frame_stats.h"

namespace avfile {

class CAvFileWriter {
 public:
  static constexpr size_t BUFFER_SIZE = 1 << 20;

  // 0 and the writer (its header on disk), or AVFILE_E_OPEN, AVFILE_E_NOSPACE, AVFILE_E_IO, AVFILE_E_MEMORY.
  static int Create(const char* path, const FileHeader& header, std::unique_ptr<CAvFileWriter>& writer);
  ~CAvFileWriter();  // without Close the file keeps what was written, as after a power loss
  CAvFileWriter(const CAvFileWriter&) = delete;
  CAvFileWriter& operator=(const CAvFileWriter&) = delete;

  int Write(const AVFILE_FRAME& frame);
  // Writes the buffer, the index and the closing record, syncs and closes: 0 or the first failure.
  int Close();

 private:
  explicit CAvFileWriter(int fd);
  int AppendRecord(const RecordHeader& header, const uint8_t* payload);
  int Flush();
  int WriteOut(const uint8_t* data, size_t length);
  int Fail(int code);

  int m_fd;
  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_fill = 0;
  uint64_t m_offset = 0;  // file offset of the next record, buffered bytes included
  int m_error = 0;        // the first failure, returned from then on
  uint32_t m_sequence = 0;
  CFrameStats m_stats;
  std::vector<KeyEntry> m_keys;
};

}  // namespace avfile
