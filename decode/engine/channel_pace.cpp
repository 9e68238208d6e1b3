#include "engine/channel_pace.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/sys.h"

namespace {

// A step longer than this, times the speed's factor, is a gap, not the frame interval: at
// key-frame speeds the step between key frames (4 s groups at x16 and beyond) is the interval.
constexpr uint64_t GAP_STEP_US = 2000000;

// The speed as the pacing lines print it: 2 to the power of the code (0 for slow codes).
int PrintedSpeed(int exponent) { return static_cast<int>(std::ldexp(1.0, exponent)); }

}  // namespace

uint64_t ChannelPace::SoundDueAt(PlayClock& clock, uint64_t pts, uint64_t leadUs) const {
  const uint64_t due = DueAt(clock, pts, backward != 0);
  const uint64_t lead = leadUs / 1000;
  return due > lead ? due - lead : 0;
}

void ChannelPace::NoteStep(uint64_t pts) {
  if (m_previousPts != 0) {
    const uint64_t step = pts > m_previousPts ? pts - m_previousPts : m_previousPts - pts;
    const uint64_t limit = GAP_STEP_US * static_cast<uint64_t>(SpeedDivisor(speed, backward != 0));
    if (step > 0 && step <= limit) m_stepUs = step;
  }
  m_previousPts = pts;
}

void ChannelPace::CountFrame(uint64_t pts) {
  DebugLineState& state = shared.frameDebug;
  const int count = ++state.counter;
  const int currentSpeed = speed;
  int interval = (currentSpeed + 1) * 100;
  if (interval == 0) interval = 100;  // x1/2 writes as often as normal play
  if (count % interval != 0) return;
  if (backward)
    WriteDebugLine("backplay1   ", state, pts, PrintedSpeed(currentSpeed - 1), true, count);
  else
    WriteDebugLine("play ", state, pts, PrintedSpeed(currentSpeed), false, count);
}

void ChannelPace::CountShownPicture(uint64_t pts) {
  DebugLineState& state = shared.backplayDebug;
  const int count = ++state.counter;
  const int currentSpeed = speed;
  if (count % (SpeedDivisor(currentSpeed, true) * 200) != 0) return;
  WriteDebugLine("backplay   ", state, pts, PrintedSpeed(currentSpeed - 1), true, count);
}

void ChannelPace::WriteDebugLine(const char* kind, DebugLineState& state, uint64_t pts, int printedSpeed,
                                 bool ptsFalls, int count) {
  // The tick count of the engine's clock, 32 bits as GetTickCount's.
  const DWORD now = static_cast<DWORD>(NowMs());
  const int timeDiff = static_cast<int>(now - state.lastTick.load());
  const uint64_t previous = state.lastPts.load();
  const int64_t ptsDiff = static_cast<int64_t>(ptsFalls ? previous - pts : pts - previous);
  const double rate = timeDiff != 0 ? static_cast<double>(ptsDiff) / timeDiff / 1000.0 : 0.0;
  char line[256];
  std::snprintf(line, sizeof line,
                "%sframe  time %d  pts  %" PRId64 "   speed   %d   timediff %d   ptsdiff %" PRId64
                "  %.2f  %d -----\r\n",
                kind, static_cast<int>(now), static_cast<int64_t>(pts), printedSpeed, timeDiff, ptsDiff, rate, count);
  OutputDebugString(line);
  state.lastTick = now;
  state.lastPts = pts;
}
