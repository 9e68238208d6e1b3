#pragma once

// FileChannelTable: the engine's table of channels, and the side of it its file readers
// see. As the readers' FileFrameSink it hands each frame a reader reads to the channels
// bound to that reader's file channel (through InputData, the engine's own), and tells
// their workers of the reader's jumps, turns and steps back. The reader threads call the
// sink; every call takes channelLock, which guards the table, each channel's binding to
// a reader and every per-channel call (the engine's lock order: engine/decode.h).

#include <cstdint>

#include "engine/file_frame_sink.h"
#include "platform/sys.h"

class CDecodeChan;
class PlayWorker;

constexpr int MAX_CHANNELS = 128;

class FileChannelTable : public FileFrameSink {
 public:
  FileChannelTable();
  ~FileChannelTable() override;
  FileChannelTable(const FileChannelTable&) = delete;
  FileChannelTable& operator=(const FileChannelTable&) = delete;

  // The engine's hand-over of one frame to channel index; CHANNEL_BUSY (kBusy) when its
  // queue is full.
  virtual int InputData(int index, int type, const void* data, int len, uint32_t ptsLow, uint32_t ptsHigh) = 0;

  // FileFrameSink: the reader threads' calls, for the channels bound to reader.
  int HandFrame(FileReader* reader, int fileChannel, uint32_t code, const void* data, int len,
                uint64_t pts) override;
  void EmptyQueues(FileReader* reader) override;
  void MarkGroupEnd(FileReader* reader) override;
  void MarkStreamEnd(FileReader* reader, int fileChannel) override;
  void Reposition(FileReader* reader, uint64_t target) override;
  void RepositionToShown(FileReader* reader, uint64_t targets[8]) override;
  void BackwardFromShown(FileReader* reader, uint64_t targets[8]) override;
  bool BeginRewind(FileReader* reader, uint64_t targets[8]) override;
  void EndRewind(FileReader* reader, int fileChannel) override;
  void AbortRewind(FileReader* reader) override;
  void ShowNext(FileReader* reader) override;

 protected:
  // The channel in slot index, or null for an empty or impossible slot. Call under channelLock.
  CDecodeChan* Channel(int index) const;

  CRITICAL_SECTION channelLock;  // spin count 4096; guards channels, their bindings and the calls into them
  CDecodeChan* channels[MAX_CHANNELS] = {};

 private:
  // Under channelLock: action on the worker of every channel bound to reader (and to
  // fileChannel, unless it is negative).
  void ForEachWorkerOf(FileReader* reader, int fileChannel, void (PlayWorker::*action)());
  // Under channelLock: action on the worker of every channel bound to reader, each
  // returning the time stamp of the picture it shows; targets[c] the earliest of file channel c's.
  void CollectShownOf(FileReader* reader, uint64_t targets[8], uint64_t (PlayWorker::*action)());
};
