/*
 * Passes a file reader's frames and its jumps, turns and steps back to the channels bound to that
 * reader. Calls from the reader threads take channelLock, scan the table for slots whose reader
 * matches, and act on those channels' workers, so a binding can't change halfway through a call.
 * Frames take a longer path, through the engine's InputData. Calls that restart reading from the
 * pictures shown also report back, per file channel, the earliest time stamp on show.
 */
#include "engine/file_channel_table.h"

#include "engine/decode_chan.h"

namespace {

constexpr int CHANNEL_BUSY = FileFrameSink::kBusy;

// A file channel's target: the earliest picture its channels show (0: none shows one).
void KeepEarliest(uint64_t& target, uint64_t shown) {
  // Zero means no picture on either side: from 0, stamps 5000, 0 and 4200 leave 5000, 5000 and
  // then 4200.
  if (shown && (!target || shown < target)) target = shown;
}

}  // namespace

FileChannelTable::FileChannelTable() { InitializeCriticalSectionAndSpinCount(&channelLock, 4096); }

// Frees only the lock; the channels are raw pointers and are not deleted here.
FileChannelTable::~FileChannelTable() { DeleteCriticalSection(&channelLock); }

CDecodeChan* FileChannelTable::Channel(int index) const {
  if (index < 0 || index >= MAX_CHANNELS) return nullptr;
  return channels[index];
}

int FileChannelTable::HandFrame(FileReader* reader, int fileChannel, uint32_t code, const void* data, int len,
                           uint64_t pts) {
  CCriticalLock lock(channelLock);
  int bound[MAX_CHANNELS];
  int count = 0;
  for (CDecodeChan* channel : channels)
    if (channel && channel->reader == reader && channel->readerChannel == fileChannel) {
      // Room is checked on every bound channel before the first hand-over; otherwise a retry after
      // busy would give the frame twice to the channels ahead of the full one.
      if (!channel->work.HasRoom()) return CHANNEL_BUSY;
      bound[count++] = channel->index;
    }
  // Frames of a file channel that no engine channel plays are passed over.
  int result = 0;
  // The time stamp travels as two halves: 0x100000005 goes as low 5, high 1.
  for (int n = 0; n < count; ++n)
    if (InputData(bound[n], static_cast<int>(code), data, len, static_cast<uint32_t>(pts),
                  static_cast<uint32_t>(pts >> 32)) == CHANNEL_BUSY)
      result = CHANNEL_BUSY;
  return result;
}

void FileChannelTable::ForEachWorkerOf(FileReader* reader, int fileChannel, void (PlayWorker::*action)()) {
  CCriticalLock lock(channelLock);
  for (CDecodeChan* channel : channels)
    if (channel && channel->reader == reader && (fileChannel < 0 || channel->readerChannel == fileChannel))
      (channel->work.*action)();
}

void FileChannelTable::EmptyQueues(FileReader* reader) { ForEachWorkerOf(reader, -1, &PlayWorker::EmptyQueues); }

void FileChannelTable::MarkGroupEnd(FileReader* reader) { ForEachWorkerOf(reader, -1, &PlayWorker::MarkGroupEnd); }

void FileChannelTable::MarkStreamEnd(FileReader* reader, int fileChannel) {
  ForEachWorkerOf(reader, fileChannel, &PlayWorker::MarkStreamEnd);
}

void FileChannelTable::Reposition(FileReader* reader, uint64_t target) {
  CCriticalLock lock(channelLock);
  for (CDecodeChan* channel : channels)
    if (channel && channel->reader == reader) channel->work.Reposition(target, false);
}

void FileChannelTable::CollectShownOf(FileReader* reader, uint64_t targets[8], uint64_t (PlayWorker::*action)()) {
  CCriticalLock lock(channelLock);
  for (CDecodeChan* channel : channels) {
    if (!channel || channel->reader != reader) continue;
    const uint64_t shown = (channel->work.*action)();
    // The action has already run on this worker; the range check only keeps the stamp inside the
    // eight targets. Targets are not cleared here, so the caller's starting values take part.
    if (channel->readerChannel >= 0 && channel->readerChannel <= 7) KeepEarliest(targets[channel->readerChannel], shown);
  }
}

void FileChannelTable::RepositionToShown(FileReader* reader, uint64_t targets[8]) {
  CollectShownOf(reader, targets, &PlayWorker::RepositionToShown);
}

void FileChannelTable::BackwardFromShown(FileReader* reader, uint64_t targets[8]) {
  CollectShownOf(reader, targets, &PlayWorker::BackwardFromShown);
}

bool FileChannelTable::BeginRewind(FileReader* reader, uint64_t targets[8]) {
  CCriticalLock lock(channelLock);
  // A full pass first, under the same lock as the second, so a refusal leaves no channel with a
  // step back begun.
  for (CDecodeChan* channel : channels)
    if (channel && channel->reader == reader && channel->work.RewindPending()) return false;
  for (CDecodeChan* channel : channels) {
    if (!channel || channel->reader != reader || channel->readerChannel < 0 || channel->readerChannel > 7) continue;
    uint64_t shown = 0;
    channel->work.BeginRewind(&shown);
    KeepEarliest(targets[channel->readerChannel], shown);
  }
  return true;
}

void FileChannelTable::EndRewind(FileReader* reader, int fileChannel) {
  // A negative channel would match all of the reader's channels in ForEachWorkerOf, so it is
  // dropped here.
  if (fileChannel >= 0) ForEachWorkerOf(reader, fileChannel, &PlayWorker::EndRewind);
}

void FileChannelTable::AbortRewind(FileReader* reader) { ForEachWorkerOf(reader, -1, &PlayWorker::AbortRewind); }

void FileChannelTable::ShowNext(FileReader* reader) {
  ForEachWorkerOf(reader, -1, &PlayWorker::ShowNextWhilePaused);
}
