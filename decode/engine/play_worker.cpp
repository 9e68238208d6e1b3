#include "engine/play_work.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "engine/decode_chan.h"
#include "engine/h265.h"
#include "engine/hw26x_decoder.h"
#include "export/jpeg_writer.h"
#include "lumo/frame_formats.h"
#include "platform/clock.h"
#include "render/yuv2rgb.h"

namespace {

// A picture is kept up to the rows of 1920 x 1080 pixels.
constexpr int PLANE_BYTES = 2073600;
constexpr int MAX_PICTURE_WIDTH = 4096;
// The converters' vector code may read a little past the last row of a picture's planes;
// the slack behind every buffer takes that.
constexpr size_t SLACK_BYTES = 4 * MAX_PICTURE_WIDTH + 64;

constexpr int RESULT_BUSY = 99;
constexpr int RESULT_FAILED = -1;
constexpr size_t DISPLAY_LIST_LIMIT = 60;  // backward play: pictures waiting to be shown
constexpr size_t LIVE_FLUSH_LIMIT = 1000;  // a live key frame empties a queue longer than this
// With nothing to do the worker still looks at its window this often, so that a
// resized window gets its picture again.
constexpr auto IDLE_WAIT = std::chrono::milliseconds(50);
// A step longer than this, times the speed's factor, is a gap, not the frame interval: at
// key-frame speeds the step between key frames (4 s groups at x16 and beyond) is the interval.
constexpr uint64_t GAP_STEP_US = 2000000;
constexpr int FAST_KEY_FRAMES_SPEED = 5;  // from this speed on, backward play gets key frames only
constexpr int DRAIN_LIMIT = 32;           // more pictures than a decoder holds back

bool IsVideo(uint32_t code) { return code == FRAME_CODE_VIDEO_KEY || code == FRAME_CODE_VIDEO; }

uint64_t NowMs() { return lumo::CurrentClock().NowMs(); }

uint8_t* NewBuffer(size_t bytes) { return new (std::nothrow) uint8_t[bytes + SLACK_BYTES]; }

// Copies rows of width bytes from a plane read with stride into tightly packed rows.
void CopyRows(uint8_t* to, const uint8_t* from, int stride, int rowBytes, int rows) {
  for (int row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<size_t>(row) * rowBytes, from + static_cast<ptrdiff_t>(row) * stride,
                static_cast<size_t>(rowBytes));
}

// The speed as the pacing lines print it: 2 to the power of the code (0 for slow codes).
int PrintedSpeed(int exponent) { return static_cast<int>(std::ldexp(1.0, exponent)); }

// One pacing debug line of the given kind with its values; updates the kind's previous values.
void WriteDebugLine(const char* kind, DebugLineState& state, uint64_t pts, int printedSpeed, bool ptsFalls, int count) {
  const DWORD now = GetTickCount();
  const int timeDiff = static_cast<int>(now - state.lastTick.load());
  const uint64_t previous = state.lastPts.load();
  const int64_t ptsDiff = static_cast<int64_t>(ptsFalls ? previous - pts : pts - previous);
  const double rate = timeDiff != 0 ? static_cast<double>(ptsDiff) / timeDiff / 1000.0 : 0.0;
  char line[256];
  std::snprintf(line, sizeof line,
                "%sframe  time %d  pts  %" PRId64 "   speed   %d   timediff %d   ptsdiff %" PRId64
                "  %.2f  %d -----\r\n",
                kind, static_cast<int>(now), static_cast<int64_t>(pts), printedSpeed, timeDiff, ptsDiff, rate, count);
  OutputDebugString(line);
  state.lastTick = now;
  state.lastPts = pts;
}

template <class Decoder>
void ReadPicture(const Decoder& decoder, int& width, int& height, const uint8_t* plane[3], int stride[3]) {
  width = decoder.PictureWidth();
  height = decoder.PictureHeight();
  for (int index = 0; index < 3; ++index) {
    plane[index] = decoder.PicturePlane(index);
    stride[index] = decoder.PictureStride(index);
  }
}

}  // namespace

CPlayWork::CPlayWork(CDecodeChan* owner) : owner(owner), clock(ownClock) {
  InitializeCriticalSectionAndSpinCount(&listLock, 4096);
  InitializeCriticalSectionAndSpinCount(&decodeLock, 4096);
  InitializeCriticalSectionAndSpinCount(&pictureLock, 4096);
}

CPlayWork::~CPlayWork() {
  Stop();
  DeleteCriticalSection(&listLock);
  DeleteCriticalSection(&decodeLock);
  DeleteCriticalSection(&pictureLock);
}

// --- Start and stop (the owner's threads, under channelLock) ---

bool CPlayWork::Start(HWND newWindow, int newIsH265) {
  window = newWindow;
  isH265 = newIsH265 ? 1 : 0;
  {
    CCriticalLock lock(pictureLock);
    width = height = 0;
  }
  if (isH265 && !h265Decoder) {
    h265Decoder.reset(new (std::nothrow) CH265);
    if (h265Decoder) h265Decoder->Create();
  } else if (!isH265 && !h264Decoder) {
    h264Decoder.reset(new (std::nothrow) CHW26XDecoder);
    if (h264Decoder) h264Decoder->Open(0, 0, window, 0, 0);
  }
  rendererWidth = rendererHeight = 0;
  m_drawnSerial = 0;
  m_drawnClientWidth = m_drawnClientHeight = -1;
  m_previousPts = 0;
  firstPts = 0;
  {
    std::lock_guard<std::mutex> guard(workLock);
    stopping = false;
  }
  m_started = CThread<void>::Start();
  return m_started;
}

void CPlayWork::Stop() {
  std::shared_ptr<const CDecodedPicture> unshown;  // freed outside the lock
  {
    std::lock_guard<std::mutex> guard(workLock);
    stopping = true;
    stepsWanted = 0;
    rewinding = false;
    awaitingReader = false;
    seeking = false;
    unshown.swap(rewindPicture.picture);
    seekPicture = {};
    ready.clear();
  }
  workChanged.notify_all();
  CThread<void>::Stop();
  m_started = false;
  EmptyQueues();
  h264Decoder.reset();
  h265Decoder.reset();
  std::shared_ptr<const CDecodedPicture> dropped;
  {
    CCriticalLock lock(pictureLock);
    width = height = 0;
    dropped.swap(currentPicture);
  }
  renderer.Release();
  rendererWidth = rendererHeight = 0;
  secondList.clear();
  sound.Close();
  window = nullptr;
}

void CPlayWork::Reset() {
  sound.silenced = 0;
  speed = 0;
  EmptyQueues();
  backward = 0;
  ownClock->Clear();
  Stop();
}

void CPlayWork::SetFile(std::shared_ptr<CPlayClock> fileClock, HANDLE roomEvent) {
  {
    std::lock_guard<std::mutex> guard(workLock);
    clock = fileClock ? std::move(fileClock) : ownClock;
    roomSignal = roomEvent;
  }
  Notify();
}

void CPlayWork::Notify() { workChanged.notify_all(); }

void CPlayWork::EmptyQueues() {
  FrameQueue dropped;
  std::deque<ReadyPicture> droppedReady;
  ReadyPicture droppedSeek;
  {
    std::lock_guard<std::mutex> guard(workLock);
    dropped.swap(frames);
    droppedReady.swap(ready);
    droppedSeek = std::move(seekPicture);
    seekPicture = {};
    seeking = false;
    rewinding = false;  // its mark is gone with the queue
    awaitingReader = false;
    ++jumpSerial;
    // The decoder's reference and held-back pictures belong to the old place.
    restartDecoder = true;
    backwardBelow = 0;
  }
  {
    std::list<PictureRecord> droppedGroup, droppedDisplay;
    CCriticalLock lock(listLock);
    droppedGroup.swap(gopList);
    droppedDisplay.swap(displayList);
  }
  Notify();
}

void CPlayWork::Control(int command, int value) {
  std::shared_ptr<CPlayClock> pacing;
  {
    std::lock_guard<std::mutex> guard(workLock);
    pacing = clock;
  }
  // A file's reader empties its channels' queues itself where its reading jumps or
  // turns (frames queued ahead are otherwise the next ones at any speed); every other
  // stream's queue goes with these commands.
  const bool ownQueue = mode != CHANNEL_MODE_FILE;
  if (!ownQueue && (command == CONTROL_SPEED || command == CONTROL_BACKWARD)) {
    std::lock_guard<std::mutex> guard(workLock);
    awaitingReader = clock != ownClock;  // a channel bound to a file's reader
  }
  switch (command) {
    case CONTROL_SPEED:
      speed = value;
      sound.silenced = value != 0;
      if (ownQueue) EmptyQueues();
      backward = 0;
      pacing->Clear();
      break;
    case CONTROL_PAUSE:
      sound.silenced = value;
      paused = value;
      pacing->Clear();
      if (!value) {
        std::lock_guard<std::mutex> guard(workLock);
        stepsWanted = 0;  // steps are for a paused channel
      }
      break;
    case CONTROL_POSITION:
      pacing->Clear();
      if (ownQueue) EmptyQueues();
      if (mode == CHANNEL_MODE_PLAYBACK) ShowNextWhilePaused();  // paused, the picture where it went
      break;
    case CONTROL_SOUND:
      if (value == 1)
        sound.Open();
      else if (value == 0)
        sound.Close();
      break;
    case CONTROL_READ:
      backward = 0;
      break;
    case CONTROL_STEP:
      sound.silenced = 1;
      if (value >= 0) Step();  // a step back is its file reader's
      break;
    case CONTROL_BACKWARD:
      // A turn shows nothing later than the picture on screen (what was read ahead).
      if (!backward) backwardBelow = curPts.load();
      speed = value;
      backward = 1;
      if (ownQueue) EmptyQueues();
      pacing->Clear();
      break;
    default:
      break;
  }
  Notify();
}

// --- Frames handed over (the owner's threads) ---

int CPlayWork::Input(uint32_t code, const void* data, int len, uint64_t pts) {
  if (len > MAX_FRAME_BYTES) return RESULT_FAILED;
  const bool audio = code == FRAME_CODE_AUDIO;
  if (audio && mode == CHANNEL_MODE_LIVE) {
    if (sound.IsOpen()) sound.InputAudio(data, len);
    return 0;
  }
  // Video and paced sound go on from here: other codes, empty frames, sound nobody
  // listens to and frames for a worker that was never started are not played.
  if ((!IsVideo(code) && !(audio && sound.IsOpen())) || len <= 0 || !m_started) return 0;
  if (mode != CHANNEL_MODE_LIVE && !HasRoom()) return RESULT_BUSY;
  std::unique_ptr<FrameRecord> record = FrameRecord::Copy(code, data, len, 0, pts, this);
  if (!record) return RESULT_FAILED;
  uint64_t unset = 0;
  if (IsVideo(code)) firstPts.compare_exchange_strong(unset, pts);
  Enqueue(std::move(record), mode == CHANNEL_MODE_LIVE);
  return 0;
}

void CPlayWork::Enqueue(std::unique_ptr<FrameRecord> record, bool flushLongQueue) {
  FrameQueue dropped;
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> guard(workLock);
    if (flushLongQueue && record->code == FRAME_CODE_VIDEO_KEY && frames.size() > LIVE_FLUSH_LIMIT)
      dropped.swap(frames);
    wasEmpty = frames.empty();
    frames.push_back(std::move(record));
  }
  // A worker with frames queued already is waiting for the head's time, which a frame
  // behind it does not change.
  if (wasEmpty) Notify();
}

bool CPlayWork::HasRoom() {
  std::lock_guard<std::mutex> guard(workLock);
  return frames.size() <= QUEUE_BUSY_LIMIT;
}

void CPlayWork::MarkGroupEnd() {
  std::unique_ptr<FrameRecord> mark = FrameRecord::Copy(FRAME_CODE_GROUP_END, nullptr, 0, 0, 0, this);
  if (mark) Enqueue(std::move(mark), false);
}

void CPlayWork::Step() {
  if (!paused || mode == CHANNEL_MODE_LIVE) return;
  {
    std::lock_guard<std::mutex> guard(workLock);
    ++stepsWanted;
  }
  Notify();
}

void CPlayWork::Reposition(uint64_t target, bool shownAlready) {
  EmptyQueues();
  {
    std::lock_guard<std::mutex> guard(workLock);
    seeking = true;
    seekTarget = target;
    seekShownAlready = shownAlready;
    clock->Clear();  // the picture at the target is due when it comes
    if (roomSignal) SetEvent(roomSignal);
  }
  // The sound decoded ahead belongs to the old place.
  sound.Restart();
  Notify();
}

uint64_t CPlayWork::RepositionToShown() {
  const uint64_t shown = curPts;
  if (shown)
    Reposition(shown, true);
  else
    EmptyQueues();
  return shown;
}

uint64_t CPlayWork::BackwardFromShown() {
  backwardBelow = curPts.load();
  return backwardBelow;
}

void CPlayWork::MarkStreamEnd() {
  std::unique_ptr<FrameRecord> mark = FrameRecord::Copy(FRAME_CODE_STREAM_END, nullptr, 0, 0, 0, this);
  if (mark) Enqueue(std::move(mark), false);
}

void CPlayWork::StartStreamAgain() {
  EmptyQueues();
  secondList.clear();
  firstPts = 0;
  {
    std::lock_guard<std::mutex> guard(workLock);
    clock->Clear();
  }
  ShowNextWhilePaused();
}

void CPlayWork::ShowNextWhilePaused() {
  if (!paused || mode == CHANNEL_MODE_LIVE) return;
  {
    std::lock_guard<std::mutex> guard(workLock);
    stepsWanted = 1;
  }
  Notify();
}

bool CPlayWork::BeginRewind(uint64_t* shownPts) {
  FrameQueue dropped;  // freed outside the lock
  std::deque<ReadyPicture> droppedReady;
  ReadyPicture droppedPicture;
  {
    std::lock_guard<std::mutex> guard(workLock);
    if (rewinding) return false;
    dropped.swap(frames);
    droppedReady.swap(ready);
    // Steps forward still waiting are shown after it, from the picture gone back from.
    rewinding = true;
    seeking = false;
    ++jumpSerial;
    droppedPicture = std::move(rewindPicture);
    rewindPicture = {};
    // Under workLock: a step being shown has set it already.
    rewindFrom = curPts;
    *shownPts = rewindFrom;
    restartDecoder = true;
    if (roomSignal) SetEvent(roomSignal);
  }
  Notify();
  return true;
}

void CPlayWork::EndRewind() {
  std::unique_ptr<FrameRecord> mark = FrameRecord::Copy(FRAME_CODE_REWIND_END, nullptr, 0, 0, 0, this);
  if (mark) {
    Enqueue(std::move(mark), false);
    return;
  }
  AbortRewind();  // no memory for the mark: the picture stays
}

bool CPlayWork::RewindPending() {
  std::lock_guard<std::mutex> guard(workLock);
  return rewinding;
}

void CPlayWork::AbortRewind() {
  ReadyPicture dropped;
  {
    std::lock_guard<std::mutex> guard(workLock);
    rewinding = false;
    ++jumpSerial;
    dropped = std::move(rewindPicture);
    rewindPicture = {};
  }
  Notify();
}

int CPlayWork::InputIndexed(uint32_t code, const void* data, int len, int frameNo) {
  if (len > MAX_FRAME_BYTES) return RESULT_FAILED;
  if (code == FRAME_CODE_AUDIO2) {
    std::unique_ptr<FrameRecord> record = FrameRecord::Copy(code, data, len, frameNo, 0, this);
    if (!record) return RESULT_FAILED;
    secondList.push_back(std::move(record));
    if (secondList.size() > SECOND_LIST_LIMIT) secondList.pop_front();
    return 0;
  }
  // Only a running live worker takes frames without time stamps off its queue.
  if (mode != CHANNEL_MODE_LIVE || !m_started) return RESULT_FAILED;
  std::unique_ptr<FrameRecord> record = FrameRecord::Copy(code, data, len, frameNo, 0, this);
  if (!record) return RESULT_FAILED;
  Enqueue(std::move(record), true);
  return 0;
}

int CPlayWork::InputVideo(const void* data, int len) {
  // A live worker's decoder is busy with its queue, in its order.
  if (!m_started || mode == CHANNEL_MODE_LIVE || len <= 0) return RESULT_FAILED;
  DecodeAndStore(FRAME_CODE_VIDEO, static_cast<const uint8_t*>(data), len, 0);
  return 0;
}

// --- The worker thread ---

int CPlayWork::Run(int) {
  std::unique_lock<std::mutex> lock(workLock);
  while (!stopping) {
    // A paused file or remote channel keeps its frames for later; a live one goes on
    // decoding (and discards the pictures), so that it resumes with the present.
    if (rewinding)
      RewindPass(lock);
    else if (awaitingReader)
      IdlePass(lock);
    else if (paused && mode != CHANNEL_MODE_LIVE)
      stepsWanted > 0 ? StepPass(lock) : IdlePass(lock);
    else if (backward && speed < FAST_KEY_FRAMES_SPEED)
      BackwardPass(lock);
    else if (mode == CHANNEL_MODE_LIVE)
      ForwardPass(lock);
    else
      PacedPass(lock);
  }
  lock.unlock();
  OutputDebugString("playwork ended ----------------\r\n");
  return 0;
}

void CPlayWork::IdlePass(std::unique_lock<std::mutex>& lock) {
  workChanged.wait_for(lock, IDLE_WAIT);
  if (stopping) return;
  lock.unlock();
  if (mode == CHANNEL_MODE_LIVE)
    ShowCurrent();
  else
    RedrawStep();
  lock.lock();
}

uint64_t CPlayWork::DueAt(uint64_t pts, bool playsBackward) {
  return clock->DueAt(pts, speed, playsBackward, m_stepUs, NowMs());
}

std::unique_ptr<FrameRecord> CPlayWork::TakeHead() {
  std::unique_ptr<FrameRecord> record = std::move(frames.front());
  frames.pop_front();
  // The reader waits for this when the queue was full; under workLock, so the event is
  // never set once the channel left its file.
  if (frames.size() == QUEUE_BUSY_LIMIT && roomSignal) SetEvent(roomSignal);
  return record;
}

void CPlayWork::ForwardPass(std::unique_lock<std::mutex>& lock) {
  if (frames.empty()) {
    IdlePass(lock);
    return;
  }
  std::unique_ptr<FrameRecord> record = TakeHead();
  lock.unlock();
  HandleFrame(*record);
  record.reset();
  lock.lock();
}

std::unique_ptr<FrameRecord> CPlayWork::Take(FrameQueue::iterator frame) {
  if (frame == frames.begin()) return TakeHead();
  std::unique_ptr<FrameRecord> record = std::move(*frame);
  frames.erase(frame);
  if (frames.size() == QUEUE_BUSY_LIMIT && roomSignal) SetEvent(roomSignal);
  return record;
}

CPlayWork::FrameQueue::iterator CPlayWork::NextFrame(bool sound) {
  for (auto frame = frames.begin(); frame != frames.end(); ++frame) {
    if (IsMarkCode((*frame)->code)) break;  // what follows a mark waits for it
    if (sound ? (*frame)->code == FRAME_CODE_AUDIO : IsVideo((*frame)->code)) return frame;
  }
  return frames.end();
}

void CPlayWork::DecodeQueued(std::unique_lock<std::mutex>& lock, FrameQueue::iterator frame) {
  std::unique_ptr<FrameRecord> record = Take(frame);
  const uint64_t serial = jumpSerial;
  lock.unlock();
  ReadyPicture picture = DecodeToPicture(*record);
  record.reset();
  lock.lock();
  Offer(std::move(picture), serial);
}

void CPlayWork::Offer(ReadyPicture picture, uint64_t serial) {
  if (!picture.picture || serial != jumpSerial || ThePlayShared().hold || !BeforeBackwardLimit(picture.pts)) return;
  if (seeking) {
    if (picture.pts <= seekTarget) {
      seekPicture = std::move(picture);
      return;
    }
    EndSeek();
  }
  ready.push_back(std::move(picture));
}

void CPlayWork::EndSeek() {
  if (!seeking) return;
  seeking = false;
  if (seekPicture.picture && !seekShownAlready) ready.push_back(std::move(seekPicture));
  seekPicture = {};
}

void CPlayWork::HandleMark(std::unique_lock<std::mutex>& lock, uint32_t code) {
  // Group and step back marks left over from backward play or a step back given up are done with.
  if (code != FRAME_CODE_STREAM_END) return;
  const uint64_t serial = jumpSerial;
  lock.unlock();
  std::vector<ReadyPicture> rest = DrainDecoder();
  lock.lock();
  for (ReadyPicture& picture : rest) Offer(std::move(picture), serial);
  // A jump beyond the last picture shows the last one.
  if (serial == jumpSerial) EndSeek();
}

void CPlayWork::PacedPass(std::unique_lock<std::mutex>& lock) {
  if (!ready.empty()) {
    // Sound due before the waiting picture plays first (it goes to the sound player
    // its lead ahead of its time).
    const FrameQueue::iterator soundFrame = NextFrame(true);
    const bool soundFirst = soundFrame != frames.end() && (*soundFrame)->pts <= ready.front().pts + SoundLeadUs();
    const uint64_t due = soundFirst ? SoundDueAt((*soundFrame)->pts) : DueAt(ready.front().pts, backward != 0);
    if (due > NowMs()) {
      // Woken early by a command or a new frame, the pass is simply taken again.
      lumo::CurrentClock().WaitUntil(workChanged, lock, due);
      return;
    }
    if (soundFirst) {
      std::unique_ptr<FrameRecord> record = Take(soundFrame);
      lock.unlock();
      if (sound.IsOpen()) sound.InputAudio(record->data.get(), record->length);
      record.reset();
      lock.lock();
      return;
    }
    ShowFirstReady(lock);
    return;
  }
  // No picture waits: the next video frame is decoded now, ahead of the sound before it.
  const FrameQueue::iterator video = NextFrame(false);
  if (video != frames.end()) {
    DecodeQueued(lock, video);
    return;
  }
  if (frames.empty()) {
    IdlePass(lock);
    return;
  }
  const FrameRecord& head = *frames.front();
  if (IsMarkCode(head.code)) {
    const uint32_t code = head.code;
    TakeHead();
    HandleMark(lock, code);
    return;
  }
  if (head.code != FRAME_CODE_AUDIO || (seeking && head.pts < seekTarget)) {
    TakeHead();  // sound before the picture a jump goes to is not played
    return;
  }
  const uint64_t due = SoundDueAt(head.pts);
  if (due > NowMs()) {
    lumo::CurrentClock().WaitUntil(workChanged, lock, due);
    return;
  }
  std::unique_ptr<FrameRecord> record = TakeHead();
  lock.unlock();
  if (sound.IsOpen()) sound.InputAudio(record->data.get(), record->length);
  record.reset();
  lock.lock();
}

uint64_t CPlayWork::SoundLeadUs() const { return sound.IsOpen() ? CAudioPlay::kLeadMs * 1000ull : 0; }

uint64_t CPlayWork::SoundDueAt(uint64_t pts) {
  const uint64_t due = DueAt(pts, backward != 0);
  const uint64_t lead = SoundLeadUs() / 1000;
  return due > lead ? due - lead : 0;
}

void CPlayWork::ShowFirstReady(std::unique_lock<std::mutex>& lock) {
  ReadyPicture picture = std::move(ready.front());
  ready.pop_front();
  curPts = picture.pts;  // under workLock, for a step back that begins meanwhile
  lock.unlock();
  ShowReady(std::move(picture));
  lock.lock();
}

void CPlayWork::ShowReady(ReadyPicture picture) {
  NoteStep(picture.pts);
  if (!ThePlayShared().hold) StoreCurrent(std::move(picture.picture), picture.pts);
  RedrawStep();
  CountFrame(picture.pts);
}

void CPlayWork::StepPass(std::unique_lock<std::mutex>& lock) {
  if (!ready.empty()) {
    --stepsWanted;
    ShowFirstReady(lock);
    return;
  }
  const FrameQueue::iterator video = NextFrame(false);
  if (video != frames.end()) {
    DecodeQueued(lock, video);
    return;
  }
  if (frames.empty()) {
    IdlePass(lock);
    return;
  }
  const uint32_t code = frames.front()->code;
  TakeHead();  // a paused channel plays no sound
  if (IsMarkCode(code)) HandleMark(lock, code);
}

void CPlayWork::RewindPass(std::unique_lock<std::mutex>& lock) {
  if (frames.empty()) {
    IdlePass(lock);
    return;
  }
  std::unique_ptr<FrameRecord> record = TakeHead();
  if (record->code == FRAME_CODE_REWIND_END) {
    FinishRewind(lock);
    return;
  }
  if (!IsVideo(record->code)) return;  // sound before the picture is not played
  const uint64_t serial = jumpSerial;
  lock.unlock();
  ReadyPicture picture = DecodeToPicture(*record);
  record.reset();
  lock.lock();
  // A step back given up or begun anew meanwhile does not take the picture.
  if (serial == jumpSerial) ConsiderForRewind(std::move(picture));
}

void CPlayWork::ConsiderForRewind(ReadyPicture picture) {
  if (!picture.picture || picture.pts >= rewindFrom) return;
  if (!rewindPicture.picture || picture.pts > rewindPicture.pts) rewindPicture = std::move(picture);
}

void CPlayWork::FinishRewind(std::unique_lock<std::mutex>& lock) {
  const uint64_t serial = jumpSerial;
  lock.unlock();
  std::vector<ReadyPicture> rest = DrainDecoder();  // a reordering stream's last pictures
  lock.lock();
  if (serial != jumpSerial) return;  // given up meanwhile
  for (ReadyPicture& picture : rest) ConsiderForRewind(std::move(picture));
  rewinding = false;
  ReadyPicture picture = std::move(rewindPicture);
  rewindPicture = {};
  const bool show = picture.picture && !ThePlayShared().hold;
  // Its reader reads again from the key frame before: what is on screen now and what
  // came before it is decoded without being shown, and steps go on after it.
  const uint64_t shown = show ? picture.pts : rewindFrom;
  if (shown) {
    seeking = true;
    seekTarget = shown;
    seekShownAlready = true;
    restartDecoder = true;
  }
  if (!show) return;
  curPts = picture.pts;
  lock.unlock();
  NoteStep(picture.pts);
  StoreCurrent(std::move(picture.picture), picture.pts);
  RedrawStep();
  lock.lock();
}

void CPlayWork::BackwardPass(std::unique_lock<std::mutex>& lock) {
  uint64_t nextPts = 0;
  bool picturesWaiting;
  size_t waitingCount;
  {
    CCriticalLock listGuard(listLock);
    picturesWaiting = !displayList.empty();
    waitingCount = displayList.size();
    if (picturesWaiting) nextPts = displayList.front().pts;
  }
  if (picturesWaiting) {
    const uint64_t due = DueAt(nextPts, true);
    if (due <= NowMs()) {
      lock.unlock();
      BackwardDisplayStep();
      lock.lock();
      return;
    }
    // While the next picture is not due, the queue is decoded ahead.
    if (frames.empty() || waitingCount > DISPLAY_LIST_LIMIT) {
      lumo::CurrentClock().WaitUntil(workChanged, lock, due);
      return;
    }
  } else if (frames.empty()) {
    IdlePass(lock);
    return;
  }
  std::unique_ptr<FrameRecord> record = TakeHead();
  lock.unlock();
  HandleBackwardFrame(*record);
  record.reset();
  lock.lock();
}

void CPlayWork::NoteStep(uint64_t pts) {
  if (m_previousPts != 0) {
    const uint64_t step = pts > m_previousPts ? pts - m_previousPts : m_previousPts - pts;
    const uint64_t limit = GAP_STEP_US * static_cast<uint64_t>(SpeedDivisor(speed, backward != 0));
    if (step > 0 && step <= limit) m_stepUs = step;
  }
  m_previousPts = pts;
}

void CPlayWork::HandleFrame(const FrameRecord& frame) {
  if (IsMarkCode(frame.code)) return;  // a mark left from backward play or a step back given up
  if (frame.code == FRAME_CODE_AUDIO) {
    if (sound.IsOpen()) sound.InputAudio(frame.data.get(), frame.length);
    return;
  }
  if (!IsVideo(frame.code)) return;
  NoteStep(frame.pts);
  curPts = frame.pts;
  DecodeAndStore(frame.code, frame.data.get(), frame.length, frame.pts);
  ShowCurrent();
  CountFrame(frame.pts);
}

void CPlayWork::HandleBackwardFrame(const FrameRecord& frame) {
  if (frame.code == FRAME_CODE_GROUP_END) {
    DrainIntoGroup();
    MoveGroupToDisplay();
    m_groupHasKey = false;
    return;
  }
  if (!IsVideo(frame.code)) return;  // sound is not played backward; other marks are done with
  if (frame.code == FRAME_CODE_VIDEO_KEY) {
    DrainIntoGroup();
    MoveGroupToDisplay();
    // A group is decoded from its key frame on, with no reference left from the group
    // decoded before it (which lies later in the file).
    restartDecoder = true;
    m_groupHasKey = true;
  } else if (!m_groupHasKey) {
    return;  // no key frame of this group yet: the picture could not be decoded right
  }
  // Only the worker thread fills gopList, so the group stays as checked above.
  DecodeIntoGroup({frame.code, frame.data.get(), frame.length, frame.frameNo, frame.pts});
}

void CPlayWork::MoveGroupToDisplay() {
  CCriticalLock lock(listLock);
  // Latest first by presentation time (a reordering stream decodes in another order);
  // of the group of the picture turned at, only what lies before it.
  gopList.sort([](const PictureRecord& a, const PictureRecord& b) { return a.pts > b.pts; });
  gopList.remove_if([this](const PictureRecord& record) { return !BeforeBackwardLimit(record.pts); });
  displayList.splice(displayList.end(), gopList);
}

// --- Decoding, storing ---

int CPlayWork::StoredRows(const DecodedPicture& picture) {
  const int pictureWidth = picture.width, pictureHeight = picture.height;
  if (pictureWidth < 2 || pictureWidth > MAX_PICTURE_WIDTH || pictureHeight < 2) return 0;
  for (int index = 0; index < 3; ++index) {
    const int rowBytes = index == 0 ? pictureWidth : pictureWidth / 2;
    if (!picture.plane[index] || picture.stride[index] < rowBytes) return 0;
  }
  const int fitting = PLANE_BYTES / pictureWidth;
  return pictureHeight <= fitting ? pictureHeight : fitting & ~1;
}

void CPlayWork::RestartDecoderIfAsked() {
  if (!restartDecoder.exchange(false)) return;
  if (isH265 && h265Decoder) h265Decoder->Create();
  if (!isH265 && h264Decoder) h264Decoder->Open(0, 0, window, 0, 0);
  presentationTimes.Clear();
}

bool CPlayWork::Decode(uint32_t code, const uint8_t* data, int length, uint64_t pts, DecodedPicture* picture,
                       uint64_t* shownPts) {
  RestartDecoderIfAsked();
  const bool stamped = length > 0 && presentationTimes.Add(pts, code == FRAME_CODE_VIDEO_KEY);
  bool decoded = false, refused = false;
  if (isH265 && h265Decoder) {
    decoded = h265Decoder->Decode(data, length) != 0;
    refused = h265Decoder->LastUnitRefused();
    if (decoded) ReadPicture(*h265Decoder, picture->width, picture->height, picture->plane, picture->stride);
  } else if (!isH265 && h264Decoder) {
    decoded = h264Decoder->Decode(data, length) != 0;
    refused = h264Decoder->LastUnitRefused();
    if (decoded) ReadPicture(*h264Decoder, picture->width, picture->height, picture->plane, picture->stride);
  }
  if (stamped && refused) presentationTimes.DropNewest();
  if (!decoded) {
    if (length == 0) presentationTimes.Clear();  // the stream's end: nothing is held back any more
    return false;
  }
  *shownPts = presentationTimes.Take();
  picture->height = StoredRows(*picture);
  return picture->height > 0;
}

CPlayWork::ReadyPicture CPlayWork::DecodeToPicture(const FrameRecord& frame) {
  CCriticalLock lock(decodeLock);
  DecodedPicture picture;
  uint64_t shown = 0;
  if (!Decode(frame.code, frame.data.get(), frame.length, frame.pts, &picture, &shown)) return {};
  return {ShareDecoded(picture), shown};
}

std::vector<CPlayWork::ReadyPicture> CPlayWork::DrainDecoder() {
  std::vector<ReadyPicture> pictures;
  CCriticalLock lock(decodeLock);
  for (int count = 0; count < DRAIN_LIMIT; ++count) {
    DecodedPicture picture;
    uint64_t shown = 0;
    if (!Decode(FRAME_CODE_VIDEO, nullptr, 0, 0, &picture, &shown)) break;
    pictures.push_back({ShareDecoded(picture), shown});
  }
  presentationTimes.Clear();
  return pictures;
}

bool CPlayWork::SetUpRendererFor(int pictureWidth, int pictureHeight) {
  if (pictureWidth != rendererWidth || pictureHeight != rendererHeight) {
    // A failed set-up is tried again with the next picture of another size only.
    renderer.Setup(window, pictureWidth, pictureHeight);
    rendererWidth = pictureWidth;
    rendererHeight = pictureHeight;
  }
  return renderer.IsReady();
}

void CPlayWork::DecodeAndStore(uint32_t code, const uint8_t* data, int length, uint64_t pts) {
  CCriticalLock lock(decodeLock);
  DecodedPicture picture;
  uint64_t shown = 0;
  if (!Decode(code, data, length, pts, &picture, &shown)) return;
  if (paused || ThePlayShared().hold) return;
  StoreCurrent(ShareDecoded(picture), shown);
}

std::shared_ptr<const CDecodedPicture> CPlayWork::ShareDecoded(const DecodedPicture& picture) const {
  // libavcodec's frames are reference-counted; the H.265 library's output is not.
  if (!isH265 && h264Decoder) return CDecodedPicture::Reference(h264Decoder->frame, picture.width, picture.height);
  return CDecodedPicture::Copy(picture.plane, picture.stride, picture.width, picture.height);
}

uint64_t CPlayWork::StoreCurrent(std::shared_ptr<const CDecodedPicture> picture, uint64_t pts) {
  if (!picture) return 0;
  std::shared_ptr<const CDecodedPicture> previous;  // freed outside the lock
  CCriticalLock lock(pictureLock);
  width = picture->Width();
  height = picture->Height();
  currentPicturePts = pts;
  previous.swap(currentPicture);
  currentPicture = std::move(picture);
  return ++pictureSerial;
}

void CPlayWork::DecodeIntoGroup(const FrameView& frame) {
  CCriticalLock decoding(decodeLock);
  DecodedPicture picture;
  uint64_t shown = 0;
  if (Decode(frame.code, frame.data, frame.length, frame.pts, &picture, &shown)) AddToGroup(picture, frame, shown);
}

void CPlayWork::DrainIntoGroup() {
  CCriticalLock decoding(decodeLock);
  for (int count = 0; count < DRAIN_LIMIT; ++count) {
    DecodedPicture picture;
    uint64_t shown = 0;
    if (!Decode(FRAME_CODE_VIDEO, nullptr, 0, 0, &picture, &shown)) break;
    AddToGroup(picture, {FRAME_CODE_VIDEO, nullptr, 0, 0, shown}, shown);
  }
  presentationTimes.Clear();
}

void CPlayWork::AddToGroup(const DecodedPicture& picture, const FrameView& frame, uint64_t pts) {
  if (paused || ThePlayShared().hold) return;
  PictureRecord record;
  record.code = frame.code;
  record.frameNo = frame.frameNo;
  record.pts = pts;
  record.width = picture.width;
  record.height = picture.height;
  record.planes.reset(NewBuffer(CDecodedPicture::PackedBytes(picture.width, picture.height)));
  if (!record.planes) return;
  uint8_t* y = record.planes.get();
  uint8_t* u = y + static_cast<size_t>(picture.width) * picture.height;
  uint8_t* v = u + static_cast<size_t>(picture.width / 2) * (picture.height / 2);
  CopyRows(y, picture.plane[0], picture.stride[0], picture.width, picture.height);
  CopyRows(u, picture.plane[1], picture.stride[1], picture.width / 2, picture.height / 2);
  CopyRows(v, picture.plane[2], picture.stride[2], picture.width / 2, picture.height / 2);
  CCriticalLock lock(listLock);
  gopList.push_back(std::move(record));
}

void CPlayWork::CountFrame(uint64_t pts) {
  DebugLineState& state = ThePlayShared().frameDebug;
  const int count = ++state.counter;
  const int currentSpeed = speed;
  int interval = (currentSpeed + 1) * 100;
  if (interval == 0) interval = 100;  // x1/2 writes as often as normal play
  if (count % interval != 0) return;
  if (backward)
    WriteDebugLine("backplay1   ", state, pts, PrintedSpeed(currentSpeed - 1), true, count);
  else
    WriteDebugLine("play ", state, pts, PrintedSpeed(currentSpeed), false, count);
}

void CPlayWork::CountShownPicture(uint64_t pts) {
  DebugLineState& state = ThePlayShared().backplayDebug;
  const int count = ++state.counter;
  const int currentSpeed = speed;
  if (count % (SpeedDivisor(currentSpeed, true) * 200) != 0) return;
  WriteDebugLine("backplay   ", state, pts, PrintedSpeed(currentSpeed - 1), true, count);
}

// --- Drawing (the worker thread) ---

bool CPlayWork::WindowSizeChanged() {
  RECT client{};
  if (!GetClientRect(window, &client)) return false;
  const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  const unsigned viewRevision = window->View().revision;
  if (clientWidth == m_drawnClientWidth && clientHeight == m_drawnClientHeight && viewRevision == m_drawnViewRevision)
    return false;
  m_drawnClientWidth = clientWidth;
  m_drawnClientHeight = clientHeight;
  m_drawnViewRevision = viewRevision;
  return true;
}

void CPlayWork::DrawPicture(const CDecodedPicture& picture) {
  if (SetUpRendererFor(picture.Width(), picture.Height())) renderer.Draw(picture.View());
}

void CPlayWork::BackwardDisplayStep() {
  PictureRecord picture;
  {
    CCriticalLock lock(listLock);
    if (displayList.empty()) return;
    picture = std::move(displayList.front());
    displayList.pop_front();
  }
  const uint64_t pts = picture.pts;
  NoteStep(pts);
  curPts = pts;

  std::shared_ptr<const CDecodedPicture> shown =
      CDecodedPicture::Adopt(std::move(picture.planes), picture.width, picture.height);
  if (shown) DrawPicture(*shown);
  CountShownPicture(pts);
  // The shown picture becomes the current one, for snapshots and for the redraw of a pause.
  m_drawnSerial = StoreCurrent(std::move(shown), pts);
  WindowSizeChanged();
}

std::shared_ptr<const CDecodedPicture> CPlayWork::PictureToDraw() {
  const bool resized = WindowSizeChanged();
  CCriticalLock lock(pictureLock);
  // An unchanged picture in an unchanged window is on screen already.
  if (!currentPicture || (!resized && pictureSerial == m_drawnSerial)) return nullptr;
  m_drawnSerial = pictureSerial;
  return currentPicture;
}

void CPlayWork::ShowCurrent() {
  if (const std::shared_ptr<const CDecodedPicture> picture = PictureToDraw()) DrawPicture(*picture);
}

void CPlayWork::RedrawStep() {
  // The picture is drawn from the decoder's planes, outside the lock: a picture stored
  // meanwhile replaces the current one without touching this one.
  if (const std::shared_ptr<const CDecodedPicture> picture = PictureToDraw()) DrawPicture(*picture);
}

// --- Snapshot (the owner's threads, under channelLock) ---

int CPlayWork::Snapshot(const char* path, const JpegExif* exif) {
  std::shared_ptr<const CDecodedPicture> picture;
  {
    CCriticalLock lock(pictureLock);
    picture = currentPicture;
  }
  if (!picture) return RESULT_FAILED;
  // The picture as decoded, at its own size and shape: a snapshot is evidence of what
  // the camera recorded, not of how a window showed it.
  const int pictureWidth = picture->Width(), rows = picture->Height();
  if (pictureWidth <= 0 || rows <= 0) return RESULT_FAILED;
  const size_t rowBytes = 3 * static_cast<size_t>(pictureWidth);
  std::unique_ptr<uint8_t[]> rgb(NewBuffer(rowBytes * rows));
  if (!rgb) return RESULT_FAILED;
  YUV2RGB::ConvertInto(YUV2RGB::KIND_RGB24, picture->View(), rgb.get(), static_cast<ptrdiff_t>(rowBytes));
  // The converter's bytes are B, G, R; the JPEG writer takes R, G, B.
  const size_t count = static_cast<size_t>(pictureWidth) * rows;
  for (size_t pixel = 0; pixel < count; ++pixel) std::swap(rgb[3 * pixel], rgb[3 * pixel + 2]);
  const std::vector<uint8_t> segment = exif ? JpegExifSegment(*exif) : std::vector<uint8_t>();
  return WriteJpeg(path, rgb.get(), pictureWidth, rows, segment.empty() ? nullptr : segment.data(), segment.size())
             ? 0
             : RESULT_FAILED;
}

bool CPlayWork::CurrentPicturePts(uint64_t* pts) {
  CCriticalLock lock(pictureLock);
  if (!currentPicture) return false;
  *pts = currentPicturePts;
  return true;
}

size_t CPlayWork::QueuedFrames() {
  std::lock_guard<std::mutex> guard(workLock);
  return frames.size();
}

size_t CPlayWork::GroupPictures() {
  CCriticalLock lock(listLock);
  return gopList.size();
}

size_t CPlayWork::DisplayPictures() {
  CCriticalLock lock(listLock);
  return displayList.size();
}
