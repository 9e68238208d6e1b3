#include "engine/play_queue.h"

#include "lumo/frame_formats.h"

namespace {

constexpr size_t LIVE_FLUSH_LIMIT = 1000;  // a live key frame empties a queue longer than this

bool IsVideo(uint32_t code) { return code == FRAME_CODE_VIDEO_KEY || code == FRAME_CODE_VIDEO; }

}  // namespace

void PlayQueue::Push(std::unique_ptr<FrameRecord> record, bool flushLongQueue) {
  Frames dropped;
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (flushLongQueue && record->code == FRAME_CODE_VIDEO_KEY && frames.size() > LIVE_FLUSH_LIMIT)
      dropped.swap(frames);
    wasEmpty = frames.empty();
    frames.push_back(std::move(record));
  }
  // A worker with frames queued already is waiting for the head's time, which a frame
  // behind it does not change.
  if (wasEmpty) Notify();
}

bool PlayQueue::HasRoom() {
  std::lock_guard<std::mutex> guard(lock);
  return frames.size() <= BUSY_LIMIT;
}

size_t PlayQueue::Size() {
  std::lock_guard<std::mutex> guard(lock);
  return frames.size();
}

std::unique_ptr<FrameRecord> PlayQueue::TakeHead() { return Take(frames.begin()); }

std::unique_ptr<FrameRecord> PlayQueue::Take(Frames::iterator frame) {
  std::unique_ptr<FrameRecord> record = std::move(*frame);
  frames.erase(frame);
  // The reader waits for this when the queue was full; under the lock, so the event is
  // never set once the channel left its file.
  if (frames.size() == BUSY_LIMIT && roomSignal) SetEvent(roomSignal);
  return record;
}

PlayQueue::Frames::iterator PlayQueue::NextFrame(bool sound) {
  for (auto frame = frames.begin(); frame != frames.end(); ++frame) {
    if (IsMarkCode((*frame)->code)) break;  // what follows a mark waits for it
    if (sound ? (*frame)->code == FRAME_CODE_AUDIO : IsVideo((*frame)->code)) return frame;
  }
  return frames.end();
}

void PlayQueue::Offer(ReadyPicture picture, uint64_t serial, bool wanted) {
  if (!picture.picture || serial != jumpSerial || !wanted) return;
  if (seeking) {
    if (picture.pts <= seekTarget) {
      seekPicture = std::move(picture);
      return;
    }
    EndSeek();
  }
  ready.push_back(std::move(picture));
}

void PlayQueue::EndSeek() {
  if (!seeking) return;
  seeking = false;
  if (seekPicture.picture && !seekShownAlready) ready.push_back(std::move(seekPicture));
  seekPicture = {};
}

void PlayQueue::SeekTo(uint64_t target, bool shownAlready) {
  seeking = true;
  seekTarget = target;
  seekShownAlready = shownAlready;
}

void PlayQueue::DropInto(Frames& droppedFrames, std::deque<ReadyPicture>& droppedReady, ReadyPicture& droppedSeek) {
  droppedFrames.swap(frames);
  droppedReady.swap(ready);
  droppedSeek = std::move(seekPicture);
  seekPicture = {};
  seeking = false;
  awaitingReader = false;
  ++jumpSerial;
}
