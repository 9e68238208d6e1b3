#pragma once

// CDecode: the engine object behind CLumo_Decode, with its table of 128 channels.
//
// Locks, outermost first: channelLock (this file) > the play workers' library-wide
// queue and picture locks > per-worker and per-renderer locks > the audio player's.
// channelLock guards the table and every per-channel call; the file reader thread
// takes it through InputData for each frame.

#include "engine/decode_chan.h"
#include "engine/merge_job.h"
#include "export/avi.h"
#include "lumo/lumo_decode.h"
#include "platform/sys.h"

constexpr int MAX_CHANNELS = 128;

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

  // Under channelLock: every open channel moves its backward group to display (the reader).
  void MoveGroupsToDisplay();
  const CAvi& ExportController() const { return avi; }
  // The channel in slot index, or null. Hold channelLock (or be the only thread) while using it.
  CDecodeChan* ChannelAt(int index) const { return Channel(index); }

 private:
  // The channel in slot index, or null for an empty or impossible slot. Call under channelLock.
  CDecodeChan* Channel(int index) const;
  // Opens a channel and empties its queues; the open-file operations start so.
  int OpenFileSlot(HWND window);

  CRITICAL_SECTION channelLock;  // spin count 4096; guards channels and the calls into them
  CDecodeChan* channels[MAX_CHANNELS] = {};
  LumoDecodeCallback callback = nullptr;  // host thread only
  void* callbackUser = nullptr;
  CAvi avi;          // host thread only
  CMergeJob merge;   // host thread only
};
