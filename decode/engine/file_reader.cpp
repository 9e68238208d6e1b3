#include "engine/file_read_work.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "avfile/avfile.h"
#include "engine/decode.h"
#include "engine/file_info.h"

namespace {

constexpr int CHANNEL_BUSY = 99;        // InputData: hand the same frame again later
constexpr DWORD BUSY_RETRY_MS = 20;
constexpr DWORD IDLE_PASS_MS = 20;
constexpr int MAX_FRAMES_PER_PASS = 2000000;
constexpr int GROUP_COMPLETE = 99;      // a channel's group counter once its next key frame came
constexpr int FILE_CHANNELS = 8;
constexpr int OPEN_BUFFER_BYTES = 256;  // the zero block of the selector forms of the open call
constexpr int REWIND_KEYS_LIMIT = 512;  // a step back walks back at most this many key frames
constexpr DWORD REWIND_RETRY_MS = 5;    // a step back waiting for the previous one looks again this soon
// A step back hands a channel's frames on until this many of them lie at or after the
// picture gone back from: a reordering stream decodes the pictures before it from
// frames that come after it in the file.
constexpr int REORDER_SPAN = 4;

bool IsVideoFrame(const AVFILE_FRAME& frame) {
  return frame.type == AVFILE_FRAME_VIDEO_KEY || frame.type == AVFILE_FRAME_VIDEO;
}

bool IsFileChannel(int channel) { return channel >= 0 && channel < FILE_CHANNELS; }

}  // namespace

CFileReadWorkLumo::CFileReadWorkLumo(CDecode* engine) : engine(engine) {}

CFileReadWorkLumo::~CFileReadWorkLumo() {
  CloseReader();
  if (roomEvent) CloseHandle(roomEvent);
}

int CFileReadWorkLumo::OpenAndQuery(const char* path, int selector, bool selectorForm, int& handle,
                                    AVFILE_FILEINFO& fileInfo) {
  uint8_t zeros[OPEN_BUFFER_BYTES] = {};
  int result = selectorForm ? AVFILE_FEOpenFile(path, selector, zeros, 1, 0, &handle)
                            : AVFILE_FEOpenFile(path, 0, nullptr, 0, 0, &handle);
  if (result != 0) {
    std::printf("AVFILE_FEOpenFile failed, ret=%d.\n", result);
    std::fflush(stdout);
    handle = -1;
    return result;
  }
  result = AVFILE_FEGetFileInfo(handle, &fileInfo);
  if (result != 0) {
    std::printf("AVFILE_FEGetFileInfo failed, ret=%d.\n", result);
    std::fflush(stdout);
  }
  return result;
}

int CFileReadWorkLumo::Open(const char* filePath, bool oneChannelForm, int fileChannel) {
  if (fileOpen) return 0;
  int handle = -1;
  AVFILE_FILEINFO fileInfo{};
  const int result = OpenAndQuery(filePath, fileChannel, oneChannelForm, handle, fileInfo);
  if (handle > 0) {
    file = handle;
    fileOpen = 1;
  }
  if (result != 0) return result;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(filePath, error);
  path = error ? std::string(filePath) : absolute.string();
  m_fileInfo = fileInfo;
  // Every open fills the channel mask and the codec too: the channels opened next are
  // checked against them, whichever open came first.
  FillFileInfo(info, fileInfo, FileInfoFields::AllButEnd);
  return 0;
}

int CFileReadWorkLumo::QueryInfo(const char* path, FileInfo* out) {
  int handle = -1;
  AVFILE_FILEINFO fileInfo{};
  const int result = OpenAndQuery(path, 0, true, handle, fileInfo);
  if (result == 0 && out) FillFileInfo(*out, fileInfo, FileInfoFields::All);
  if (handle > 0) AVFILE_FECloseFile(handle);
  return result;
}

void CFileReadWorkLumo::CloseReader() {
  fileOpen = 0;
  quit = 1;
  Stop();
  if (file >= 0) AVFILE_FECloseFile(file);
  file = -1;
  m_fileInfo = AVFILE_FILEINFO{};
  startPts = 0;
  paused = 0;
  channelsPaused = 0;
  speedRequest = 0;
  speed = 0;
  backward = 0;
  seekRequest = 0;
  seekSeconds = 0;
  m_readFromPts = 0;
}

void CFileReadWorkLumo::StartForward() {
  quit = 0;
  backward = 0;
  speed = 0;
  StartReader();
}

void CFileReadWorkLumo::StartReader() {
  if (fileOpen && !IsRunning()) Start();
}

bool CFileReadWorkLumo::HoldsChannel(int fileChannel) const {
  return IsFileChannel(fileChannel) && (info.channelMask >> fileChannel & 1);
}

int CFileReadWorkLumo::FirstChannel() const {
  const unsigned mask = info.channelMask & 0xFF;
  return mask ? std::countr_zero(mask) : 0;
}

void CFileReadWorkLumo::StartOver() {
  m_streamEnded = false;
  if (engine) engine->EmptyFileQueues(this);
  // After the queues: a picture of the old reading shown meanwhile would set the clock.
  clock->Clear();
}

uint64_t CFileReadWorkLumo::KeyFrameAtOrBefore(const uint64_t times[FILE_CHANNELS]) {
  uint64_t after[FILE_CHANNELS] = {};
  for (int c = 0; c < FILE_CHANNELS; ++c) after[c] = times[c] ? times[c] + 1 : 0;
  return RewindStart(after);
}

void CFileReadWorkLumo::JumpTo(uint64_t target) {
  uint64_t times[FILE_CHANNELS] = {};
  for (int c = 0; c < FILE_CHANNELS; ++c)
    if (HoldsChannel(c)) times[c] = target;
  const uint64_t from = KeyFrameAtOrBefore(times);
  m_readFromPts = target;
  // Backward play walks back from there; its groups and key frames show as they come.
  if (engine && !backward) engine->RepositionFile(this, target);
  AVFILE_FESeekIFrame(file, static_cast<uint32_t>(from), static_cast<uint32_t>(from >> 32));
}

void CFileReadWorkLumo::ReadOnFromShown() {
  m_streamEnded = false;
  uint64_t shown[FILE_CHANNELS] = {};
  if (engine) engine->RepositionFileToShown(this, shown);
  clock->Clear();
  bool any = false;
  for (uint64_t pts : shown) any = any || pts != 0;
  if (!any) {
    // Nothing shown yet, and what was queued is gone: read again from where reading
    // began (the file's start, or the last jump's target), so no key frame is lost.
    JumpTo(m_readFromPts ? m_readFromPts : m_fileInfo.firstPts);
    return;
  }
  const uint64_t from = KeyFrameAtOrBefore(shown);
  AVFILE_FESeekIFrame(file, static_cast<uint32_t>(from), static_cast<uint32_t>(from >> 32));
}

void CFileReadWorkLumo::TurnBackAtShown() {
  StartOver();
  uint64_t shown[FILE_CHANNELS] = {};
  if (engine) engine->BackwardFromShown(this, shown);
  uint64_t earliest = UINT64_MAX;
  for (uint64_t pts : shown)
    if (pts) earliest = std::min(earliest, pts);
  if (earliest == UINT64_MAX) return;
  // Backward play walks back from the key frame after the picture shown, so that its
  // first group is the one of that picture (its workers show nothing later than it).
  AVFILE_FESeekIFrame(file, static_cast<uint32_t>(earliest), static_cast<uint32_t>(earliest >> 32));
  AVFILE_FRAME rec{}, second{};
  if (AVFILE_FEForwardIFrame(file, &rec, &second) == 0) AVFILE_FEForwardIFrame(file, &rec, &second);
}

bool CFileReadWorkLumo::ReadsKeysOnly(int passSpeed) const {
  // Paused, steps go one picture at every speed.
  return !channelsPaused && (passSpeed >= 5 || (passSpeed >= 2 && (m_fileInfo.channelMask & 0xF0)));
}

void CFileReadWorkLumo::FollowSpeedChange() {
  const bool turned = backward != m_readingBackward;
  const bool asked = speedRequest.exchange(0) != 0;
  const bool sped = asked || speed != m_readingSpeed || ReadsKeysOnly(speed) != m_readingKeysOnly;
  if (!turned && !sped) return;
  m_readingBackward = backward;
  m_readingSpeed = speed;
  m_readingKeysOnly = ReadsKeysOnly(speed);
  if (backward && turned)
    TurnBackAtShown();
  else if (backward)
    StartOver();  // the groups or key frames of the old speed go; the walk back goes on
  else
    ReadOnFromShown();  // what the old speed queued goes: the next picture is the one after the picture shown
}

uint64_t CFileReadWorkLumo::RewindStart(const uint64_t targets[FILE_CHANNELS]) {
  uint64_t earliest = UINT64_MAX;
  int missing = 0;
  for (int c = 0; c < FILE_CHANNELS; ++c)
    if (targets[c]) {
      earliest = std::min(earliest, targets[c]);
      ++missing;
    }
  bool covered[FILE_CHANNELS] = {};
  uint64_t from = earliest;
  AVFILE_FRAME rec{}, second{};
  const auto cover = [&](const AVFILE_FRAME& key) {
    if (IsFileChannel(key.channel) && targets[key.channel] && !covered[key.channel] && key.pts < targets[key.channel]) {
      covered[key.channel] = true;
      --missing;
    }
  };
  const auto seekFound = [&] {
    AVFILE_FESeekIFrame(file, static_cast<uint32_t>(earliest - 1), static_cast<uint32_t>((earliest - 1) >> 32));
    return AVFILE_FEForwardIFrame(file, &rec, &second);  // the key frame the seek found
  };
  int result = seekFound();
  if (result == 0) {
    // The other channels' key frames of the same moment follow it in the file.
    from = std::min(from, rec.pts);
    AVFILE_FRAME next = rec;
    for (int walked = 0; walked < REWIND_KEYS_LIMIT && missing > 0 && next.pts < earliest; ++walked) {
      cover(next);
      if (AVFILE_FEForwardIFrame(file, &next, &second) != 0) break;
    }
    if (missing > 0) result = seekFound();
  }
  for (int walked = 0; result == 0 && missing > 0 && walked < REWIND_KEYS_LIMIT; ++walked) {
    if (rec.pts < from) from = rec.pts;
    cover(rec);
    if (missing > 0) result = AVFILE_FEBackwardIFrame(file, &rec, &second);
  }
  return from;
}

bool CFileReadWorkLumo::StepBack() {
  if (!engine) return true;
  uint64_t targets[FILE_CHANNELS] = {};
  if (!engine->BeginFileRewind(this, targets)) return false;
  int pending = 0;
  for (int c = 0; c < FILE_CHANNELS; ++c) {
    if (targets[c])
      ++pending;
    else
      engine->EndFileRewind(this, c);  // no picture yet: nothing to go back from
  }
  if (pending == 0) return true;
  clock->Clear();
  m_streamEnded = false;
  m_inStepBack = true;
  const uint64_t from = RewindStart(targets);
  // The frames before each channel's picture go to its worker, which shows the last one.
  AVFILE_FESeekIFrame(file, static_cast<uint32_t>(from), static_cast<uint32_t>(from >> 32));
  bool done[FILE_CHANNELS] = {};
  int later[FILE_CHANNELS] = {};  // the channel's frames at or after its picture handed over
  AVFILE_FRAME rec{}, second{};
  while (pending > 0) {
    if (quit || seekRequest || backward) {
      m_inStepBack = false;
      engine->AbortFileRewind(this);
      return true;
    }
    if (AVFILE_FEReadFrame(file, &rec, &second) != 0) break;  // the end of the file
    const int c = rec.channel;
    if (!IsFileChannel(c) || !targets[c] || done[c] || !IsVideoFrame(rec)) continue;
    Deliver(rec);
    if (rec.pts < targets[c] || ++later[c] < REORDER_SPAN) continue;
    done[c] = true;
    --pending;
    engine->EndFileRewind(this, c);
  }
  m_inStepBack = false;
  for (int c = 0; c < FILE_CHANNELS; ++c)
    if (targets[c] && !done[c]) engine->EndFileRewind(this, c);
  // Reading goes on from there; each channel passes over the pictures up to the one it shows.
  AVFILE_FESeekIFrame(file, static_cast<uint32_t>(from), static_cast<uint32_t>(from >> 32));
  return true;
}

void CFileReadWorkLumo::Deliver(const AVFILE_FRAME& rec) {
  if (rec.length <= 0 || !rec.data) return;
  uint32_t code;
  switch (rec.type) {
    case AVFILE_FRAME_VIDEO_KEY:
      code = FRAME_CODE_VIDEO_KEY;
      break;
    case AVFILE_FRAME_VIDEO:
      code = FRAME_CODE_VIDEO;
      break;
    case AVFILE_FRAME_AUDIO:
      if (speed != 0) return;  // sound plays at normal speed only
      code = FRAME_CODE_AUDIO;
      break;
    default:
      return;
  }
  if (startPts == 0) startPts = rec.pts;
  if (!engine) return;
  // A busy channel gets the frame again until it takes it, or until a jump or a change
  // of speed or direction makes it one nobody wants.
  const int direction = backward;
  while (!quit && !seekRequest && !speedRequest && backward == direction && (m_inStepBack || !stepBackRequest)) {
    if (engine->HandFileFrame(this, rec.channel, code, rec.data, rec.length, rec.pts) != CHANNEL_BUSY) return;
    // Woken as the busy channel takes a frame off its queue; the time-out keeps a stop,
    // a jump or a turn from waiting for that.
    WaitForSingleObject(roomEvent, BUSY_RETRY_MS);
  }
}

int CFileReadWorkLumo::Run(int) {
  // Passes follow each other at once while they read; paused, or at the end of the
  // file, the reader looks again every IDLE_PASS_MS.
  DWORD waitMs = 0;
  while (WaitForSingleObject(stopEvent, waitMs) != WAIT_OBJECT_0 && !quit) {
    waitMs = IDLE_PASS_MS;
    if (!fileOpen) continue;
    // A change of speed or direction first: a step back asked after it goes from what it shows.
    if (!seekRequest) FollowSpeedChange();
    if (stepBackRequest > 0 && !seekRequest) {
      if (backward) {
        stepBackRequest = 0;  // backward play has no single steps
      } else {
        --stepBackRequest;  // first, so that the step back's own hand-overs are not cut short
        if (StepBack()) {
          fillWhilePaused = 1;
          waitMs = 0;
        } else {
          ++stepBackRequest;
          waitMs = REWIND_RETRY_MS;
        }
        continue;
      }
    }
    if (paused && (backward || !fillWhilePaused)) continue;
    if (seekRequest) {
      seekRequest = 0;
      speedRequest = 0;  // the jump starts over at the speed asked
      m_readingBackward = backward;
      m_readingSpeed = speed;
      m_readingKeysOnly = ReadsKeysOnly(speed);
      StartOver();
      // Jumps count from the first frame handed over; before that, from the file's first frame.
      const uint64_t origin = startPts ? startPts.load() : m_fileInfo.firstPts;
      // Positions count from there too, not from where a jump before the first frame lands.
      if (!startPts) startPts = origin;
      const int64_t target = static_cast<int64_t>(origin) + static_cast<int64_t>(seekSeconds) * 1000000;
      JumpTo(target > 0 ? static_cast<uint64_t>(target) : 0);
      seekSeconds = 0;
      if (engine) engine->ShowNextOfFile(this);  // a paused channel shows where the jump went
    }
    const int channelCount = std::popcount(static_cast<unsigned>(m_fileInfo.channelMask & 0xFF));
    if (!backward) {
      if (ReadForward() > 0) waitMs = 0;
      continue;
    }
    waitMs = 1;
    if (speed >= 5)
      BackwardKeyPass();
    else if (channelCount > 0 && !GroupReversePass(channelCount))
      break;  // the return seek failed; Control command 4 starts the thread again
  }
  return 0;
}

bool CFileReadWorkLumo::KeepReading(int passSpeed, bool keysOnly) const {
  return (!paused || fillWhilePaused) && !seekRequest && !speedRequest && !backward && !quit && !stepBackRequest &&
         speed == passSpeed && ReadsKeysOnly(passSpeed) == keysOnly;
}

int CFileReadWorkLumo::ReadForward() {
  const int passSpeed = speed;
  // Fast play of a file with more than four channels, and very fast play, shows key frames only.
  const bool keysOnly = ReadsKeysOnly(passSpeed);
  int handed = 0;
  while (handed < MAX_FRAMES_PER_PASS) {
    AVFILE_FRAME rec{}, second{};
    const int result =
        keysOnly ? AVFILE_FEForwardIFrame(file, &rec, &second) : AVFILE_FEReadFrame(file, &rec, &second);
    if (result != 0) {
      // The end (or an error): the next pass tries again, so the reader idles there. The
      // channels' decoders give the pictures they hold back, once.
      if (!m_streamEnded && engine) engine->MarkFileStreamEnd(this, -1);
      m_streamEnded = true;
      return handed;
    }
    m_streamEnded = false;
    if (rec.length == 0 || (rec.type == AVFILE_FRAME_AUDIO && passSpeed != 0)) continue;
    if (rec.type < AVFILE_FRAME_VIDEO_KEY || rec.type > AVFILE_FRAME_AUDIO) continue;
    Deliver(rec);
    // A key frame read alone is a stream of its own: its picture is not held back.
    if (keysOnly && engine) engine->MarkFileStreamEnd(this, rec.channel);
    ++handed;
    if (!KeepReading(passSpeed, keysOnly)) return handed;
  }
  return handed;
}

void CFileReadWorkLumo::BackwardKeyPass() {
  // One key frame a pass: the channels pace them at the speed, so that the pictures
  // shown go back at its factor.
  AVFILE_FRAME rec{}, second{};
  if (AVFILE_FEBackwardIFrame(file, &rec, &second) != 0) return;
  Deliver(rec);
  if (engine) engine->MarkFileStreamEnd(this, rec.channel);
}

bool CFileReadWorkLumo::GroupReversePass(int channelCount) {
  AVFILE_FRAME rec{}, second{};
  bool atStart = false;
  for (int i = 0; i < channelCount && !atStart; ++i) atStart = AVFILE_FEBackwardIFrame(file, &rec, &second) != 0;
  if (atStart) {
    // The beginning: the first key frames are shown again, and the walk back starts over.
    if (engine) engine->MarkFileGroupEnd(this);
    for (int i = 0; i < channelCount; ++i)
      if (AVFILE_FEForwardIFrame(file, &rec, &second) == 0) Deliver(rec);
    if (engine) engine->MarkFileGroupEnd(this);
    for (int i = 0; i < channelCount; ++i) AVFILE_FEBackwardIFrame(file, &rec, &second);
    return true;
  }
  // One counter per file channel: 0 before its group, 1..98 inside it, 99 once its next key frame came.
  int counters[FILE_CHANNELS] = {};
  if (rec.type == AVFILE_FRAME_VIDEO_KEY && IsFileChannel(rec.channel)) {
    ++counters[rec.channel];
    Deliver(rec);
  }
  const uint64_t returnPts = rec.pts;
  const unsigned mask = m_fileInfo.channelMask & 0xFF;
  for (;;) {
    if (quit) return true;
    if (AVFILE_FEReadFrame(file, &rec, &second) != 0) {
      if (engine) engine->MarkFileGroupEnd(this);
      break;
    }
    if (!IsFileChannel(rec.channel)) continue;
    int& counter = counters[rec.channel];
    if (rec.type == AVFILE_FRAME_VIDEO_KEY)
      counter = counter > 0 ? GROUP_COMPLETE : 1;
    else if (rec.type == AVFILE_FRAME_VIDEO) {
      if (counter > 0 && counter < GROUP_COMPLETE) ++counter;
    } else {
      continue;  // sound is not played backward
    }
    bool allComplete = true;
    for (int c = 0; c < FILE_CHANNELS; ++c)
      if ((mask >> c & 1) && counters[c] < GROUP_COMPLETE) allComplete = false;
    if (allComplete) break;
    if (counter >= 1 && counter < GROUP_COMPLETE) Deliver(rec);
  }
  return AVFILE_FESeekIFrame(file, static_cast<uint32_t>(returnPts), static_cast<uint32_t>(returnPts >> 32)) == 0;
}
