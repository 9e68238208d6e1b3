#include "engine/file_reader.h"

#include <algorithm>
#include <bit>

#include "avfile/avfile.h"

namespace {

constexpr DWORD BUSY_RETRY_MS = 20;
constexpr DWORD IDLE_PASS_MS = 20;
constexpr int MAX_FRAMES_PER_PASS = 2000000;
constexpr int GROUP_COMPLETE = 99;      // a channel's group counter once its next key frame came
constexpr int FILE_CHANNELS = RecordedFile::kChannels;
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

FileReader::FileReader(FileFrameSink& sink) : m_sink(sink) {}

FileReader::~FileReader() {
  CloseReader();
  if (m_roomEvent) CloseHandle(m_roomEvent);
}

void FileReader::CloseReader() {
  m_quit = 1;
  Stop();
  m_recording.Close();
  m_startPts = 0;
  m_paused = 0;
  m_channelsPaused = 0;
  m_speedRequest = 0;
  m_speed = 0;
  m_backward = 0;
  m_seekRequest = 0;
  m_seekSeconds = 0;
  m_readFromPts = 0;
}

void FileReader::StartForward() {
  m_quit = 0;
  m_backward = 0;
  m_speed = 0;
  StartReader();
}

void FileReader::StartReader() {
  if (m_recording.IsOpen() && !IsRunning()) Start();
}

void FileReader::StartOver() {
  m_streamEnded = false;
  m_sink.EmptyQueues(this);
  // After the queues: a picture of the old reading shown meanwhile would set the clock.
  m_clock->Clear();
}

void FileReader::JumpTo(uint64_t target) {
  uint64_t times[FILE_CHANNELS] = {};
  for (int c = 0; c < FILE_CHANNELS; ++c)
    if (m_recording.HoldsChannel(c)) times[c] = target;
  const uint64_t from = m_recording.KeyFrameAtOrBefore(times);
  m_readFromPts = target;
  // Backward play walks back from there; its groups and key frames show as they come.
  if (!m_backward) m_sink.Reposition(this, target);
  m_recording.SeekKeyFrame(from);
}

void FileReader::ReadOnFromShown() {
  m_streamEnded = false;
  uint64_t shown[FILE_CHANNELS] = {};
  m_sink.RepositionToShown(this, shown);
  m_clock->Clear();
  bool any = false;
  for (uint64_t pts : shown) any = any || pts != 0;
  if (!any) {
    // Nothing shown yet, and what was queued is gone: read again from where reading
    // began (the file's start, or the last jump's target), so no key frame is lost.
    JumpTo(m_readFromPts ? m_readFromPts : m_recording.Record().firstPts);
    return;
  }
  const uint64_t from = m_recording.KeyFrameAtOrBefore(shown);
  m_recording.SeekKeyFrame(from);
}

void FileReader::TurnBackAtShown() {
  StartOver();
  uint64_t shown[FILE_CHANNELS] = {};
  m_sink.BackwardFromShown(this, shown);
  uint64_t earliest = UINT64_MAX;
  for (uint64_t pts : shown)
    if (pts) earliest = std::min(earliest, pts);
  if (earliest == UINT64_MAX) return;
  // Backward play walks back from the key frame after the picture shown, so that its
  // first group is the one of that picture (its workers show nothing later than it).
  m_recording.SeekKeyFrame(earliest);
  AVFILE_FRAME rec{}, second{};
  if (AVFILE_FEForwardIFrame(m_recording.Handle(), &rec, &second) == 0) AVFILE_FEForwardIFrame(m_recording.Handle(), &rec, &second);
}

bool FileReader::ReadsKeysOnly(int passSpeed) const {
  // Paused, steps go one picture at every speed.
  return !m_channelsPaused && (passSpeed >= 5 || (passSpeed >= 2 && (m_recording.Record().channelMask & 0xF0)));
}

void FileReader::FollowSpeedChange() {
  const bool turned = m_backward != m_readingBackward;
  const bool asked = m_speedRequest.exchange(0) != 0;
  const bool sped = asked || m_speed != m_readingSpeed || ReadsKeysOnly(m_speed) != m_readingKeysOnly;
  if (!turned && !sped) return;
  m_readingBackward = m_backward;
  m_readingSpeed = m_speed;
  m_readingKeysOnly = ReadsKeysOnly(m_speed);
  if (m_backward && turned)
    TurnBackAtShown();
  else if (m_backward)
    StartOver();  // the groups or key frames of the old speed go; the walk back goes on
  else
    ReadOnFromShown();  // what the old speed queued goes: the next picture is the one after the picture shown
}

bool FileReader::StepBack() {
  uint64_t targets[FILE_CHANNELS] = {};
  if (!m_sink.BeginRewind(this, targets)) return false;
  int pending = 0;
  for (int c = 0; c < FILE_CHANNELS; ++c) {
    if (targets[c])
      ++pending;
    else
      m_sink.EndRewind(this, c);  // no picture yet: nothing to go back from
  }
  if (pending == 0) return true;
  m_clock->Clear();
  m_streamEnded = false;
  m_inStepBack = true;
  const uint64_t from = m_recording.KeyFrameBefore(targets);
  // The frames before each channel's picture go to its worker, which shows the last one.
  m_recording.SeekKeyFrame(from);
  bool done[FILE_CHANNELS] = {};
  int later[FILE_CHANNELS] = {};  // the channel's frames at or after its picture handed over
  AVFILE_FRAME rec{}, second{};
  while (pending > 0) {
    if (m_quit || m_seekRequest || m_backward) {
      m_inStepBack = false;
      m_sink.AbortRewind(this);
      return true;
    }
    if (AVFILE_FEReadFrame(m_recording.Handle(), &rec, &second) != 0) break;  // the end of the file
    const int c = rec.channel;
    if (!IsFileChannel(c) || !targets[c] || done[c] || !IsVideoFrame(rec)) continue;
    Deliver(rec);
    if (rec.pts < targets[c] || ++later[c] < REORDER_SPAN) continue;
    done[c] = true;
    --pending;
    m_sink.EndRewind(this, c);
  }
  m_inStepBack = false;
  for (int c = 0; c < FILE_CHANNELS; ++c)
    if (targets[c] && !done[c]) m_sink.EndRewind(this, c);
  // Reading goes on from there; each channel passes over the pictures up to the one it shows.
  m_recording.SeekKeyFrame(from);
  return true;
}

void FileReader::Deliver(const AVFILE_FRAME& rec) {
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
      if (m_speed != 0) return;  // sound plays at normal speed only
      code = FRAME_CODE_AUDIO;
      break;
    default:
      return;
  }
  if (m_startPts == 0) m_startPts = rec.pts;
  // A busy channel gets the frame again until it takes it, or until a jump or a change
  // of speed or direction makes it one nobody wants.
  const int direction = m_backward;
  while (!m_quit && !m_seekRequest && !m_speedRequest && m_backward == direction && (m_inStepBack || !m_stepBackRequest)) {
    ++m_handedCount;
    if (m_sink.HandFrame(this, rec.channel, code, rec.data, rec.length, rec.pts) != FileFrameSink::kBusy) return;
    // Woken as the busy channel takes a frame off its queue; the time-out keeps a stop,
    // a jump or a turn from waiting for that.
    WaitForSingleObject(m_roomEvent, BUSY_RETRY_MS);
  }
}

int FileReader::Run(int) {
  // Passes follow each other at once while they read; paused, or at the end of the
  // file, the reader looks again every IDLE_PASS_MS.
  DWORD waitMs = 0;
  uint64_t handedBefore = m_handedCount;
  bool passRan = false;
  while (WaitForSingleObject(stopEvent, waitMs) != WAIT_OBJECT_0 && !m_quit) {
    if (passRan) EndPass(m_handedCount == handedBefore);
    passRan = true;
    handedBefore = m_handedCount;
    waitMs = IDLE_PASS_MS;
    if (!m_recording.IsOpen()) continue;
    // A change of speed or direction first: a step back asked after it goes from what it shows.
    if (!m_seekRequest) FollowSpeedChange();
    if (m_stepBackRequest > 0 && !m_seekRequest) {
      if (m_backward) {
        m_stepBackRequest = 0;  // backward play has no single steps
      } else {
        --m_stepBackRequest;  // first, so that the step back's own hand-overs are not cut short
        if (StepBack()) {
          m_fillWhilePaused = 1;
          waitMs = 0;
        } else {
          ++m_stepBackRequest;
          waitMs = REWIND_RETRY_MS;
        }
        continue;
      }
    }
    if (m_paused && (m_backward || !m_fillWhilePaused)) continue;
    if (m_seekRequest) {
      m_seekRequest = 0;
      m_speedRequest = 0;  // the jump starts over at the speed asked
      m_readingBackward = m_backward;
      m_readingSpeed = m_speed;
      m_readingKeysOnly = ReadsKeysOnly(m_speed);
      StartOver();
      // Jumps count from the first frame handed over; before that, from the file's first frame.
      const uint64_t origin = m_startPts ? m_startPts.load() : m_recording.Record().firstPts;
      // Positions count from there too, not from where a jump before the first frame lands.
      if (!m_startPts) m_startPts = origin;
      const int64_t target = static_cast<int64_t>(origin) + static_cast<int64_t>(m_seekSeconds) * 1000000;
      JumpTo(target > 0 ? static_cast<uint64_t>(target) : 0);
      m_seekSeconds = 0;
      m_sink.ShowNext(this);  // a paused channel shows where the jump went
    }
    const int channelCount = std::popcount(static_cast<unsigned>(m_recording.Record().channelMask & 0xFF));
    if (!m_backward) {
      if (ReadForward() > 0) waitMs = 0;
      continue;
    }
    waitMs = 1;
    if (m_speed >= 5)
      BackwardKeyPass();
    else if (channelCount > 0 && !GroupReversePass(channelCount))
      break;  // the return seek failed; Control command 4 starts the thread again
  }
  return 0;
}

bool FileReader::KeepReading(int passSpeed, bool keysOnly) const {
  return (!m_paused || m_fillWhilePaused) && !m_seekRequest && !m_speedRequest && !m_backward && !m_quit && !m_stepBackRequest &&
         m_speed == passSpeed && ReadsKeysOnly(passSpeed) == keysOnly;
}

int FileReader::ReadForward() {
  // The pass reads at the speed FollowSpeedChange took last: a speed that came after
  // it ends the pass before its first frame, and the next pass follows the change
  // (emptying the queues before it reads again), so no frame is handed over twice.
  const int passSpeed = m_readingSpeed;
  // Fast play of a file with more than four channels, and very fast play, shows key frames only.
  const bool keysOnly = m_readingKeysOnly;
  int handed = 0;
  while (handed < MAX_FRAMES_PER_PASS && KeepReading(passSpeed, keysOnly)) {
    AVFILE_FRAME rec{}, second{};
    const int result =
        keysOnly ? AVFILE_FEForwardIFrame(m_recording.Handle(), &rec, &second) : AVFILE_FEReadFrame(m_recording.Handle(), &rec, &second);
    if (result != 0) {
      // The end (or an error): the next pass tries again, so the reader idles there. The
      // channels' decoders give the pictures they hold back, once.
      if (!m_streamEnded) m_sink.MarkStreamEnd(this, -1);
      m_streamEnded = true;
      return handed;
    }
    m_streamEnded = false;
    if (rec.length == 0 || (rec.type == AVFILE_FRAME_AUDIO && passSpeed != 0)) continue;
    if (rec.type < AVFILE_FRAME_VIDEO_KEY || rec.type > AVFILE_FRAME_AUDIO) continue;
    Deliver(rec);
    // A key frame read alone is a stream of its own: its picture is not held back.
    if (keysOnly) m_sink.MarkStreamEnd(this, rec.channel);
    ++handed;
  }
  return handed;
}

void FileReader::BackwardKeyPass() {
  // One key frame a pass: the channels pace them at the speed, so that the pictures
  // shown go back at its factor.
  AVFILE_FRAME rec{}, second{};
  if (AVFILE_FEBackwardIFrame(m_recording.Handle(), &rec, &second) != 0) return;
  Deliver(rec);
  m_sink.MarkStreamEnd(this, rec.channel);
}

bool FileReader::GroupReversePass(int channelCount) {
  AVFILE_FRAME rec{}, second{};
  bool atStart = false;
  for (int i = 0; i < channelCount && !atStart; ++i) atStart = AVFILE_FEBackwardIFrame(m_recording.Handle(), &rec, &second) != 0;
  if (atStart) {
    // The beginning: the first key frames are shown again, and the walk back starts over.
    m_sink.MarkGroupEnd(this);
    for (int i = 0; i < channelCount; ++i)
      if (AVFILE_FEForwardIFrame(m_recording.Handle(), &rec, &second) == 0) Deliver(rec);
    m_sink.MarkGroupEnd(this);
    for (int i = 0; i < channelCount; ++i) AVFILE_FEBackwardIFrame(m_recording.Handle(), &rec, &second);
    return true;
  }
  // One counter per file channel: 0 before its group, 1..98 inside it, 99 once its next key frame came.
  int counters[FILE_CHANNELS] = {};
  if (rec.type == AVFILE_FRAME_VIDEO_KEY && IsFileChannel(rec.channel)) {
    ++counters[rec.channel];
    Deliver(rec);
  }
  const uint64_t returnPts = rec.pts;
  const unsigned mask = m_recording.Record().channelMask & 0xFF;
  for (;;) {
    if (m_quit) return true;
    if (AVFILE_FEReadFrame(m_recording.Handle(), &rec, &second) != 0) {
      m_sink.MarkGroupEnd(this);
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
  return AVFILE_FESeekIFrame(m_recording.Handle(), static_cast<uint32_t>(returnPts), static_cast<uint32_t>(returnPts >> 32)) == 0;
}

void FileReader::EndPass(bool handedNothing) {
  if (!handedNothing) return;
  {
    std::lock_guard<std::mutex> guard(m_idleLock);
    ++m_idlePasses;
  }
  m_idleChanged.notify_all();
}

bool FileReader::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_idleLock);
  // The pass running now may have begun before the call: the second idle pass from
  // here has begun after it.
  const uint64_t wanted = m_idlePasses + 2;
  return m_idleChanged.wait_for(lock, timeout, [&] { return m_idlePasses >= wanted; });
}
