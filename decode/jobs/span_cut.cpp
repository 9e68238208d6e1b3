/*
 * Begin reads one frame to learn the recording's start time, then seeks. Next skips to a key
 * frame, which becomes output time 0, and filters what follows by time until the span ends. Begin
 * must come first, since it sets m_end.
 */
#include "jobs/span_cut.h"

CSpanCut::CSpanCut(CExportSource& source, int64_t startMs, int64_t endMs, bool toTheEnd)
    : m_source(source), m_startMs(startMs), m_endMs(endMs), m_toTheEnd(toTheEnd) {}

bool CSpanCut::Begin() {
  ExportFrame frame;
  const int firstRead = m_source.Read(&frame);
  if (firstRead < 0) return false;
  const int64_t t0 = firstRead == 1 ? frame.timeMs : 0;
  m_end = t0 + m_endMs;
  return m_source.Seek(t0 + m_startMs) == 1;
}

int CSpanCut::Next(ExportFrame* frame, int64_t* outputTimeMs) {
  while (!m_done) {
    const int result = m_source.Read(frame);
    if (result < 0) return -1;
    if (result == 0) break;
    const bool picture = frame->kind == ExportFrameKind::VideoKey || frame->kind == ExportFrameKind::Video;
    if (!m_started) {
      if (frame->kind != ExportFrameKind::VideoKey) continue;
      m_started = true;
      m_first = frame->timeMs;
    }
    if (!m_toTheEnd && frame->timeMs >= m_end) {
      if (picture) break;  // the span ends before this picture
      // Sound past the end is skipped rather than ending the span, because a picture from before
      // the end may still follow it.
      continue;
    }
    if (frame->timeMs < m_first) continue;  // sound or position data from before the first picture
    m_elapsedMs = frame->timeMs - m_first;
    *outputTimeMs = m_elapsedMs;
    return 1;
  }
  m_done = true;
  return 0;
}
