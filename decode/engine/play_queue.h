#pragma once

// PlayQueue: a play worker's frame queue, the pictures decoded and waiting to be shown,
// and the jump state its passes share, all under one lock (the worker's workLock).
//
// Threads: the owner's threads and the file reader push frames and change the state;
// the worker thread takes them off. The fields are public for the worker's passes,
// which read and write them with `lock` held; the methods say what they expect.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "engine/play_pacing.h"
#include "engine/play_shared.h"
#include "render/decoded_picture.h"
#include "platform/sys.h"

// A picture decoded and not yet shown, with its presentation time stamp.
struct ReadyPicture {
  std::shared_ptr<const CDecodedPicture> picture;
  uint64_t pts = 0;
};

struct PlayQueue {
  using Frames = std::deque<std::unique_ptr<FrameRecord>>;

  // File and remote hand-overs are refused (99) while more than this wait.
  static constexpr size_t BUSY_LIMIT = 60;

  // Appends a record (a live key frame first empties a queue longer than 1000 when
  // flushLongQueue), waking the worker when it waited for frames. Takes lock.
  void Push(std::unique_ptr<FrameRecord> record, bool flushLongQueue);
  // True when the queue takes a frame now. Takes lock.
  bool HasRoom();
  // Frames waiting. Takes lock.
  size_t Size();
  // Wakes the worker to look at its queue and flags again. Any thread, with or without lock.
  void Notify() { changed.notify_all(); }

  // With lock held: the head frame taken off (waking the reader when the queue has room again).
  std::unique_ptr<FrameRecord> TakeHead();
  // With lock held: a frame taken off.
  std::unique_ptr<FrameRecord> Take(Frames::iterator frame);
  // With lock held: the first sound (or video) frame before any mark, or the end.
  Frames::iterator NextFrame(bool sound);
  // With lock held: a picture decoded for file or remote play, wanted or not (dropped
  // when not), after a jump of serial `serial`: dropped after a later jump, held while a
  // jump decodes up to its target, else waiting to be shown.
  void Offer(ReadyPicture picture, uint64_t serial, bool wanted);
  // With lock held: a jump's decoding ends; its last picture at or before the target goes first.
  void EndSeek();
  // With lock held: a jump to target; shownAlready when the picture there is on screen.
  void SeekTo(uint64_t target, bool shownAlready);
  // With lock held: the frames, the waiting pictures and the jump go (into the caller's
  // hands, to be freed outside the lock), and pictures decoded before are not shown.
  void DropInto(Frames& droppedFrames, std::deque<ReadyPicture>& droppedReady, ReadyPicture& droppedSeek);

  std::mutex lock;                   // workLock
  std::condition_variable changed;   // workChanged: notified on every frame queued and every command
  // --- Every field below is guarded by lock. ---
  Frames frames;                     // arrival order
  bool stopping = false;             // asks the thread to end
  const std::shared_ptr<PlayClock> ownClock = std::make_shared<PlayClock>();
  std::shared_ptr<PlayClock> clock = ownClock;  // the file's, or the channel's own
  HANDLE roomSignal = nullptr;       // the file reader's, set when the queue has room again
  int stepsWanted = 0;               // pictures to show while paused
  // Counts the jumps, steps back and emptied queues: a picture decoded before one is not
  // shown after it.
  uint64_t jumpSerial = 0;
  std::deque<ReadyPicture> ready;    // decoded, waiting to be shown, in presentation order
  bool seeking = false;              // decoding up to seekTarget without showing
  bool seekShownAlready = false;     // the picture at seekTarget is on screen
  uint64_t seekTarget = 0;
  ReadyPicture seekPicture;          // the last picture at or before seekTarget so far
  // A file channel's speed changed: nothing more is shown of what the old speed queued,
  // until its reader starts over from the picture shown (the worker's EmptyQueues).
  bool awaitingReader = false;
};
