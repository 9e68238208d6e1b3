#include "engine/rewind_pass.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "lumo/frame_formats.h"

bool RewindPass::Begin(uint64_t* shownPts) {
  PlayQueue& queue = m_parts.queue;
  PlayQueue::Frames dropped;  // freed outside the lock
  std::deque<ReadyPicture> droppedReady;
  ReadyPicture droppedPicture;
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    if (m_rewinding) return false;
    dropped.swap(queue.frames);
    droppedReady.swap(queue.ready);
    // Steps forward still waiting are shown after it, from the picture gone back from.
    m_rewinding = true;
    queue.seeking = false;
    ++queue.jumpSerial;
    droppedPicture = std::move(m_rewindPicture);
    m_rewindPicture = {};
    // Under workLock: a step being shown has set it already.
    m_rewindFrom = m_parts.pace.shownPts;
    *shownPts = m_rewindFrom;
    m_parts.decoder.RequestRestart();
    if (queue.roomSignal) SetEvent(queue.roomSignal);
  }
  queue.Notify();
  return true;
}

void RewindPass::Abort() {
  ReadyPicture dropped;
  {
    std::lock_guard<std::mutex> guard(m_parts.queue.lock);
    m_rewinding = false;
    ++m_parts.queue.jumpSerial;
    dropped = std::move(m_rewindPicture);
    m_rewindPicture = {};
  }
  m_parts.queue.Notify();
}

bool RewindPass::Pending() {
  std::lock_guard<std::mutex> guard(m_parts.queue.lock);
  return m_rewinding;
}

void RewindPass::Drop(ReadyPicture& dropped) {
  m_rewinding = false;
  dropped = std::move(m_rewindPicture);
  m_rewindPicture = {};
}

void RewindPass::Run(std::unique_lock<std::mutex>& lock) {
  PlayQueue& queue = m_parts.queue;
  if (queue.frames.empty()) {
    m_parts.Idle(lock);
    return;
  }
  std::unique_ptr<FrameRecord> record = queue.TakeHead();
  if (record->code == FRAME_CODE_REWIND_END) {
    Finish(lock);
    return;
  }
  if (record->code != FRAME_CODE_VIDEO_KEY && record->code != FRAME_CODE_VIDEO) return;  // sound is not played
  const uint64_t serial = queue.jumpSerial;
  lock.unlock();
  ReadyPicture picture = m_parts.decoder.DecodeToPicture(*record);
  record.reset();
  lock.lock();
  // A step back given up or begun anew meanwhile does not take the picture.
  if (serial == queue.jumpSerial) Consider(std::move(picture));
}

void RewindPass::Consider(ReadyPicture picture) {
  if (!picture.picture || picture.pts >= m_rewindFrom) return;
  if (!m_rewindPicture.picture || picture.pts > m_rewindPicture.pts) m_rewindPicture = std::move(picture);
}

void RewindPass::Finish(std::unique_lock<std::mutex>& lock) {
  PlayQueue& queue = m_parts.queue;
  const uint64_t serial = queue.jumpSerial;
  lock.unlock();
  std::vector<ReadyPicture> rest = m_parts.decoder.Drain();  // a reordering stream's last pictures
  lock.lock();
  if (serial != queue.jumpSerial) return;  // given up meanwhile
  for (ReadyPicture& picture : rest) Consider(std::move(picture));
  m_rewinding = false;
  ReadyPicture picture = std::move(m_rewindPicture);
  m_rewindPicture = {};
  const bool show = picture.picture && !m_parts.Held();
  // Its reader reads again from the key frame before: what is on screen now and what
  // came before it is decoded without being shown, and steps go on after it.
  const uint64_t shown = show ? picture.pts : m_rewindFrom;
  if (shown) {
    queue.SeekTo(shown, true);
    m_parts.decoder.RequestRestart();
  }
  if (!show) return;
  m_parts.pace.shownPts = picture.pts;
  lock.unlock();
  m_parts.pace.NoteStep(picture.pts);
  m_parts.screen.Store(std::move(picture.picture), picture.pts);
  m_parts.screen.Redraw();
  lock.lock();
}
