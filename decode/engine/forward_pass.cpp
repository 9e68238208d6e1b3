#include "engine/forward_pass.h"

#include <memory>
#include <utility>
#include <vector>

#include "lumo/frame_formats.h"

namespace {

bool IsVideo(uint32_t code) { return code == FRAME_CODE_VIDEO_KEY || code == FRAME_CODE_VIDEO; }

}  // namespace

void ForwardPass::Live(std::unique_lock<std::mutex>& lock) {
  PlayQueue& queue = m_parts.queue;
  if (queue.frames.empty()) {
    m_parts.Idle(lock);
    return;
  }
  m_parts.HandleHead(lock, [this](const FrameRecord& frame) { HandleFrame(frame); });
}

void ForwardPass::HandleFrame(const FrameRecord& frame) {
  if (IsMarkCode(frame.code)) return;  // a mark left from backward play or a step back given up
  if (frame.code == FRAME_CODE_AUDIO) {
    m_parts.sound.Play(frame.data.get(), frame.length);
    return;
  }
  if (!IsVideo(frame.code)) return;
  m_parts.pace.NoteStep(frame.pts);
  m_parts.pace.shownPts = frame.pts;
  DecodeAndStore(frame.code, frame.data.get(), frame.length, frame.pts);
  m_parts.screen.Redraw();
  m_parts.pace.CountFrame(frame.pts);
}

void ForwardPass::DecodeAndStore(uint32_t code, const uint8_t* data, int length, uint64_t pts) {
  m_parts.decoder.DecodeThen(code, data, length, pts, [this](const DecodedPlanes& planes, uint64_t shown) {
    if (m_parts.pace.paused || m_parts.Held()) return;
    m_parts.screen.Store(m_parts.decoder.Share(planes), shown);
  });
}

void ForwardPass::DecodeQueued(std::unique_lock<std::mutex>& lock, PlayQueue::Frames::iterator frame) {
  std::unique_ptr<FrameRecord> record = m_parts.queue.Take(frame);
  const uint64_t serial = m_parts.queue.jumpSerial;
  lock.unlock();
  ReadyPicture picture = m_parts.decoder.DecodeToPicture(*record);
  record.reset();
  lock.lock();
  Offer(std::move(picture), serial);
}

bool ForwardPass::DecodeNextOrIdle(std::unique_lock<std::mutex>& lock) {
  PlayQueue& queue = m_parts.queue;
  const PlayQueue::Frames::iterator video = queue.NextFrame(false);
  if (video != queue.frames.end()) {
    DecodeQueued(lock, video);
    return true;
  }
  if (!queue.frames.empty()) return false;
  m_parts.Idle(lock);
  return true;
}

void ForwardPass::Offer(ReadyPicture picture, uint64_t serial) {
  const bool wanted = !m_parts.Held() && m_parts.pace.BeforeBackwardLimit(picture.pts);
  m_parts.queue.Offer(std::move(picture), serial, wanted);
}

void ForwardPass::HandleMark(std::unique_lock<std::mutex>& lock, uint32_t code) {
  // Group and step back marks left over from backward play or a step back given up are done with.
  if (code != FRAME_CODE_STREAM_END) return;
  const uint64_t serial = m_parts.queue.jumpSerial;
  lock.unlock();
  std::vector<ReadyPicture> rest = m_parts.decoder.Drain();
  lock.lock();
  for (ReadyPicture& picture : rest) Offer(std::move(picture), serial);
  // A jump beyond the last picture shows the last one.
  if (serial == m_parts.queue.jumpSerial) m_parts.queue.EndSeek();
}

void ForwardPass::PlaySound(std::unique_lock<std::mutex>& lock, PlayQueue::Frames::iterator frame) {
  std::unique_ptr<FrameRecord> record = m_parts.queue.Take(frame);
  lock.unlock();
  m_parts.sound.Play(record->data.get(), record->length);
  record.reset();
  lock.lock();
}

void ForwardPass::Paced(std::unique_lock<std::mutex>& lock) {
  PlayQueue& queue = m_parts.queue;
  ChannelPace& pace = m_parts.pace;
  if (!queue.ready.empty()) {
    // Sound due before the waiting picture plays first (it goes to the sound player
    // its lead ahead of its time).
    const PlayQueue::Frames::iterator soundFrame = queue.NextFrame(true);
    const uint64_t leadUs = m_parts.sound.LeadUs();
    const bool soundFirst = soundFrame != queue.frames.end() && (*soundFrame)->pts <= queue.ready.front().pts + leadUs;
    const uint64_t due = soundFirst ? pace.SoundDueAt(*queue.clock, (*soundFrame)->pts, leadUs)
                                    : pace.DueAt(*queue.clock, queue.ready.front().pts, pace.backward != 0);
    if (due > pace.NowMs()) {
      // Woken early by a command or a new frame, the pass is simply taken again.
      pace.WaitUntil(queue.changed, lock, due);
      return;
    }
    if (soundFirst) {
      PlaySound(lock, soundFrame);
      return;
    }
    ShowFirstReady(lock);
    return;
  }
  if (DecodeNextOrIdle(lock)) return;
  const FrameRecord& head = *queue.frames.front();
  if (IsMarkCode(head.code)) {
    const uint32_t code = head.code;
    queue.TakeHead();
    HandleMark(lock, code);
    return;
  }
  if (head.code != FRAME_CODE_AUDIO || (queue.seeking && head.pts < queue.seekTarget)) {
    queue.TakeHead();  // sound before the picture a jump goes to is not played
    return;
  }
  const uint64_t due = pace.SoundDueAt(*queue.clock, head.pts, m_parts.sound.LeadUs());
  if (due > pace.NowMs()) {
    pace.WaitUntil(queue.changed, lock, due);
    return;
  }
  PlaySound(lock, queue.frames.begin());
}

void ForwardPass::ShowFirstReady(std::unique_lock<std::mutex>& lock) {
  ReadyPicture picture = std::move(m_parts.queue.ready.front());
  m_parts.queue.ready.pop_front();
  m_parts.pace.shownPts = picture.pts;  // under workLock, for a step back that begins meanwhile
  lock.unlock();
  m_parts.pace.NoteStep(picture.pts);
  if (!m_parts.Held()) m_parts.screen.Store(std::move(picture.picture), picture.pts);
  m_parts.screen.Redraw();
  m_parts.pace.CountFrame(picture.pts);
  lock.lock();
}

void ForwardPass::Step(std::unique_lock<std::mutex>& lock) {
  PlayQueue& queue = m_parts.queue;
  if (!queue.ready.empty()) {
    --queue.stepsWanted;
    ShowFirstReady(lock);
    return;
  }
  if (DecodeNextOrIdle(lock)) return;
  const uint32_t code = queue.frames.front()->code;
  queue.TakeHead();  // a paused channel plays no sound
  if (IsMarkCode(code)) HandleMark(lock, code);
}
