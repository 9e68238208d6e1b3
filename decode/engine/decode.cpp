#include "engine/decode.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "engine/file_reader.h"
#include "engine/play_shared.h"
#include "engine/snapshot_exif.h"
#include "platform/byte_reader.h"

namespace {

constexpr int RESULT_FAILED = -1;
constexpr int RESULT_NO_EXPORT = -2;

uint64_t JoinPts(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

// A remote playback stream's begin as a time stamp: the recording's start (u64 at 24)
// plus the begin ms (u32 at 40) of its stream information, when that is there and
// valid (u32 1 at 32); 0 for none, or a begin at the recording's start.
uint64_t PlaybackBeginPts(const void* data, int len) {
  constexpr int INFO_BYTES = 44;
  if (!data || len < INFO_BYTES) return 0;
  lumo::LeReader info(static_cast<const uint8_t*>(data), static_cast<size_t>(len));
  const uint32_t beginMs = info.U32At(40);
  if (info.U32At(32) != 1 || beginMs == 0) return 0;
  return info.U64At(24) + uint64_t{beginMs} * 1000;
}

// A file's channels count their time from the file's first frame, each stream from its own.
uint64_t OriginPts(CDecodeChan& channel) {
  return channel.reader ? channel.reader->m_startPts.load() : channel.work.FirstPts();
}

// Milliseconds from the channel's origin to its current picture; -1 without one.
int PictureMs(CDecodeChan& channel) {
  uint64_t pts = 0;
  const uint64_t first = OriginPts(channel);
  // The last test keeps the unsigned subtraction below from wrapping when the picture lies before
  // the origin.
  if (!channel.work.CurrentPicturePts(&pts) || first == 0 || pts < first) return RESULT_FAILED;
  const uint64_t ms = (pts - first) / 1000;
  return ms > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(ms);
}

}  // namespace

CDecode::CDecode(std::unique_ptr<EngineJobs> engineJobs) : jobs(std::move(engineJobs)) {
  InitializeCriticalSectionAndSpinCount(&readerLock, 4096);
}

CDecode::~CDecode() {
  CloseAll();
  jobs->StopMerge();
  jobs->StopExport(false);
  DeleteCriticalSection(&readerLock);
}

// Each open file has a reader of the engine's own, made by the open; nothing to bind.
int CDecode::Init(int) { return 0; }

int CDecode::CloseAll() {
  // Files go first: with every channel unbound and the readers gone, no reader thread hands over
  // frames while the channels are deleted. A running merge is not stopped here.
  CloseFile();
  {
    CCriticalLock lock(channelLock);
    for (int index = 0; index < MAX_CHANNELS; ++index)
      if (channels[index]) DeleteChannel(index);
  }
  return StopExport();
}

void CDecode::Release() { delete this; }

int CDecode::OpenChannel(HWND window, int) {
  CCriticalLock lock(channelLock);
  for (int index = 0; index < MAX_CHANNELS; ++index) {
    if (channels[index]) continue;
    channels[index] = new (std::nothrow) CDecodeChan(index, window, callback, callbackUser, shared);
    if (!channels[index]) return RESULT_FAILED;
    return index;
  }
  return RESULT_FAILED;
}

void CDecode::DeleteChannel(int index) {
  CDecodeChan* channel = channels[index];
  channel->Reset();
  delete channel;
  channels[index] = nullptr;
}

int CDecode::CloseChannel(int index) {
  {
    // Released again before readerLock is taken, because readerLock is the outer of the two;
    // taking them the other way round could deadlock with an open.
    CCriticalLock lock(channelLock);
    if (!Channel(index)) return 0;
    DeleteChannel(index);
  }
  // The file goes with the last of its channels.
  CCriticalLock lock(readerLock);
  CloseUnusedReaders();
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
      const uint32_t codec = lumo::LeReader(static_cast<const uint8_t*>(data), static_cast<size_t>(len)).U32At(4);
      channel->BindFile(nullptr, -1);
      return channel->Restart(CHANNEL_MODE_LIVE, codec == 3 || codec == 4) ? 0 : RESULT_FAILED;
    }
    case STREAM_HEADER_PLAYBACK_H264:
    case STREAM_HEADER_PLAYBACK_H265: {
      const int isH265 = type == STREAM_HEADER_PLAYBACK_H265 ? 1 : 0;
      // The unit's playback jumped: the same channel goes on with the new stream, its
      // picture shown until the new one comes (no black picture between), its pause kept.
      if (channel->mode == CHANNEL_MODE_PLAYBACK && !channel->reader && channel->work.Started() &&
          channel->work.IsH265() == isH265) {
        channel->work.StartStreamAgain();
      } else {
        channel->BindFile(nullptr, -1);
        if (!channel->Restart(CHANNEL_MODE_PLAYBACK, isH265)) return RESULT_FAILED;
      }
      // The unit sends from the last key frame at or before the begin: what lies before
      // it is decoded without being shown, and the picture at the begin comes first.
      if (const uint64_t begin = PlaybackBeginPts(data, len)) channel->work.Reposition(begin, false);
      return 0;
    }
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

FileReader* CDecode::ReaderFor(const char* path, bool oneChannelForm, int fileChannel, int* result) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
  const std::string wanted = error ? std::string(path) : absolute.string();
  std::unique_ptr<FileReader>* freeSlot = nullptr;
  for (std::unique_ptr<FileReader>& reader : readers) {
    if (reader && reader->Path() == wanted) return reader.get();
    if (!reader && !freeSlot) freeSlot = &reader;
  }
  *result = RESULT_FAILED;
  if (!freeSlot) return nullptr;  // as many files open as the engine plays at once
  auto reader = std::make_unique<FileReader>(*this);
  *result = reader->Open(path, oneChannelForm, fileChannel);
  if (*result != 0) return nullptr;
  *freeSlot = std::move(reader);
  return freeSlot->get();
}

void CDecode::CloseUnusedReaders() {
  std::unique_ptr<FileReader> unused[MAX_OPEN_FILES];
  {
    CCriticalLock lock(channelLock);
    for (int slot = 0; slot < MAX_OPEN_FILES; ++slot) {
      if (!readers[slot]) continue;
      bool bound = false;
      for (CDecodeChan* channel : channels) bound = bound || (channel && channel->reader == readers[slot].get());
      if (!bound) unused[slot] = std::move(readers[slot]);
    }
  }
  // Closed without channelLock: a reader's thread may be waiting for it.
  for (std::unique_ptr<FileReader>& reader : unused) reader.reset();
}

int CDecode::OpenFileInto(HWND window, const char* path, bool oneChannelForm, int fileChannel) {
  if (!path) return RESULT_FAILED;
  const int index = OpenChannel(window, 0);
  if (index < 0) return index;
  CCriticalLock readersHeld(readerLock);
  int result = 0;
  FileReader* reader = ReaderFor(path, oneChannelForm, fileChannel, &result);
  if (reader && fileChannel < 0) fileChannel = reader->FirstChannel();
  if (reader && !reader->HoldsChannel(fileChannel)) result = RESULT_FAILED;
  bool started = false;
  if (result == 0) {
    CCriticalLock lock(channelLock);
    CDecodeChan* channel = channels[index];
    channel->BindFile(reader, fileChannel, reader->Clock(), reader->RoomEvent());
    started = channel->Restart(CHANNEL_MODE_FILE, reader->FileIsH265());
    if (!started) channel->BindFile(nullptr, -1);
  }
  if (!started) {
    {
      CCriticalLock lock(channelLock);
      DeleteChannel(index);
    }
    CloseUnusedReaders();  // a file opened for this channel alone is closed again
    return result != 0 ? result : RESULT_FAILED;
  }
  return index;
}

int CDecode::OpenFile(HWND window, const char* path) {
  const int index = OpenFileInto(window, path, false, -1);
  if (index < 0) return index;
  CCriticalLock lock(channelLock);
  // The reader starts only after its channel is bound, or the first frames would find no channel
  // and be passed over. OpenFileChannel does not start it, which leaves time to bind more channels
  // of the file.
  if (CDecodeChan* channel = Channel(index); channel && channel->reader) channel->reader->StartReader();
  return index;
}

int CDecode::OpenFileChannel(HWND window, const char* path, int fileChannel, int, int) {
  if (fileChannel < 0 || fileChannel > 7) return RESULT_FAILED;  // no file holds it
  return OpenFileInto(window, path, true, fileChannel);
}

int CDecode::Control(int index, int command, int value) {
  if (command == CONTROL_EXPORT_REFUSAL) return jobs->ExportRefusal(value == 1);
  if (command == CONTROL_EXPORT_STOP) return jobs->StopExport(value == 1);
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  if (command == CONTROL_PICTURE_TIME) return PictureMs(*channel);
  if (command == CONTROL_FILE_CHANNEL) return channel->reader ? channel->readerChannel : RESULT_FAILED;
  // The reader side goes to the channel's own file; a channel without one has none.
  if (FileReader* reader = channel->reader) {
    switch (command) {
      case CONTROL_SPEED:
        // The reader reads at its channels' speed (key frames only, sound or none), so
        // that a reader left at another code drops no sound.
        reader->m_speed = value;
        reader->m_backward = 0;
        reader->m_speedRequest = 1;
        break;
      case CONTROL_PAUSE:
        reader->m_paused = value;
        reader->m_channelsPaused = value;
        reader->m_fillWhilePaused = 0;
        // Resumed with sound: the sound decoded ahead waited behind the pause's silence;
        // reading starts over from the picture shown, so that it plays in step again.
        if (!value && channel->work.SoundOpen()) reader->m_speedRequest = 1;
        break;
      case CONTROL_STEP:
        if (value < 0)
          ++reader->m_stepBackRequest;
        else
          reader->m_fillWhilePaused = 1;  // the next pictures must come while paused
        break;
      case CONTROL_SOUND:
        // The sound of the frames read ahead was not kept while it was off: reading
        // starts over from the picture shown, so that it plays from there.
        if (value == 1) reader->m_speedRequest = 1;
        break;
      case CONTROL_READ:
        reader->StartForward();
        break;
      case CONTROL_SEEK:
        reader->m_seekSeconds = value;
        reader->m_seekRequest = 1;
        reader->m_paused = 0;
        break;
      case CONTROL_READ_SPEED:
        reader->m_speed = value;
        break;
      case CONTROL_BACKWARD:
        reader->m_speed = value;
        reader->m_backward = 1;
        reader->m_speedRequest = 1;
        break;
      default:
        break;
    }
  }
  channel->work.Control(command, value);
  // A remote playback channel's jump to a picture time: the unit sends from the key
  // frame before it, and what lies before it is decoded without being shown.
  const uint64_t origin = channel->work.FirstPts();
  if (command == CONTROL_POSITION && value > 0 && !channel->reader && channel->mode == CHANNEL_MODE_PLAYBACK && origin)
    channel->work.Reposition(origin + static_cast<uint64_t>(value) * 1000, false);
  return 0;
}

void CDecode::SetCallback(LumoDecodeCallback newCallback, void* user) {
  callback = newCallback;
  callbackUser = user;
}

int CDecode::GetFileInfo(int index, FileInfo* out) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (channel && out) *out = channel->reader ? channel->reader->Info() : FileInfo{};
  return 0;
}

int CDecode::QueryFileInfo(const char* path, FileInfo* out) {
  if (!path || !out) return RESULT_FAILED;
  return FileReader::QueryInfo(path, out);
}

int CDecode::GetPlayTime(int index) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  const uint64_t current = channel->work.CurrentPts();
  const uint64_t first = OriginPts(*channel);
  if (first == 0 || current < first) return 0;  // no picture of this channel yet
  // Whole seconds, rounded down: 2,999,999 microseconds past the origin still give 2.
  return static_cast<int>((current - first) / 1000000);
}

int CDecode::Snapshot(int index, const char* path) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  if (!path) return RESULT_FAILED;
  // When the picture was taken, and by which channel of a file, in its EXIF.
  const int pictureMs = PictureMs(*channel);
  const JpegExif exif = channel->reader && pictureMs >= 0
                            ? RecordedPictureExif(channel->reader->Info(), pictureMs, channel->readerChannel)
                            : LivePictureExif(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
  return channel->work.Snapshot(path, jobs->Snapshots(), &exif);
}

int CDecode::StartExport(const char* sourcePath, int* outputCount, const char* destFolder, HWND notifyWindow,
                         UINT notifyMessage, int startSec, int endSec, int aviFlag) {
  StopExport();
  const bool started =
      jobs->StartExport(sourcePath, outputCount, destFolder, notifyWindow, notifyMessage, startSec, endSec, aviFlag);
  return started ? 0 : RESULT_NO_EXPORT;
}

int CDecode::StopExport() { return jobs->StopExport(false); }

int CDecode::SetHold(int on) {
  shared.hold = on;
  return 0;
}

int CDecode::StartMerge(const char* destPath, const char* sourcePath, int mask, int audioChannel,
                        uint32_t startLow, uint32_t startHigh, uint32_t endLow, uint32_t endHigh) {
  return jobs->StartMerge(destPath, sourcePath, mask, audioChannel, JoinPts(startLow, startHigh),
                          JoinPts(endLow, endHigh));
}

float CDecode::GetMergeProgress() { return jobs->MergeProgress(); }

void CDecode::StopMerge() { jobs->StopMerge(); }

int CDecode::CloseFile() {
  CCriticalLock readersHeld(readerLock);
  {
    CCriticalLock lock(channelLock);
    // With every binding removed, CloseUnusedReaders finds all readers unused and closes them; the
    // channels themselves stay open. readerLock is held throughout so that no open can bind a file
    // in between.
    for (CDecodeChan* channel : channels)
      if (channel) channel->BindFile(nullptr, -1);
  }
  CloseUnusedReaders();
  return 0;
}

int CDecode::InputVideo(int index, int, const void* data, int len, int, int) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return 0;
  if (!data || len < 0 || len > MAX_FRAME_BYTES) return RESULT_FAILED;
  return channel->work.InputVideo(data, len);
}

bool CDecode::ChannelSettled(int index) {
  CCriticalLock lock(channelLock);
  CDecodeChan* channel = Channel(index);
  if (!channel) return true;
  if (channel->reader && channel->reader->RequestsPending()) return false;
  return channel->work.Settled();
}

int CDecode::OpenFiles() {
  CCriticalLock lock(readerLock);
  int open = 0;
  for (const std::unique_ptr<FileReader>& reader : readers) open += reader != nullptr;
  return open;
}
