#pragma once

// CAvFileWriter: a container file being recorded. Append-only: the header at open,
// then every frame behind its record header, and at close the key-frame index and the
// closing record. Every record goes to the file in the call that appends it, so a
// frame reported written is in the file. The first failure of the operating system's writes
// sticks: it is returned by the call that met it and by every later one, and the file
// is cut back to its last complete record, so that it opens (as a recording whose
// writer never closed) with exactly the frames reported written. One thread at a time
// (the handle rule).

#include <cstdint>
#include <memory>
#include <vector>

#include "avfile/avfile_records.h"
#include "format.h"
#include "frame_stats.h"

namespace avfile {

class CAvFileWriter {
 public:
  // 0 and the writer (its header on disk), or AVFILE_E_OPEN, AVFILE_E_NOSPACE, AVFILE_E_IO, AVFILE_E_MEMORY.
  static int Create(const char* path, const FileHeader& header, std::unique_ptr<CAvFileWriter>& writer);
  ~CAvFileWriter();  // without Close the file keeps every frame written, as after a power loss
  CAvFileWriter(const CAvFileWriter&) = delete;
  CAvFileWriter& operator=(const CAvFileWriter&) = delete;

  // Appends frames[0..count) in order, many records to a system call. written: how
  // many are wholly in the file. Stops at the first frame refused (its result) or at
  // the first failure of the operating system's writes (sticky).
  int Write(const AVFILE_FRAME* frames, int count, int& written);
  // Writes the buffer, the index and the closing record, syncs and closes: 0 or the first failure.
  int Close();

 private:
  explicit CAvFileWriter(int fd);
  // 0, or why the frame may not follow `keys` key frames as the record numbered sequence.
  static int Refusal(const AVFILE_FRAME& frame, uint32_t sequence, size_t keys);
  // Writes up to one system call's worth of frames; adds those wholly written to written.
  int WriteBatch(const AVFILE_FRAME* frames, int count, int& written);
  // Writes the record at m_offset; on a failure cuts the file back to m_offset.
  int AppendRecord(const RecordHeader& header, const uint8_t* payload);
  // After a failed write: the file is cut back to m_offset, the failure sticks.
  int CutBack(int error);
  // Hands what has gathered since m_writebackFrom to the disk once it is large enough.
  void WriteBack();
  int Fail(int code);

  int m_fd;
  uint64_t m_offset = 0;  // file offset of the next record: the end of the last complete one
  static constexpr uint64_t kWritebackBytes = 1u << 20;  // written back in the background in pieces of this
  uint64_t m_writebackFrom = 0;  // where the part not yet handed to the disk begins
  int m_error = 0;        // the first failure, returned from then on
  uint32_t m_sequence = 0;
  CFrameStats m_stats;
  std::vector<KeyEntry> m_keys;
};

}  // namespace avfile
