#pragma once

// CAvFileReader: one open container file. It keeps the file's key-frame index in
// memory (read from the file, or rebuilt by scanning when the writer never closed),
// so that every key-frame call and seek is a search in memory and one read.
// One thread at a time (the handle rule).

#include <cstdint>
#include <memory>
#include <vector>

#include "avfile/avfile_records.h"
#include "file_window.h"
#include "format.h"
#include "record_run.h"

namespace avfile {

struct OpenRequest {
  uint8_t channels = 0xFF;  // the channels whose frames are read
  bool infoOnly = false;    // no reading: the index is not loaded
  int oneChannel = -1;      // when 0..7: the file must hold it
  bool positions = false;   // the position frames alone are read (channels is then 0)
};

class CAvFileReader {
 public:
  // 0 and the reader, or AVFILE_E_OPEN, AVFILE_E_FORMAT, AVFILE_E_IO, AVFILE_E_MEMORY,
  // AVFILE_E_NOCHANNEL.
  static int Open(const char* path, const OpenRequest& request, std::unique_ptr<CAvFileReader>& reader);
  ~CAvFileReader();
  CAvFileReader(const CAvFileReader&) = delete;
  CAvFileReader& operator=(const CAvFileReader&) = delete;

  const AVFILE_FILEINFO& Info() const { return m_info; }
  int ReadFrame(AVFILE_FRAME& frame);
  int ForwardKey(AVFILE_FRAME& frame);
  int BackwardKey(AVFILE_FRAME& frame);
  int SeekKey(uint64_t pts);

 private:
  struct Record {
    RecordHeader header;
    const uint8_t* payload = nullptr;  // in the window, until its next use
  };
  // RecordAt's results besides the negative codes.
  enum RecordState { RECORD_GOOD = 0, RECORD_BAD = 1, RECORD_TORN = 2 };

  CAvFileReader(int fd, uint64_t size);
  int Load(const OpenRequest& request);
  // 0 with found set when the closing record and the index are sound, 0 with found
  // clear when they are missing or damaged, AVFILE_E_FORMAT when they contradict the file.
  int LoadTrailer(bool infoOnly, bool& found);
  int ReadIndex(const EndRecord& end, std::vector<KeyEntry>& keys);
  // Walks every record after the header: the statistics and the index of a file whose
  // writer never closed.
  int Scan();
  // The record at offset ending at or before limit. With checkPayload false only its
  // header is checked (for frames that are passed over).
  int RecordAt(uint64_t offset, uint64_t limit, Record& record, bool checkPayload = true);
  // Reading on through the checked run: true with the record when the one at offset is
  // the next of the run (its checks held when the run was checked) and ends by limit.
  bool NextOfRun(uint64_t offset, uint64_t limit, Record& record);
  // Whether the payload of the record at offset (its header good, its length given)
  // was found intact with the run of records checked at once in the window's present
  // bytes; that run is checked at the first payload asked for after each read.
  bool CheckedInRun(uint64_t offset, uint64_t limit, uint32_t length);
  void CheckRun(uint64_t from, uint64_t limit);
  // The first good record at or after from, before limit; at says where it starts.
  int NextRecord(uint64_t from, uint64_t limit, Record& record, uint64_t& at, bool checkPayload = true);
  // The first marker at or after from and before `before` that begins a record header
  // whose checksum and fields hold (its payload unchecked): RECORD_GOOD with at and
  // header, RECORD_BAD when there is none, or a negative code.
  int FindHeader(uint64_t from, uint64_t before, uint64_t limit, uint64_t& at, RecordHeader& header);
  void CountDamage(uint64_t from, uint64_t to);
  int ReturnKey(size_t keyIndex, AVFILE_FRAME& frame, int step);
  void Fill(const Record& record, AVFILE_FRAME& frame) const;
  void SelectKeys(std::vector<KeyEntry>& all);

  int m_fd;
  CFileWindow m_window;
  AVFILE_FILEINFO m_info{};
  uint8_t m_channels = 0xFF;
  bool m_infoOnly = false;
  bool m_positions = false;  // ReadFrame returns the position frames, and nothing else
  uint64_t m_dataEnd = FILE_HEADER_SIZE;  // where the frames end (the index, or the last good frame)
  std::vector<KeyEntry> m_keys;           // key frames of the channels read, in file order
  std::vector<uint32_t> m_keysByPts;      // positions in m_keys, by time stamp, then file order
  uint64_t m_position = FILE_HEADER_SIZE;  // the record ReadFrame looks at next
  uint64_t m_anchor = FILE_HEADER_SIZE;    // the frame returned last: BackwardKey looks before it
  uint8_t m_needKey = 0;  // channels whose other frames wait for their key frame (after a jump)
  uint64_t m_damageFrontier = FILE_HEADER_SIZE;  // damage before this offset has been counted
  // The records from m_runFrom to m_runTo were found intact together (CRecordRun) in
  // what the window held after its read number m_runFill; m_runNext is where the next
  // of them begins, for reading on through them.
  CRecordRun m_run;
  uint64_t m_runFill = UINT64_MAX;
  uint64_t m_runFrom = 0;
  uint64_t m_runTo = 0;
  uint64_t m_runNext = 0;
  // The bytes after the last checked run's records, to the end of what was checked with
  // them, and their CRC-32C: reading on keeps them for the next window's check.
  struct Tail {
    uint64_t fill = 0;  // the window read they were checked after (reads count from 1)
    uint64_t from = 0;
    size_t bytes = 0;
    uint32_t crc = 0;
  } m_tail;
};

}  // namespace avfile
