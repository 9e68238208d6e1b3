#pragma once

// CSpanCut: the frames of a span of a recording, in file order, with their times on the
// output's timeline. The span begins at the last key frame at or before its start (so
// the output begins with a picture that decodes and covers the span) and ends before
// the first picture at or after its end; sound and position data outside that are left
// out. Both the outputs written frame by frame (ASF, MP4) and the AVI stage's scan read
// it. One thread at a time.

#include <cstdint>

#include "jobs/export_source.h"

class CSpanCut {
 public:
  // startMs < endMs: the span in milliseconds from the recording's first frame.
  // toTheEnd: endMs is the recording's end, and every frame up to it is taken (its last
  // picture too).
  CSpanCut(CExportSource& source, int64_t startMs, int64_t endMs, bool toTheEnd = false);

  // Finds the first frame's time and seeks to the span: false when the source cannot.
  bool Begin();
  // 1 with the next frame of the span and *outputTimeMs (0 at the first picture); 0 when
  // the span has ended; -1 when reading failed.
  int Next(ExportFrame* frame, int64_t* outputTimeMs);

  // The last frame's time from the first picture (0 before it), and the span's length.
  int64_t ElapsedMs() const { return m_elapsedMs; }
  int64_t SpanMs() const { return m_endMs - m_startMs; }
  // A picture of the span has been given.
  bool SawPicture() const { return m_started; }

 private:
  CExportSource& m_source;
  const int64_t m_startMs;
  const int64_t m_endMs;
  const bool m_toTheEnd;
  int64_t m_end = 0;     // the span's end on the source's clock
  int64_t m_first = 0;   // the first picture's time on the source's clock
  bool m_started = false;
  bool m_done = false;
  int64_t m_elapsedMs = 0;
};
