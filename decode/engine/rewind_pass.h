#pragma once

// RewindPass: a play worker's step back. Its file reader hands over the frames from the
// key frame before the picture shown, then a mark; the pass decodes them without
// showing them, and at the mark (with the pictures the decoder holds back) shows the
// latest picture before the one it went back from. The reader then reads again from
// that key frame, and the worker passes over what it has shown.
//
// Threads: the state below is guarded by the queue's lock (workLock). Begin, Abort and
// Pending take it (the reader's thread); Run and the calls marked so expect it held
// (the worker thread and the worker's own calls), and let it go while they decode and draw.

#include <cstdint>
#include <mutex>

#include "engine/work_parts.h"

class RewindPass {
 public:
  explicit RewindPass(WorkParts parts) : m_parts(parts) {}

  // A step back begins: the queue and the pictures waiting go, and the frames until the
  // mark are decoded without being shown. *shownPts: the picture to go back from (0:
  // none yet). False, changing nothing, while the previous step back has not reached its mark.
  bool Begin(uint64_t* shownPts);
  // The reader gave the step back up (a jump, a turn, its end): frames are played as usual.
  void Abort();
  // A step back has begun and not yet reached its mark.
  bool Pending();

  // With the lock held: a step back waits for its mark.
  bool Active() const { return m_rewinding; }
  // With the lock held: the step back's mark went with the queue.
  void Forget() { m_rewinding = false; }
  // With the lock held (the worker's stop): no step back, its picture into dropped.
  void Drop(ReadyPicture& dropped);
  // With the lock held: the next frame of the step back decoded, or at its mark the picture shown.
  void Run(std::unique_lock<std::mutex>& lock);

 private:
  // The mark: the decoder's held-back pictures too, then the latest one before the
  // picture gone back from shown; reading starts over behind it.
  void Finish(std::unique_lock<std::mutex>& lock);
  // A picture of the step back: kept when it is the latest so far before the one gone back from.
  void Consider(ReadyPicture picture);

  WorkParts m_parts;
  bool m_rewinding = false;      // workLock; a step back waits for its RewindEnd mark
  uint64_t m_rewindFrom = 0;     // workLock; the picture the step back goes back from
  ReadyPicture m_rewindPicture;  // workLock; the latest picture before it so far
};
