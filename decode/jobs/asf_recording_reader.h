#pragma once

// AsfRecordingReader: an ASF recording read through libasf, one frame at a time, each behind a
// 16-byte frame header (code, length, time stamp), with the recording's start time
// (from the recorder's folder and file names, else the file's own fields), end time,
// duration and channel. The export job's source; used by one thread at a time.

#include <cstddef>
#include <cstdint>

#include "asf/asf.h"

class AsfRecordingReader {
 public:
  // What the probe in Open allocates, and so the buffer a caller should offer ReadFrame.
  static constexpr size_t kFrameBufferBytes = 3932160;
  static constexpr size_t kFrameHeaderBytes = 16;

  AsfRecordingReader() = default;
  virtual ~AsfRecordingReader();
  AsfRecordingReader(const AsfRecordingReader&) = delete;
  AsfRecordingReader& operator=(const AsfRecordingReader&) = delete;

  // 1 when the file is open and its times derived; *kind = 1, *channelOut (when given)
  // = the channel. 0 on failure, with the reader closed.
  int Open(const char* filePath, int* kind, int* channelOut);
  // The next frame into buffer (capacity bytes): 1 with *length = header + payload, or
  // an empty step (*length 0) for a frame that does not fit; 0 at the end.
  int ReadFrame(uint8_t* buffer, int* length, size_t capacity);
  // Like ReadFrame, but only video pictures: 1 with one, 2 after 100 other frames, 0
  // at the end.
  int ReadVideoFrame(uint8_t* buffer, int* length, size_t capacity);
  // Back to the first frame: 1 when the reader could go there.
  int Rewind();

  int m_endOfFile = 0;
  int m_isOpen = 0;
  int m_durationSec = 0;
  char m_path[512] = {};
  int m_startYear = 0;
  int m_startMonth = 0;
  int m_startDay = 0;
  int m_startHour = 0;
  int m_startMinute = 0;
  int m_startSecond = 0;
  int m_positionMs = 0;
  int64_t m_positionMs64 = 0;
  int m_endTime[8] = {};  // year, month, day, hour, minute, second, 0, 0
  ASF_READER m_reader = nullptr;
  ASF_FILEINFO m_fileInfo{};
  int m_channel = -1;
  int m_zeroDuration = 0;
  int64_t m_positionSec = 0;
  int m_includeBinary = 1;
  // Microseconds: (the first frame's time - 1 ms) x 1000. 64-bit so that a file whose
  // times begin late cannot overflow it.
  int64_t m_firstTime = 0;

 private:
  void Close();
  void DeriveTimes();
  int AtEnd(int* length, bool readFailed);
  // Writes frame behind its header into buffer and releases it.
  int Deliver(ASF_FRAME& frame, uint8_t* buffer, int* length, size_t capacity);
  uint32_t CodeFor(const ASF_FRAME& frame) const;

  bool m_firstTimeSet = false;  // firstTime may legitimately be 0 (a first frame at 1 ms)
};
