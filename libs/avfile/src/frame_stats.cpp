#include "frame_stats.h"

#include <algorithm>

#include "avfile/avfile_records.h"

namespace avfile {

namespace {
// A picture lasts until the next one; intervals longer than this are gaps in the
// recording, not a frame rate.
constexpr uint64_t MAX_FRAME_INTERVAL = 1000000;
}  // namespace

void CFrameStats::Add(uint8_t type, uint8_t channel, uint64_t pts) {
  m_firstPts = m_frames ? std::min(m_firstPts, pts) : pts;
  m_lastPts = m_frames ? std::max(m_lastPts, pts) : pts;
  ++m_frames;
  m_channelMask = static_cast<uint16_t>(m_channelMask | 1u << channel);
  if (type == AVFILE_FRAME_AUDIO) return;
  if (type == AVFILE_FRAME_VIDEO_KEY) ++m_keyFrames;
  if (m_videoFrames[channel]++ && pts > m_lastVideo[channel]) m_interval[channel] = pts - m_lastVideo[channel];
  m_lastVideo[channel] = pts;
}

uint64_t CFrameStats::EndPts() const {
  uint64_t end = m_lastPts;
  for (int c = 0; c < CHANNELS; ++c)
    if (m_videoFrames[c] && m_interval[c] <= MAX_FRAME_INTERVAL) end = std::max(end, m_lastVideo[c] + m_interval[c]);
  return end;
}

uint32_t CFrameStats::DurationMs() const {
  if (!m_frames) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>((EndPts() - m_firstPts) / 1000, UINT32_MAX));
}

}  // namespace avfile
