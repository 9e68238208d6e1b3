#include "engine/play_worker.h"

#include <utility>

#include "engine/decode_chan.h"
#include "lumo/frame_formats.h"

namespace {

constexpr int RESULT_BUSY = 99;
constexpr int RESULT_FAILED = -1;
constexpr int FAST_KEY_FRAMES_SPEED = 5;  // from this speed on, backward play gets key frames only

bool IsVideo(uint32_t code) { return code == FRAME_CODE_VIDEO_KEY || code == FRAME_CODE_VIDEO; }

}  // namespace

PlayWorker::PlayWorker(CDecodeChan* owner, PlayShared& shared)
    : m_owner(owner),
      m_pace(shared),
      m_parts{m_queue, m_decoder, m_screen, m_pace, m_sound},
      m_forward(m_parts),
      m_backward(m_parts),
      m_rewind(m_parts) {}

PlayWorker::~PlayWorker() { Stop(); }

// --- Start and stop (the owner's threads, under channelLock) ---

bool PlayWorker::Start(HWND newWindow, int newIsH265) {
  m_window = newWindow;
  m_isH265 = newIsH265 ? 1 : 0;
  m_decoder.Create(m_isH265 != 0, m_window);
  m_screen.Start(m_window);
  m_pace.Restart();
  m_firstPts = 0;
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.stopping = false;
  }
  m_started = CThread<void>::Start();
  return m_started;
}

void PlayWorker::Stop() {
  ReadyPicture unshown;  // freed outside the lock
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.stopping = true;
    m_queue.stepsWanted = 0;
    m_rewind.Drop(unshown);
    m_queue.awaitingReader = false;
    m_queue.seeking = false;
    m_queue.seekPicture = {};
    m_queue.ready.clear();
  }
  m_queue.Notify();
  CThread<void>::Stop();
  m_started = false;
  EmptyQueues();
  m_decoder.Release();
  m_screen.Release();
  m_secondList.clear();
  m_sound.Close();
  m_window = nullptr;
}

void PlayWorker::Reset() {
  m_sound.Silence(false);
  m_pace.speed = 0;
  EmptyQueues();
  m_pace.backward = 0;
  m_queue.ownClock->Clear();
  Stop();
}

void PlayWorker::SetFile(std::shared_ptr<PlayClock> fileClock, HANDLE roomEvent) {
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.clock = fileClock ? std::move(fileClock) : m_queue.ownClock;
    m_queue.roomSignal = roomEvent;
  }
  m_queue.Notify();
}

void PlayWorker::EmptyQueues() {
  PlayQueue::Frames dropped;  // freed outside the lock
  std::deque<ReadyPicture> droppedReady;
  ReadyPicture droppedSeek;
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.DropInto(dropped, droppedReady, droppedSeek);
    m_rewind.Forget();  // its mark is gone with the queue
    // The decoder's reference and held-back pictures belong to the old place.
    m_decoder.RequestRestart();
    m_pace.backwardBelow = 0;
  }
  m_backward.Empty();
  m_queue.Notify();
}

void PlayWorker::Control(int command, int value) {
  std::shared_ptr<PlayClock> pacing;
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    pacing = m_queue.clock;
  }
  // A file's reader empties its channels' queues itself where its reading jumps or
  // turns (frames queued ahead are otherwise the next ones at any speed); every other
  // stream's queue goes with these commands.
  const bool ownQueue = m_mode != CHANNEL_MODE_FILE;
  if (!ownQueue && (command == CONTROL_SPEED || command == CONTROL_BACKWARD)) {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.awaitingReader = m_queue.clock != m_queue.ownClock;  // a channel bound to a file's reader
  }
  switch (command) {
    case CONTROL_SPEED:
      m_pace.speed = value;
      m_sound.Silence(value != 0);
      if (ownQueue) EmptyQueues();
      m_pace.backward = 0;
      pacing->Clear();
      break;
    case CONTROL_PAUSE:
      m_sound.Silence(value != 0);
      m_pace.paused = value;
      pacing->Clear();
      if (!value) {
        std::lock_guard<std::mutex> guard(m_queue.lock);
        m_queue.stepsWanted = 0;  // steps are for a paused channel
      }
      break;
    case CONTROL_POSITION:
      pacing->Clear();
      if (ownQueue) EmptyQueues();
      if (m_mode == CHANNEL_MODE_PLAYBACK) ShowNextWhilePaused();  // paused, the picture where it went
      break;
    case CONTROL_SOUND:
      if (value == 1)
        m_sound.Open();
      else if (value == 0)
        m_sound.Close();
      break;
    case CONTROL_READ:
      m_pace.backward = 0;
      break;
    case CONTROL_STEP:
      m_sound.Silence(true);
      if (value >= 0) Step();  // a step back is its file reader's
      break;
    case CONTROL_BACKWARD:
      // A turn shows nothing later than the picture on screen (what was read ahead).
      if (!m_pace.backward) m_pace.backwardBelow = m_pace.shownPts.load();
      m_pace.speed = value;
      m_pace.backward = 1;
      if (ownQueue) EmptyQueues();
      pacing->Clear();
      break;
    default:
      break;
  }
  m_queue.Notify();
}

// --- Frames handed over (the owner's threads) ---

int PlayWorker::Input(uint32_t code, const void* data, int len, uint64_t pts) {
  if (len > MAX_FRAME_BYTES) return RESULT_FAILED;
  const bool audio = code == FRAME_CODE_AUDIO;
  if (audio && m_mode == CHANNEL_MODE_LIVE) {
    m_sound.Play(data, len);
    return 0;
  }
  // Video and paced sound go on from here: other codes, empty frames, sound nobody
  // listens to and frames for a worker that was never started are not played.
  if ((!IsVideo(code) && !(audio && m_sound.IsOpen())) || len <= 0 || !m_started) return 0;
  if (m_mode != CHANNEL_MODE_LIVE && !HasRoom()) return RESULT_BUSY;
  std::unique_ptr<FrameRecord> record = FrameRecord::Copy(code, data, len, 0, pts, this);
  if (!record) return RESULT_FAILED;
  uint64_t unset = 0;
  if (IsVideo(code)) m_firstPts.compare_exchange_strong(unset, pts);
  m_queue.Push(std::move(record), m_mode == CHANNEL_MODE_LIVE);
  return 0;
}

bool PlayWorker::EnqueueMark(uint32_t code) {
  std::unique_ptr<FrameRecord> mark = FrameRecord::Copy(code, nullptr, 0, 0, 0, this);
  if (!mark) return false;
  m_queue.Push(std::move(mark), false);
  return true;
}

void PlayWorker::EndRewind() {
  if (!EnqueueMark(FRAME_CODE_REWIND_END)) AbortRewind();  // no memory for the mark: the picture stays
}

void PlayWorker::Step() {
  if (!m_pace.paused || m_mode == CHANNEL_MODE_LIVE) return;
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    ++m_queue.stepsWanted;
  }
  m_queue.Notify();
}

void PlayWorker::Reposition(uint64_t target, bool shownAlready) {
  EmptyQueues();
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.SeekTo(target, shownAlready);
    m_queue.clock->Clear();  // the picture at the target is due when it comes
    if (m_queue.roomSignal) SetEvent(m_queue.roomSignal);
  }
  // The sound decoded ahead belongs to the old place.
  m_sound.Restart();
  m_queue.Notify();
}

uint64_t PlayWorker::RepositionToShown() {
  const uint64_t shown = m_pace.shownPts;
  if (shown)
    Reposition(shown, true);
  else
    EmptyQueues();
  return shown;
}

uint64_t PlayWorker::BackwardFromShown() {
  m_pace.backwardBelow = m_pace.shownPts.load();
  return m_pace.backwardBelow;
}

void PlayWorker::StartStreamAgain() {
  EmptyQueues();
  m_secondList.clear();
  m_firstPts = 0;
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.clock->Clear();
  }
  ShowNextWhilePaused();
}

void PlayWorker::ShowNextWhilePaused() {
  if (!m_pace.paused || m_mode == CHANNEL_MODE_LIVE) return;
  {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.stepsWanted = 1;
  }
  m_queue.Notify();
}

int PlayWorker::InputIndexed(uint32_t code, const void* data, int len, int frameNo) {
  if (len > MAX_FRAME_BYTES) return RESULT_FAILED;
  if (code == FRAME_CODE_AUDIO2) {
    std::unique_ptr<FrameRecord> record = FrameRecord::Copy(code, data, len, frameNo, 0, this);
    if (!record) return RESULT_FAILED;
    m_secondList.push_back(std::move(record));
    if (m_secondList.size() > SECOND_LIST_LIMIT) m_secondList.pop_front();
    return 0;
  }
  // Only a running live worker takes frames without time stamps off its queue.
  if (m_mode != CHANNEL_MODE_LIVE || !m_started) return RESULT_FAILED;
  std::unique_ptr<FrameRecord> record = FrameRecord::Copy(code, data, len, frameNo, 0, this);
  if (!record) return RESULT_FAILED;
  m_queue.Push(std::move(record), true);
  return 0;
}

int PlayWorker::InputVideo(const void* data, int len) {
  // A live worker's decoder is busy with its queue, in its order.
  if (!m_started || m_mode == CHANNEL_MODE_LIVE || len <= 0) return RESULT_FAILED;
  m_forward.DecodeAndStore(FRAME_CODE_VIDEO, static_cast<const uint8_t*>(data), len, 0);
  return 0;
}

int PlayWorker::Snapshot(const char* path, const SnapshotWriter& writer, const JpegExif* exif) {
  const std::shared_ptr<const CDecodedPicture> picture = m_screen.Current();
  return picture ? m_snapshots.Take(*picture, path, writer, exif) : RESULT_FAILED;
}

bool PlayWorker::Settled() {
  std::lock_guard<std::mutex> guard(m_queue.lock);
  return m_queue.stepsWanted == 0 && !m_rewind.Active();
}

// --- The worker thread ---

int PlayWorker::Run(int) {
  std::unique_lock<std::mutex> lock(m_queue.lock);
  while (!m_queue.stopping) {
    // A paused file or remote channel keeps its frames for later; a live one goes on
    // decoding (and discards the pictures), so that it resumes with the present.
    if (m_rewind.Active())
      m_rewind.Run(lock);
    else if (m_queue.awaitingReader)
      m_parts.Idle(lock);
    else if (m_pace.paused && m_mode != CHANNEL_MODE_LIVE)
      m_queue.stepsWanted > 0 ? m_forward.Step(lock) : m_parts.Idle(lock);
    else if (m_pace.backward && m_pace.speed < FAST_KEY_FRAMES_SPEED)
      m_backward.Run(lock);
    else if (m_mode == CHANNEL_MODE_LIVE)
      m_forward.Live(lock);
    else
      m_forward.Paced(lock);
  }
  lock.unlock();
  OutputDebugString("playwork ended ----------------\r\n");
  return 0;
}
