#pragma once

// RecordedFile: a recorded container file open through libavfile for a file reader:
// its handle, the library's record of it and the engine's (FileInfo), and the walks
// over its key-frame index that jumps and steps back need.
//
// Threads: the engine's host thread opens it before the reader's thread runs and
// closes it after that thread has ended, so the records are written before anyone else
// reads them and stay as they are while it is open; in between, the reader's thread
// alone reads and moves the file's position. No lock of its own.

#include <atomic>
#include <cstdint>
#include <string>

#include "avfile/avfile_records.h"
#include "lumo/frame_formats.h"

class RecordedFile {
 public:
  static constexpr int kChannels = 8;

  RecordedFile() = default;
  ~RecordedFile();
  RecordedFile(const RecordedFile&) = delete;
  RecordedFile& operator=(const RecordedFile&) = delete;

  // Opens path, once: every channel (engine OpenFile) or, in the selector form, for
  // fileChannel (engine OpenFileChannel; the form reads every channel all the same).
  // 0, or the library's code (printed); the handle stays open when only the file's
  // information could not be read.
  int Open(const char* path, bool oneChannelForm, int fileChannel);
  // Engine QueryFileInfo: opens a handle of its own, fills out completely, closes it.
  static int QueryInfo(const char* path, FileInfo* out);
  void Close();

  bool IsOpen() const { return m_open != 0; }
  // The libavfile handle, -1 when none.
  int Handle() const { return m_handle; }
  // The path as opened, made absolute, to find the reader of a file opened again.
  const std::string& Path() const { return m_path; }
  // The library's record of the open file (first time stamp, channel mask, codec).
  const AVFILE_FILEINFO& Record() const { return m_record; }
  // The engine's record: duration, start, channel mask, codec.
  const FileInfo& Info() const { return m_info; }
  bool HoldsChannel(int fileChannel) const;
  // The lowest file channel the file holds, 0 when it names none.
  int FirstChannel() const;

  // Moves to the key frame at or before pts.
  void SeekKeyFrame(uint64_t pts);
  // The walk from the key frame before the earliest target back until every channel
  // with a target has a key frame before it. The key frame's time stamp to read from,
  // or the earliest target when the file has no key frame before it. Moves the
  // file's position.
  uint64_t KeyFrameBefore(const uint64_t targets[kChannels]);
  // The time stamp to read from for the pictures at times (0: none) of each channel:
  // the key frame at or before every one of them. Moves the file's position.
  uint64_t KeyFrameAtOrBefore(const uint64_t times[kChannels]);

 private:
  // Opens path into handle and reads its information; prints and returns the
  // library's code on failure (the handle stays open when only the information failed).
  static int OpenAndQuery(const char* path, int selector, bool selectorForm, int& handle, AVFILE_FILEINFO& record);

  int m_handle = -1;
  std::atomic<int> m_open{0};
  std::string m_path;
  AVFILE_FILEINFO m_record{};
  FileInfo m_info{};
};
