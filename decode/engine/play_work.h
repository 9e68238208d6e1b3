#pragma once

// CPlayWork: a channel's play worker, with its thread, decoders, picture buffers,
// renderer and sound player. The channel creates it with itself; the channel's
// restart starts it and the channel's reset stops it.

#include <cstdint>

#include "platform/thread.h"
#include "platform/window.h"

class CDecodeChan;

class CPlayWork : public CThread<void> {
 public:
  explicit CPlayWork(CDecodeChan* owner);
  ~CPlayWork() override;

  int Run(int argument) override;

  // The channel's restart: remembers window and codec and starts the thread.
  void Start(HWND window, int isH265);
  // The worker part of the channel reset: the thread stopped and everything it holds freed.
  void Stop();
  // The channel reset, in its order: silence off, speed 0, queues emptied, step and
  // backward off, pacing clock cleared, the library-wide backward flag off, Stop.
  void Reset();

  void SetMode(int mode) { this->mode = mode; }
  // A frame from InputData: 0, -1 (too long) or 99 (busy: hand it again later).
  int Input(uint32_t code, const void* data, int len, uint64_t pts);
  // A frame from InputIndexedFrame: on the shared queue, "01wb" on the second list.
  int InputIndexed(uint32_t code, const void* data, int len, int frameNo);
  // Decodes and stores one access unit at once, without pacing.
  void InputVideo(const void* data, int len);
  // Writes the current picture as a JPEG file: 0, or -1.
  int Snapshot(const char* path);
  // The worker's side of a Control command.
  void Control(int command, int value);
  // Empties the library-wide frame queue and this worker's picture lists.
  void EmptyQueues();
  // Backward play: the group being decoded goes to the display list, last picture first.
  void MoveGroupToDisplay();
  // Time stamp of the picture last decoded or shown.
  uint64_t CurrentPts() const { return curPts; }
  int Mode() const { return mode; }
  int IsH265() const { return isH265; }

 private:
  CDecodeChan* owner;
  int speed = 0;
  int paused = 0;
  int mode = 0;
  HWND window = nullptr;
  int isH265 = 0;
  uint64_t curPts = 0;
  int backward = 0;
};
