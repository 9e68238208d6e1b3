#pragma once

// WorkParts: the parts of a play worker that its passes (ForwardPass, BackwardPass,
// RewindPass) work with, and the idle wait they share. The worker owns the parts; each
// part says its own threads and locks.

#include <chrono>
#include <memory>
#include <mutex>

#include "engine/channel_pace.h"
#include "engine/picture_decoder.h"
#include "engine/play_queue.h"
#include "engine/screen_picture.h"
#include "engine/sound_feed.h"

struct WorkParts {
  PlayQueue& queue;
  PictureDecoder& decoder;
  ScreenPicture& screen;
  ChannelPace& pace;
  SoundFeed& sound;

  // SetHold of the engine: decoded pictures are discarded while set.
  bool Held() const { return pace.shared.hold != 0; }
  // With the queue's lock held: waits for a command or a frame, and redraws when the
  // window changed meanwhile (so that a resized window gets its picture again).
  void Idle(std::unique_lock<std::mutex>& lock) {
    queue.changed.wait_for(lock, IDLE_WAIT);
    if (queue.stopping) return;
    lock.unlock();
    screen.Redraw();
    lock.lock();
  }

  // With the queue's lock held and a frame queued: the head frame taken off and handled
  // by handle(const FrameRecord&) with the lock let go.
  template <class Handle>
  void HandleHead(std::unique_lock<std::mutex>& lock, Handle&& handle) {
    std::unique_ptr<FrameRecord> record = queue.TakeHead();
    lock.unlock();
    handle(*record);
    record.reset();
    lock.lock();
  }

  // With nothing to do the worker still looks at its window this often.
  static constexpr std::chrono::milliseconds IDLE_WAIT{50};
};
