#pragma once

// FileFrameSink: what a file reader hands its frames and its turns to. The engine
// object implements it for the channels bound to each reader, so that a reader knows
// nothing of the engine or its channels; reader is the caller itself, as the key of
// its channels.
//
// Threads: the reader's own thread calls it (a file's frames come from one thread);
// the implementation takes the locks it needs (the engine's channelLock) for each call.

#include <cstdint>

class FileReader;

class FileFrameSink {
 public:
  // HandFrame's answer while a channel of the frame has no room: hand it again later.
  static constexpr int kBusy = 99;

  virtual ~FileFrameSink() = default;

  // A frame of file channel fileChannel to every channel bound to it: kBusy when one
  // of them is busy (none took it then), else 0.
  virtual int HandFrame(FileReader* reader, int fileChannel, uint32_t code, const void* data, int len,
                        uint64_t pts) = 0;
  // A jump or a turn: the reader's channels empty their queues.
  virtual void EmptyQueues(FileReader* reader) = 0;
  // The reader's channels move their backward group to display.
  virtual void MarkGroupEnd(FileReader* reader) = 0;
  // The stream of file channel fileChannel (-1: of every channel) handed over so far
  // has ended; its channels' decoders give what they hold back.
  virtual void MarkStreamEnd(FileReader* reader, int fileChannel) = 0;
  // A jump to target: the reader's channels empty their queues and show the last
  // picture at or before target once their frames from the key frame before it came.
  virtual void Reposition(FileReader* reader, uint64_t target) = 0;
  // Reading starts over from the pictures shown: the reader's channels empty their
  // queues and pass over the pictures up to the one they show; targets[c] is the time
  // stamp of the picture file channel c shows (the earliest of its channels; 0 none).
  virtual void RepositionToShown(FileReader* reader, uint64_t targets[8]) = 0;
  // A turn to backward play: the reader's channels show nothing at or after the
  // picture they show; targets as above.
  virtual void BackwardFromShown(FileReader* reader, uint64_t targets[8]) = 0;
  // A step back: every channel of the reader begins one, targets as above. False,
  // beginning nothing, while one of them is still in the previous one.
  virtual bool BeginRewind(FileReader* reader, uint64_t targets[8]) = 0;
  // The step back's frames of file channel fileChannel have all come: its channels show the last.
  virtual void EndRewind(FileReader* reader, int fileChannel) = 0;
  // The step back is given up: the reader's channels play on as usual.
  virtual void AbortRewind(FileReader* reader) = 0;
  // After a jump: the reader's paused channels show its first picture.
  virtual void ShowNext(FileReader* reader) = 0;
};
