#pragma once

// The simulated unit's recordings: the container files of one folder, with their real
// start, length and channels as libavfile reports them.

#include <cstdint>
#include <string>
#include <vector>

#include "avfile/avfile.h"

struct Recording {
  std::string name;  // the file's name in the folder, as the unit reports it
  std::string path;
  AVFILE_FILEINFO info{};
  uint32_t StartSecondOfDay() const { return info.start.wHour * 3600u + info.start.wMinute * 60u + info.start.wSecond; }
  bool IsH265() const { return info.codec >= 10; }
};

class CRecordings {
 public:
  // Every file of the folder that libavfile opens, in order of start. False when the
  // folder cannot be read.
  bool Load(const std::string& folder, std::string& error);
  const std::vector<Recording>& All() const { return m_recordings; }
  const Recording* Find(const std::string& name) const;
  // The recordings of a day that overlap [beginSecond, endSecond], in order of start.
  std::vector<const Recording*> OfDay(int year, int month, int day, uint32_t beginSecond, uint32_t endSecond) const;
  // The recording and file channel that feed live channel `channel`: the first recording
  // holding that channel, else recording channel % count's lowest channel. False when
  // there is no recording.
  bool LiveSource(int channel, const Recording*& recording, int& fileChannel) const;

 private:
  std::vector<Recording> m_recordings;
};

// One recording read frame by frame through libavfile; the payload stays valid until
// the next read.
class CFrameReader {
 public:
  ~CFrameReader();
  // channelMask: the channels to read (1..255).
  bool Open(const std::string& path, uint32_t channelMask);
  // Only the recording's position frames, in order.
  bool OpenPositions(const std::string& path);
  // AVFILE_OK, AVFILE_END or a failure.
  int Read(AVFILE_FRAME& frame);
  bool Seek(uint64_t pts);

 private:
  int m_handle = 0;
};
