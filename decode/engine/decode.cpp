#include "engine/decode.h"

#include <cstring>
#include <new>

#include "engine/file_read_work.h"
#include "engine/play_shared.h"

namespace {

constexpr int RESULT_FAILED = -1;
constexpr int RESULT_NO_EXPORT = -2;

uint64_t JoinPts(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

CDecode::CDecode() { InitializeCriticalSectionAndSpinCount(&channelLock, 4096); }

CDecode::~CDecode() {
  CloseAll();
  merge.Stop();
  avi.Stop();
  if (TheFileReader().engine == this) TheFileReader().engine = nullptr;
  DeleteCriticalSection(&channelLock);
}

CDecodeChan* CDecode::Channel(int index) const {
  if (index < 0 || index >= MAX_CHANNELS) return nullptr;
  return channels[index];
}

int CDecode::Init(int) {
  TheFileReader().engine = this;
  return 0;
}

int CDecode::CloseAll() {
  CloseFile();
  {
    CCriticalLock lock(channelLock);
    for (CDecodeChan*& channel : channels) {
      if (!channel) continue;
      channel->Reset();
      delete channel;
      channel = nullptr;
    }
  }
  return StopExport();
}

void CDecode::Release() { delete this; }

int CDecode::OpenChannel(HWND window, int) {
  CCriticalLock lock(channelLock);
  for (int index = 0; index < MAX_CHANNELS; ++index) {
    if (channels[index]) continue;
    channels[index] = new (std::nothrow) CDecodeChan(index, window, callback, callbackUser);
    if (!channels[index]) return RESULT_FAILED;
    ThePlayShared().firstPts = 0;  // GetPlayTime counts from the next frame handed to any channel
    return index;
  }
  return RESULT_FAILED;
}

int CDecode::CloseChannel(int index) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  channel->Reset();
  delete channel;
  channels[index] = nullptr;
  return 0;
}

int CDecode::InputData(int index, int type, const void* data, int len, uint32_t ptsLow, uint32_t ptsHigh) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  if (len < 0 || len > MAX_FRAME_BYTES) return RESULT_FAILED;
  // Headers of playback streams carry nothing the engine reads; everything else must have its bytes.
  const bool readsNothing = type == STREAM_HEADER_PLAYBACK_H264 || type == STREAM_HEADER_PLAYBACK_H265;
  if (!data && !readsNothing) return RESULT_FAILED;
  switch (type) {
    case STREAM_HEADER_LIVE: {
      if (len < 8) return RESULT_FAILED;  // the codec word at offset 4 must be there
      int32_t codec;
      std::memcpy(&codec, static_cast<const uint8_t*>(data) + 4, sizeof codec);
      channel->Restart(CHANNEL_MODE_LIVE, codec == 3 || codec == 4);
      return 0;
    }
    case STREAM_HEADER_PLAYBACK_H264:
      channel->Restart(CHANNEL_MODE_PLAYBACK, 0);
      return 0;
    case STREAM_HEADER_PLAYBACK_H265:
      channel->Restart(CHANNEL_MODE_PLAYBACK, 1);
      return 0;
    default:
      return channel->work.Input(static_cast<uint32_t>(type), data, len, JoinPts(ptsLow, ptsHigh));
  }
}

int CDecode::InputData2(int index, int type, const void* data, int len, uint32_t ptsLow, uint32_t ptsHigh) {
  return InputData(index, type, data, len, ptsLow, ptsHigh);
}

int CDecode::InputIndexedFrame(int index, uint32_t code, const void* data, int len, int frameNo) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  if (len < 0 || len > MAX_FRAME_BYTES || !data) return RESULT_FAILED;
  return channel->work.InputIndexed(code, data, len, frameNo);
}

int CDecode::OpenFileSlot(HWND window) {
  const int index = OpenChannel(window, 0);
  if (index < 0) return index;
  CCriticalLock lock(channelLock);
  channels[index]->work.EmptyQueues();
  return index;
}

int CDecode::OpenFile(HWND window, const char* path) {
  const int index = OpenFileSlot(window);
  if (index < 0) return index;
  const int result = path ? TheFileReader().OpenFileAll(path) : RESULT_FAILED;
  CCriticalLock lock(channelLock);
  if (result != 0) {
    CloseChannel(index);
    return result;
  }
  channels[index]->Restart(CHANNEL_MODE_FILE, TheFileReader().FileIsH265());
  return index;
}

int CDecode::OpenFileChannel(HWND window, const char* path, int fileChannel, int, int) {
  const int index = OpenFileSlot(window);
  if (index < 0) return index;
  CFileReadWorkLumo& reader = TheFileReader();
  int result;
  if (!path || fileChannel < 0 || fileChannel > 7)
    result = RESULT_FAILED;
  else if (!reader.IsFileOpen())
    result = reader.OpenFileOne(path, fileChannel);
  else
    result = (reader.info.channelMask >> fileChannel) & 1 ? 0 : RESULT_FAILED;
  CCriticalLock lock(channelLock);
  if (result != 0) {
    CloseChannel(index);
    return result;
  }
  channels[index]->Restart(CHANNEL_MODE_FILE, reader.info.isH265);
  return index;
}

int CDecode::Control(int index, int command, int value) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  CFileReadWorkLumo& reader = TheFileReader();
  switch (command) {
    case CONTROL_SPEED:
      reader.backward = 0;
      break;
    case CONTROL_PAUSE:
      reader.paused = value;
      break;
    case CONTROL_READ:
      reader.quit = 0;
      reader.backward = 0;
      reader.speed = 0;
      reader.StartReader();
      break;
    case CONTROL_SEEK:
      reader.seekSeconds = value;
      reader.seekRequest = 1;
      reader.paused = 0;
      break;
    case CONTROL_READ_SPEED:
      reader.speed = value;
      break;
    case CONTROL_BACKWARD:
      reader.speed = value;
      reader.backward = 1;
      break;
    default:
      break;
  }
  channel->work.Control(command, value);
  return 0;
}

void CDecode::SetCallback(LumoDecodeCallback newCallback, void* user) {
  callback = newCallback;
  callbackUser = user;
}

int CDecode::GetFileInfo(int index, FileInfo* out) {
  CCriticalLock lock(channelLock);
  if (Channel(index) && out) *out = TheFileReader().info;
  return 0;
}

int CDecode::QueryFileInfo(const char* path, FileInfo* out) {
  if (!path || !out) return RESULT_FAILED;
  return TheFileReader().QueryInfo(path, out);
}

int CDecode::GetPlayTime(int index) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  const uint64_t current = channel->work.CurrentPts(), first = ThePlayShared().firstPts;
  if (current < first) return 0;  // no picture of this channel yet
  return static_cast<int>((current - first) / 1000000);
}

int CDecode::Snapshot(int index, const char* path) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  if (!path) return RESULT_FAILED;
  return channel->work.Snapshot(path);
}

int CDecode::StartExport(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
                         UINT notifyMessage, int startSec, int endSec, int aviFlag) {
  StopExport();
  avi.SetSpan(startSec, endSec);
  const int started =
      avi.Start(sourcePath, outputCount, destFolder, notifyWindow, notifyMessage, ExportKindForFlag(aviFlag));
  return started ? 0 : RESULT_NO_EXPORT;
}

int CDecode::StopExport() { return avi.Stop(); }

int CDecode::SetHold(int on) {
  ThePlayShared().hold = on;
  return 0;
}

int CDecode::StartMerge(const char* destPath, const char* sourcePath, int mask, int audioChannel,
                        uint32_t startLow, uint32_t startHigh, uint32_t endLow, uint32_t endHigh) {
  return merge.Start(destPath, sourcePath, mask, audioChannel, JoinPts(startLow, startHigh),
                     JoinPts(endLow, endHigh));
}

float CDecode::GetMergeProgress() { return merge.Progress(); }

void CDecode::StopMerge() { merge.Stop(); }

int CDecode::CloseFile() {
  TheFileReader().CloseReader();
  return 0;
}

int CDecode::InputVideo(int index, int, const void* data, int len, int, int) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  if (!data || len < 0 || len > MAX_FRAME_BYTES) return RESULT_FAILED;
  channel->work.InputVideo(data, len);
  return 0;
}

void CDecode::MoveGroupsToDisplay() {
  CCriticalLock lock(channelLock);
  for (CDecodeChan* channel : channels)
    if (channel) channel->work.MoveGroupToDisplay();
}
