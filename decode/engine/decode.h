#pragma once

// CDecode: the engine object behind CLumo_Decode, with its table of 128 channels and
// one file reader per open file (up to 16), whose frames reach the channels through the
// table's side its readers see (FileChannelTable). It forwards the export, the merge and
// the snapshots' files to the jobs it was given.
//
// Locks, outermost first: readerLock > channelLock > the play workers' locks (each
// worker's own, engine/play_worker.h) > per-renderer locks > the audio player's.
// readerLock guards the reader table and is taken by the host's threads only, never
// under channelLock. channelLock guards the channel table, each channel's binding to a
// reader, and every per-channel call; the reader threads take it for each frame they
// hand over. A reader is stopped and deleted only without channelLock held (its thread
// may be waiting for it) and after no channel is bound to it any more. No lock is held
// across a pacing wait: only a channel's own worker thread waits for its frames' time.

#include <memory>

#include "engine/decode_chan.h"
#include "engine/engine_jobs.h"
#include "engine/file_channel_table.h"
#include "lumo/lumo_decode.h"
#include "platform/sys.h"

constexpr int MAX_OPEN_FILES = 16;

class CDecode : public CLumo_Decode, public FileChannelTable {
 public:
  // jobs: what runs the export, the merge and writes the snapshots (not null).
  explicit CDecode(std::unique_ptr<EngineJobs> jobs);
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

  // The jobs this engine runs (host thread only).
  EngineJobs& Jobs() const { return *jobs; }
  // Files open at the moment (readers in the table).
  int OpenFiles();
  // The clock the engine's workers pace by, instead of the system's (tests: before any
  // channel opens; it outlives the engine).
  void UseClock(lumo::Clock& clock) { shared.UseClock(clock); }
  // What this engine's workers share (the hold flag, the clock, the debug counters).
  PlayShared& Shared() { return shared; }
  // The channel in slot index, or null. Hold channelLock (or be the only thread) while using it.
  CDecodeChan* ChannelAt(int index) const { return Channel(index); }
  // Nothing asked of channel index is still under way: no step or step back of its worker,
  // and no jump, step back or change of speed its file's reader has not taken (tests).
  bool ChannelSettled(int index);

 private:
  // OpenFile and OpenFileChannel: a channel on window playing fileChannel of path
  // (-1: the file's first), the reader of path opened or found. Index or failure.
  int OpenFileInto(HWND window, const char* path, bool oneChannelForm, int fileChannel);
  // Under readerLock: the reader that plays path, else a new one with path open (null
  // with *result the failure).
  FileReader* ReaderFor(const char* path, bool oneChannelForm, int fileChannel, int* result);
  // Under readerLock, not channelLock: closes the readers no channel is bound to.
  void CloseUnusedReaders();
  // Resets and deletes the channel in slot index, under channelLock.
  void DeleteChannel(int index);

  PlayShared shared;  // the hold flag, the clock and the debug counters of this engine's workers
  CRITICAL_SECTION readerLock;   // spin count 4096; guards readers
  std::unique_ptr<FileReader> readers[MAX_OPEN_FILES];
  LumoDecodeCallback callback = nullptr;  // host thread only
  void* callbackUser = nullptr;
  const std::unique_ptr<EngineJobs> jobs;  // host thread only
};
