#pragma once

// CFrameStats: what a file's frames add up to (counts, channels, first time stamp,
// duration). The writer keeps it while it writes; a reader that has no index replays
// it over the frames it finds, so both reach the same figures.

#include <cstdint>

#include "format.h"

namespace avfile {

class CFrameStats {
 public:
  void Add(uint8_t type, uint8_t channel, uint64_t pts);

  uint32_t Frames() const { return m_frames; }
  uint32_t KeyFrames() const { return m_keyFrames; }
  uint16_t ChannelMask() const { return m_channelMask; }
  uint64_t FirstPts() const { return m_frames ? m_firstPts : 0; }
  // The end of the last frame: its time stamp plus its channel's frame interval.
  uint64_t EndPts() const;
  uint32_t DurationMs() const;

 private:
  uint32_t m_frames = 0;
  uint32_t m_keyFrames = 0;
  uint16_t m_channelMask = 0;
  uint64_t m_firstPts = 0;  // the smallest time stamp seen
  uint64_t m_lastPts = 0;   // the largest
  uint64_t m_lastVideo[CHANNELS] = {};
  uint64_t m_interval[CHANNELS] = {};  // between a channel's last two pictures
  uint32_t m_videoFrames[CHANNELS] = {};
};

}  // namespace avfile
