#pragma once

// ForwardPass: a play worker's forward play. Live play decodes and shows each frame as
// it comes; file and remote play decode the next video frame as soon as no picture
// waits and show each picture that comes out (in presentation order, with its own time
// stamp) once it is due on the pacing clock, sound frames going to the sound player
// when due, those due before the waiting picture first; paused, a step shows the next
// picture at once. A jump decodes from the key frame before its target without
// showing, up to the last picture at or before it.
//
// Threads: the passes run on the worker thread with the queue's lock (workLock) held,
// and let it go while they decode, draw or feed the sound; DecodeAndStore also runs on
// the host's thread (InputVideo). Each pass handles at most one frame or picture.

#include <cstdint>
#include <mutex>

#include "engine/work_parts.h"

class ForwardPass {
 public:
  explicit ForwardPass(WorkParts parts) : m_parts(parts) {}

  // Live play: the next frame of the queue, at once.
  void Live(std::unique_lock<std::mutex>& lock);
  // File and remote play: the next frame of the queue, or the next waiting picture, at its time.
  void Paced(std::unique_lock<std::mutex>& lock);
  // Paused with steps wanted: the next picture of the queue, shown at once.
  void Step(std::unique_lock<std::mutex>& lock);
  // Decodes and, unless paused or on hold, stores the picture that came out as the
  // current one (live play and InputVideo). Takes decodeLock.
  void DecodeAndStore(uint32_t code, const uint8_t* data, int length, uint64_t pts);

 private:
  // A frame of live play.
  void HandleFrame(const FrameRecord& frame);
  // Decodes a video frame of file or remote play and offers what came out; the lock is
  // let go meanwhile.
  void DecodeQueued(std::unique_lock<std::mutex>& lock, PlayQueue::Frames::iterator frame);
  // No picture waits: the next video frame is decoded now, ahead of the sound before
  // it; with no frame queued, the idle wait. False when only sound and marks are queued.
  bool DecodeNextOrIdle(std::unique_lock<std::mutex>& lock);
  // A picture decoded for file or remote play, after the jump of serial `serial` (lock held).
  void Offer(ReadyPicture picture, uint64_t serial);
  // A mark of file or remote play (the lock let go meanwhile).
  void HandleMark(std::unique_lock<std::mutex>& lock, uint32_t code);
  // A sound frame taken off the queue and fed (the lock let go meanwhile).
  void PlaySound(std::unique_lock<std::mutex>& lock, PlayQueue::Frames::iterator frame);
  // Takes the first ready picture and shows it (the lock let go meanwhile).
  void ShowFirstReady(std::unique_lock<std::mutex>& lock);

  WorkParts m_parts;
};
