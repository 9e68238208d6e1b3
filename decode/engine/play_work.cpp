#include "engine/play_work.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/decode_chan.h"
#include "engine/h265.h"
#include "engine/hw26x_decoder.h"
#include "platform/clock.h"
#include "export/jpeg_writer.h"
#include "lumo/frame_formats.h"
#include "render/yuv2rgb.h"

namespace {

// Picture memory is sized once per start for the largest picture, 1920 x 1080.
constexpr int PLANE_BYTES = 2073600;
constexpr int RGB_BYTES = 4 * PLANE_BYTES;
constexpr int MAX_PICTURE_WIDTH = 4096;
// The conversion works 4 pixels and 2 rows at a time, and reads and writes up to a row
// past an odd-sized picture; the slack behind every buffer takes that.
constexpr size_t SLACK_BYTES = 4 * MAX_PICTURE_WIDTH + 64;

constexpr int RESULT_BUSY = 99;
constexpr int RESULT_FAILED = -1;
constexpr size_t DISPLAY_LIST_LIMIT = 60;  // backward play: pictures waiting to be shown
constexpr size_t LIVE_FLUSH_LIMIT = 1000;  // a live key frame empties a queue longer than this
// With nothing to do the worker still looks at its window this often, so that a
// resized window gets its picture again.
constexpr auto IDLE_WAIT = std::chrono::milliseconds(50);
constexpr uint64_t GAP_STEP_US = 2000000;  // a step longer than this is a gap, not the frame interval
constexpr int FAST_KEY_FRAMES_SPEED = 5;  // from this speed on, backward play gets key frames only
constexpr int SNAPSHOT_MAX_ROWS = 1080;

bool IsVideo(uint32_t code) { return code == FRAME_CODE_VIDEO_KEY || code == FRAME_CODE_VIDEO; }

uint64_t NowMs() { return lumo::CurrentClock().NowMs(); }

uint8_t* NewBuffer(size_t bytes) { return new (std::nothrow) uint8_t[bytes + SLACK_BYTES]; }

// Copies rows of width bytes from a plane read with stride into tightly packed rows.
void CopyRows(uint8_t* to, const uint8_t* from, int stride, int rowBytes, int rows) {
  for (int row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<size_t>(row) * rowBytes, from + static_cast<ptrdiff_t>(row) * stride,
                static_cast<size_t>(rowBytes));
}

size_t PackedPictureBytes(int width, int height) {
  return static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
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

bool CPlayWork::AllocateBuffers() {
  auto allocate = [](std::unique_ptr<uint8_t[]>& buffer, size_t bytes) {
    if (!buffer) buffer.reset(NewBuffer(bytes));
    return buffer != nullptr;
  };
  bool complete = allocate(rgbBuffer, RGB_BYTES);
  for (auto* plane : {&currentY, &currentU, &currentV, &displayY, &displayU, &displayV})
    complete = allocate(*plane, PLANE_BYTES) && complete;
  return complete;
}

void CPlayWork::FreeBuffers() {
  for (auto* buffer : {&rgbBuffer, &currentY, &currentU, &currentV, &displayY, &displayU, &displayV}) buffer->reset();
}

bool CPlayWork::Start(HWND newWindow, int newIsH265) {
  window = newWindow;
  isH265 = newIsH265 ? 1 : 0;
  if (!AllocateBuffers()) {
    FreeBuffers();
    return false;
  }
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
  {
    std::lock_guard<std::mutex> guard(workLock);
    stopping = true;
  }
  workChanged.notify_all();
  CThread<void>::Stop();
  m_started = false;
  EmptyQueues();
  h264Decoder.reset();
  h265Decoder.reset();
  {
    CCriticalLock lock(pictureLock);
    width = height = 0;
    FreeBuffers();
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
  {
    std::lock_guard<std::mutex> guard(workLock);
    dropped.swap(frames);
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
      break;
    case CONTROL_POSITION:
      pacing->Clear();
      if (ownQueue) EmptyQueues();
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
      break;
    case CONTROL_BACKWARD:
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
  DecodeAndStore(static_cast<const uint8_t*>(data), len);
  return 0;
}

// --- The worker thread ---

int CPlayWork::Run(int) {
  std::unique_lock<std::mutex> lock(workLock);
  while (!stopping) {
    // A paused file or remote channel keeps its frames for later; a live one goes on
    // decoding (and discards the pictures), so that it resumes with the present.
    if (paused && mode != CHANNEL_MODE_LIVE)
      IdlePass(lock);
    else if (backward && speed < FAST_KEY_FRAMES_SPEED)
      BackwardPass(lock);
    else
      ForwardPass(lock);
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
  const FrameRecord& head = *frames.front();
  if (mode != CHANNEL_MODE_LIVE && head.code != FRAME_CODE_GROUP_END) {
    const uint64_t due = DueAt(head.pts, backward != 0);
    if (due > NowMs()) {
      // Woken early by a command or a new frame, the pass is simply taken again.
      lumo::CurrentClock().WaitUntil(workChanged, lock, due);
      return;
    }
  }
  std::unique_ptr<FrameRecord> record = TakeHead();
  lock.unlock();
  HandleFrame(*record);
  record.reset();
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
    if (step > 0 && step <= GAP_STEP_US) m_stepUs = step;
  }
  m_previousPts = pts;
}

void CPlayWork::HandleFrame(const FrameRecord& frame) {
  if (frame.code == FRAME_CODE_GROUP_END) return;  // a mark left from backward play
  if (frame.code == FRAME_CODE_AUDIO) {
    if (sound.IsOpen()) sound.InputAudio(frame.data.get(), frame.length);
    return;
  }
  if (!IsVideo(frame.code)) return;
  NoteStep(frame.pts);
  curPts = frame.pts;
  DecodeAndStore(frame.data.get(), frame.length);
  if (mode == CHANNEL_MODE_LIVE)
    ShowCurrent();
  else
    RedrawStep();
  CountFrame(frame.pts);
}

void CPlayWork::HandleBackwardFrame(const FrameRecord& frame) {
  if (frame.code == FRAME_CODE_GROUP_END) {
    MoveGroupToDisplay();
    return;
  }
  if (!IsVideo(frame.code)) return;  // sound is not played backward
  if (frame.code == FRAME_CODE_VIDEO_KEY) {
    MoveGroupToDisplay();
  } else {
    CCriticalLock lock(listLock);
    if (gopList.empty()) return;  // no key frame of this group yet: the picture could not be decoded right
  }
  // Only the worker thread fills gopList, so the group stays as checked above.
  DecodeIntoGroup({frame.code, frame.data.get(), frame.length, frame.frameNo, frame.pts});
}

void CPlayWork::MoveGroupToDisplay() {
  CCriticalLock lock(listLock);
  while (!gopList.empty()) displayList.splice(displayList.end(), gopList, std::prev(gopList.end()));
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

bool CPlayWork::Decode(const uint8_t* data, int length, DecodedPicture* picture) {
  if (isH265) {
    if (!h265Decoder || !h265Decoder->Decode(data, length)) return false;
    ReadPicture(*h265Decoder, picture->width, picture->height, picture->plane, picture->stride);
  } else {
    if (!h264Decoder || !h264Decoder->Decode(data, length)) return false;
    ReadPicture(*h264Decoder, picture->width, picture->height, picture->plane, picture->stride);
  }
  picture->height = StoredRows(*picture);
  return picture->height > 0;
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

void CPlayWork::DecodeAndStore(const uint8_t* data, int length) {
  CCriticalLock lock(decodeLock);
  DecodedPicture picture;
  if (!Decode(data, length, &picture)) return;
  if (paused || ThePlayShared().hold) return;
  StoreCurrent(picture.plane, picture.stride, picture.width, picture.height);
}

uint64_t CPlayWork::StoreCurrent(const uint8_t* const plane[3], const int stride[3], int pictureWidth,
                                 int pictureHeight) {
  CCriticalLock lock(pictureLock);
  if (!currentY) return pictureSerial;
  CopyRows(currentY.get(), plane[0], stride[0], pictureWidth, pictureHeight);
  CopyRows(currentU.get(), plane[1], stride[1], pictureWidth / 2, pictureHeight / 2);
  CopyRows(currentV.get(), plane[2], stride[2], pictureWidth / 2, pictureHeight / 2);
  width = pictureWidth;
  height = pictureHeight;
  return ++pictureSerial;
}

void CPlayWork::DecodeIntoGroup(const FrameView& frame) {
  CCriticalLock decoding(decodeLock);
  // A group is decoded from its key frame on, with no reference left from the group
  // decoded before it (which lies later in the file).
  if (!isH265 && frame.code == FRAME_CODE_VIDEO_KEY && h264Decoder) h264Decoder->Open(0, 0, window, 0, 0);
  DecodedPicture picture;
  if (!Decode(frame.data, frame.length, &picture)) return;
  if (paused || ThePlayShared().hold) return;
  PictureRecord record;
  record.code = frame.code;
  record.frameNo = frame.frameNo;
  record.pts = frame.pts;
  record.width = picture.width;
  record.height = picture.height;
  record.planes.reset(NewBuffer(PackedPictureBytes(picture.width, picture.height)));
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
  if (clientWidth == m_drawnClientWidth && clientHeight == m_drawnClientHeight) return false;
  m_drawnClientWidth = clientWidth;
  m_drawnClientHeight = clientHeight;
  return true;
}

void CPlayWork::DrawPicture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pictureWidth, int pictureHeight) {
  if (!SetUpRendererFor(pictureWidth, pictureHeight)) return;
  renderer.Convert(y, u, v, rgbBuffer.get(), pictureWidth, pictureHeight);
  renderer.Draw(rgbBuffer.get(), pictureWidth, pictureHeight, 1);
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

  const uint8_t* planes[3];
  planes[0] = picture.planes.get();
  planes[1] = planes[0] + static_cast<size_t>(picture.width) * picture.height;
  planes[2] = planes[1] + static_cast<size_t>(picture.width / 2) * (picture.height / 2);
  DrawPicture(planes[0], planes[1], planes[2], picture.width, picture.height);
  CountShownPicture(pts);
  // The shown picture becomes the current one, for snapshots and for the redraw of a pause.
  const int strides[3] = {picture.width, picture.width / 2, picture.width / 2};
  m_drawnSerial = StoreCurrent(planes, strides, picture.width, picture.height);
  WindowSizeChanged();
}

void CPlayWork::RedrawStep() {
  const bool resized = WindowSizeChanged();
  int pictureWidth = 0, pictureHeight = 0;
  {
    CCriticalLock lock(pictureLock);
    // An unchanged picture in an unchanged window is on screen already.
    if (width > 0 && (resized || pictureSerial != m_drawnSerial)) {
      pictureWidth = width;
      pictureHeight = height;
      const size_t lumaBytes = static_cast<size_t>(width) * height;
      const size_t chromaBytes = static_cast<size_t>(width / 2) * (height / 2);
      std::memcpy(displayY.get(), currentY.get(), lumaBytes);
      std::memcpy(displayU.get(), currentU.get(), chromaBytes);
      std::memcpy(displayV.get(), currentV.get(), chromaBytes);
      m_drawnSerial = pictureSerial;
    }
  }
  if (pictureWidth > 0) DrawPicture(displayY.get(), displayU.get(), displayV.get(), pictureWidth, pictureHeight);
}

void CPlayWork::ShowCurrent() {
  const bool resized = WindowSizeChanged();
  int pictureWidth, pictureHeight;
  uint64_t serial;
  {
    CCriticalLock lock(pictureLock);
    pictureWidth = width;
    pictureHeight = height;
    serial = pictureSerial;
  }
  if (pictureWidth <= 0 || (!resized && serial == m_drawnSerial)) return;
  m_drawnSerial = serial;
  // In live play only this thread writes the current planes, so they are read unlocked.
  DrawPicture(currentY.get(), currentU.get(), currentV.get(), pictureWidth, pictureHeight);
}

// --- Snapshot (the owner's threads, under channelLock) ---

int CPlayWork::Snapshot(const char* path) {
  int pictureWidth = 0, rows = 0;
  std::unique_ptr<uint8_t[]> planes, pixels;
  // The size is read, the buffers made for it, and the picture copied if it still has
  // that size (a live worker may store a new one in between).
  for (bool copied = false; !copied;) {
    {
      CCriticalLock lock(pictureLock);
      pictureWidth = width;
      rows = std::min(height, SNAPSHOT_MAX_ROWS);
    }
    if (pictureWidth <= 0 || rows <= 0) return RESULT_FAILED;
    const size_t count = static_cast<size_t>(pictureWidth) * rows;
    const size_t scaledCount = static_cast<size_t>(pictureWidth) * (9 * pictureWidth / 16);
    planes.reset(NewBuffer(3 * std::max(count, scaledCount)));
    pixels.reset(NewBuffer(4 * std::max(count, scaledCount)));
    if (!planes || !pixels) return RESULT_FAILED;
    CCriticalLock lock(pictureLock);
    if (width != pictureWidth || std::min(height, SNAPSHOT_MAX_ROWS) != rows || !currentY) continue;
    std::memcpy(planes.get(), currentY.get(), count);
    std::memcpy(planes.get() + count, currentU.get(), static_cast<size_t>(pictureWidth / 2) * (rows / 2));
    std::memcpy(planes.get() + 2 * count, currentV.get(), static_cast<size_t>(pictureWidth / 2) * (rows / 2));
    copied = true;
  }

  const size_t count = static_cast<size_t>(pictureWidth) * rows;
  YUV2RGB::Convert(4, planes.get(), planes.get() + count, planes.get() + 2 * count, pixels.get(), pictureWidth, rows);
  uint8_t* packed = planes.get();
  for (size_t pixel = 0; pixel < count; ++pixel) std::memcpy(packed + 3 * pixel, pixels.get() + 4 * pixel, 3);

  const int scaledRows = 9 * pictureWidth / 16;
  if (scaledRows <= 0) return RESULT_FAILED;
  SwsContext* scaler = sws_getContext(pictureWidth, rows, AV_PIX_FMT_RGB24, pictureWidth, scaledRows, AV_PIX_FMT_RGB24,
                                      SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) return RESULT_FAILED;
  const uint8_t* source[1] = {packed};
  const int rowBytes[1] = {3 * pictureWidth};
  uint8_t* target[1] = {pixels.get()};
  sws_scale(scaler, source, rowBytes, 0, rows, target, rowBytes);
  sws_freeContext(scaler);

  // The converter's bytes are B, G, R; the JPEG writer takes R, G, B.
  uint8_t* rgb = pixels.get();
  const size_t scaledCount = static_cast<size_t>(pictureWidth) * scaledRows;
  for (size_t pixel = 0; pixel < scaledCount; ++pixel) std::swap(rgb[3 * pixel], rgb[3 * pixel + 2]);
  return WriteJpeg(path, rgb, pictureWidth, scaledRows) ? 0 : RESULT_FAILED;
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
