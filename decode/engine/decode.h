#pragma once

// CDecode: the engine object behind CLumo_Decode, with its table of 128 channels and
// one file reader per open file (up to 16).
//
// Locks, outermost first: readerLock > channelLock > the play workers' locks (each
// worker's own, engine/play_work.h) > per-renderer locks > the audio player's.
// readerLock guards the reader table and is taken by the host's threads only, never
// under channelLock. channelLock guards the channel table, each channel's binding to a
// reader, and every per-channel call; the reader threads take it for each frame they
// hand over. A reader is stopped and deleted only without channelLock held (its thread
// may be waiting for it) and after no channel is bound to it any more. No lock is held
// across a pacing wait: only a channel's own worker thread waits for its frames' time.

#include <memory>

#include "engine/decode_chan.h"
#include "engine/merge_job.h"
#include "export/avi.h"
#include "lumo/lumo_decode.h"
#include "platform/sys.h"

constexpr int MAX_CHANNELS = 128;
constexpr int MAX_OPEN_FILES = 16;

class CFileReadWorkLumo;

class CDecode : public CLumo_Decode {
 public:
  CDecode();
  ~CDecode() override;

  int Init(int reserved) override;
  int CloseAll() override;
  void Release() override;
  int OpenChannel(HWND window, int reserved) override;
  int CloseChannel(int index) override;
  int InputData(int index, int type, const void* data, int len, uint32_t ptsLow, uint32_t ptsHigh) override;
  int InputIndexedFrame(int index, uint32_t code, const void* data, int len, int frameNo) override;
  int OpenFile(HWND window, const char* path) override;
  int OpenFileChannel(HWND window, const char* path, int fileChannel, int reserved1, int reserved2) override;
  int Control(int index, int command, int value) override;
  void SetCallback(LumoDecodeCallback callback, void* user) override;
  int GetFileInfo(int index, FileInfo* out) override;
  int QueryFileInfo(const char* path, FileInfo* out) override;
  int GetPlayTime(int index) override;
  int Snapshot(int index, const char* path) override;
  int StartExport(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
                  UINT notifyMessage, int startSec, int endSec, int aviFlag) override;
  int StopExport() override;
  int SetHold(int on) override;
  int StartMerge(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint32_t startLow,
                 uint32_t startHigh, uint32_t endLow, uint32_t endHigh) override;
  float GetMergeProgress() override;
  void StopMerge() override;
  int CloseFile() override;
  int InputVideo(int index, int reserved, const void* data, int len, int reserved1, int reserved2) override;
  int InputData2(int index, int type, const void* data, int len, uint32_t ptsLow, uint32_t ptsHigh) override;

  // The reader threads: a frame of file channel fileChannel to every channel bound to
  // it; 99 when one of them is busy (none took it then: hand it again later), else 0.
  // Virtual so that a test can watch the hand-overs.
  virtual int HandFileFrame(CFileReadWorkLumo* reader, int fileChannel, uint32_t code, const void* data, int len,
                            uint64_t pts);
  // The reader threads: the reader's channels empty their queues (a jump, a turn).
  void EmptyFileQueues(CFileReadWorkLumo* reader);
  // The reader threads: the reader's channels move their backward group to display.
  void MarkFileGroupEnd(CFileReadWorkLumo* reader);
  // The reader threads: the stream of file channel fileChannel (-1: of every channel)
  // handed over so far has ended; its channels' decoders give what they hold back.
  void MarkFileStreamEnd(CFileReadWorkLumo* reader, int fileChannel);
  // The reader threads, a jump to target: the reader's channels empty their queues and
  // show the last picture at or before target once their frames from the key frame
  // before it have come.
  void RepositionFile(CFileReadWorkLumo* reader, uint64_t target);
  // The reader threads, reading starts over from the pictures shown: the reader's
  // channels empty their queues and pass over the pictures up to the one they show;
  // targets[c] is the time stamp of the picture file channel c shows (the earliest of
  // its channels; 0 none).
  void RepositionFileToShown(CFileReadWorkLumo* reader, uint64_t targets[8]);
  // The reader threads, a turn to backward play: the reader's channels show nothing at
  // or after the picture they show; targets as above.
  void BackwardFromShown(CFileReadWorkLumo* reader, uint64_t targets[8]);
  // The reader threads, a step back: every channel of the reader begins one, and
  // targets[c] is the time stamp of the picture file channel c shows (the earliest of
  // its channels; 0 none). False, beginning nothing, while one of them is still in the
  // previous one.
  bool BeginFileRewind(CFileReadWorkLumo* reader, uint64_t targets[8]);
  // The step back's frames of file channel fileChannel have all come: its channels show the last.
  void EndFileRewind(CFileReadWorkLumo* reader, int fileChannel);
  // The step back is given up: the reader's channels play on as usual.
  void AbortFileRewind(CFileReadWorkLumo* reader);
  // The reader threads, after a jump: the reader's paused channels show its first picture.
  void ShowNextOfFile(CFileReadWorkLumo* reader);
  const CAvi& ExportController() const { return avi; }
  // Files open at the moment (readers in the table).
  int OpenFiles();
  // The clock the engine's workers pace by, instead of the system's (tests: before any
  // channel opens; it outlives the engine).
  void UseClock(lumo::Clock& clock) { shared.UseClock(clock); }
  // What this engine's workers share (the hold flag, the clock, the debug counters).
  PlayShared& Shared() { return shared; }
  // The channel in slot index, or null. Hold channelLock (or be the only thread) while using it.
  CDecodeChan* ChannelAt(int index) const { return Channel(index); }

 private:
  // The channel in slot index, or null for an empty or impossible slot. Call under channelLock.
  CDecodeChan* Channel(int index) const;
  // OpenFile and OpenFileChannel: a channel on window playing fileChannel of path
  // (-1: the file's first), the reader of path opened or found. Index or failure.
  int OpenFileInto(HWND window, const char* path, bool oneChannelForm, int fileChannel);
  // Under readerLock: the reader that plays path, else a new one with path open (null
  // with *result the failure).
  CFileReadWorkLumo* ReaderFor(const char* path, bool oneChannelForm, int fileChannel, int* result);
  // Under readerLock, not channelLock: closes the readers no channel is bound to.
  void CloseUnusedReaders();
  // Under channelLock: action on the worker of every channel bound to reader (and to
  // fileChannel, unless it is negative).
  void ForEachWorkerOf(CFileReadWorkLumo* reader, int fileChannel, void (PlayWorker::*action)());
  // Under channelLock: action on the worker of every channel bound to reader, each
  // returning the time stamp of the picture it shows; targets[c] the earliest of file channel c's.
  void CollectShownOf(CFileReadWorkLumo* reader, uint64_t targets[8], uint64_t (PlayWorker::*action)());
  // Resets and deletes the channel in slot index, under channelLock.
  void DeleteChannel(int index);

  PlayShared shared;  // the hold flag, the clock and the debug counters of this engine's workers
  CRITICAL_SECTION readerLock;   // spin count 4096; guards readers
  std::unique_ptr<CFileReadWorkLumo> readers[MAX_OPEN_FILES];
  CRITICAL_SECTION channelLock;  // spin count 4096; guards channels, their bindings and the calls into them
  CDecodeChan* channels[MAX_CHANNELS] = {};
  LumoDecodeCallback callback = nullptr;  // host thread only
  void* callbackUser = nullptr;
  CAvi avi;          // host thread only
  CMergeJob merge;   // host thread only
};
