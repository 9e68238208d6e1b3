/*
 * Implements the waveOut calls over a device object that queues the caller's headers and notifies
 * through a callback thread. A write appends a header; the back end then either pulls bytes from
 * the queue or finishes headers whole, and each finished header posts MM_WOM_DONE. DeliverLoop
 * hands messages to the callback in posting order. Every handle is checked against the set of live
 * devices before use, and closing requires an empty queue, so a caller with headers still queued
 * resets first.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>

#include "wave_device.h"

namespace {

// Live handles, so that a closed or foreign handle is refused instead of used.
std::mutex liveLock;  // guards liveDevices
std::set<HWAVEOUT> liveDevices;

// The program's volume over all its devices; any thread.
std::atomic<DWORD> programVolume{0xFFFFFFFF};

// Looks the pointer up without dereferencing it, so a stale handle can be tested. The lock is gone
// on return, so calls on a handle must not overlap its waveOutClose.
bool IsLive(HWAVEOUT device) {
  std::lock_guard<std::mutex> guard(liveLock);
  return device && liveDevices.count(device) != 0;
}

// The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs a block align
// of 2 * 16 / 8 = 4 and 44100 * 4 = 176400 bytes per second.
bool FormatIsPlayable(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 1000 &&
         f.nSamplesPerSec <= 192000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// A null data pointer is accepted only with length 0; Pull finishes such a header without copying.
bool HeaderIsUsable(const WAVEHDR* header, UINT headerSize) {
  return header && headerSize == sizeof(WAVEHDR) && (header->lpData || header->dwBufferLength == 0);
}

}  // namespace

WaveOutDevice::WaveOutDevice(const WAVEFORMATEX& format, WaveOutCallback callback, DWORD_PTR instance,
                             std::unique_ptr<WaveBackend> backend)
    : m_format(format), m_callback(callback), m_instance(instance), m_backend(std::move(backend)) {}

WaveOutDevice::~WaveOutDevice() = default;

DWORD WaveOutDevice::Volume() const {
  // Each atomic is read once, so left and right come from the same setting.
  const DWORD device = m_volume, program = programVolume;
  // The low word is left, the high word right, and 0xFFFF is full volume. 0x8000 on both device
  // and program gives 0x8000 * 0x8000 / 0xFFFF = 0x4000. The largest product, 0xFFFE0001, still
  // fits a DWORD.
  const DWORD left = (device & 0xFFFF) * (program & 0xFFFF) / 0xFFFF;
  const DWORD right = (device >> 16) * (program >> 16) / 0xFFFF;
  return left | right << 16;
}

MMRESULT WaveOutDevice::Open() {
  const MMRESULT started = m_backend->Start(*this);
  if (started != MMSYSERR_NOERROR) return started;
  // Started only after the back end succeeds, so a failed open leaves no thread to join.
  m_callbackThread = std::thread(&WaveOutDevice::DeliverLoop, this);
  std::lock_guard<std::mutex> guard(m_lock);
  PostLocked(MM_WOM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Write(WAVEHDR* header) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // The queue keeps the caller's pointer, so the header and its data must stay in place until it
    // is handed back.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    m_queue.push_back(header);
  }
  // Called without m_lock: the capture back end takes its own locks here, and elsewhere it takes
  // the device's lock while holding them, so the opposite order could deadlock.
  m_backend->Written(*header);
  return MMSYSERR_NOERROR;
}

// Hands back the queued headers oldest first, each with its MM_WOM_DONE, but does not wait for the
// callbacks to run.
MMRESULT WaveOutDevice::Reset() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    while (!m_queue.empty()) FinishLocked(m_queue.front());
  }
  m_backend->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Close() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_queue.empty()) return WAVERR_STILLPLAYING;
  }
  // Stopping the back end first means no MM_WOM_DONE can be posted after MM_WOM_CLOSE.
  m_backend->Stop();
  const bool sendClose = m_backend->SendsClose();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Posted in the same lock hold that sets m_closing, so the loop sees the message before it can
    // decide to exit.
    if (sendClose) PostLocked(MM_WOM_CLOSE, 0);
    m_closing = true;
    m_changed.notify_all();
  }
  // Waits until the remaining messages are delivered. Close must therefore not be called from the
  // callback, which runs on this very thread.
  m_callbackThread.join();
  return MMSYSERR_NOERROR;
}

// One call may span headers: with 100 and 50 bytes queued, a request for 120 finishes the first
// and leaves the second at offset 20. A header counts as done once copied out.
void WaveOutDevice::Pull(uint8_t* out, size_t bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  while (bytes > 0 && !m_queue.empty()) {
    WAVEHDR* head = m_queue.front();
    const size_t left = head->dwBufferLength - m_headOffset;
    const size_t take = std::min(left, bytes);
    if (take > 0) std::memcpy(out, head->lpData + m_headOffset, take);
    out += take;
    bytes -= take;
    m_headOffset += take;
    if (m_headOffset < head->dwBufferLength) break;
    const bool looped = (head->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP);
    // With dwLoops 3 the counter restarts the header at 1 and 2 and finishes it at 3, so it plays
    // three times; 0 or 1 plays it once. An empty header is not repeated, since it would use up no
    // bytes.
    if (looped && ++m_headLoopsPlayed < head->dwLoops && head->dwBufferLength > 0) {
      m_headOffset = 0;
      continue;
    }
    FinishLocked(head);
  }
  // 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit silence is zero.
  std::memset(out, m_format.wBitsPerSample == 8 ? 0x80 : 0, bytes);
}

uint64_t WaveOutDevice::FinishOldest() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_queue.empty() ? 0 : FinishLocked(m_queue.front());
}

// The header must be the front of the queue, because the front is what gets popped. Its flags
// change before the post, so the callback already sees WHDR_DONE.
uint64_t WaveOutDevice::FinishLocked(WAVEHDR* header) {
  m_queue.pop_front();
  m_headOffset = 0;
  m_headLoopsPlayed = 0;
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  return PostLocked(MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
}

uint64_t WaveOutDevice::PostLocked(UINT message, DWORD_PTR param) {
  m_messages.push_back({message, param});
  m_changed.notify_all();
  // Numbering starts at 1, which leaves 0 free to mean that nothing was posted.
  return ++m_posted;
}

// Must not run on the callback thread for a message still undelivered, as that thread would wait
// for itself.
void WaveOutDevice::WaitDelivered(uint64_t sequence) {
  std::unique_lock<std::mutex> guard(m_lock);
  m_changed.wait(guard, [&] { return m_delivered >= sequence; });
}

void WaveOutDevice::DeliverLoop() {
  std::unique_lock<std::mutex> guard(m_lock);
  for (;;) {
    m_changed.wait(guard, [&] { return !m_messages.empty() || m_closing; });
    if (m_messages.empty()) return;  // closing, and everything delivered
    const Message next = m_messages.front();
    m_messages.pop_front();
    // Released so that the callback can call back into the device, for example to write the next
    // header.
    guard.unlock();
    if (m_callback) m_callback(this, next.message, m_instance, next.param, 0);
    guard.lock();
    // Counted after the callback returns, and also when there is none, so waiters are released
    // either way.
    ++m_delivered;
    m_changed.notify_all();
  }
}

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  if (!device || !format) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_FUNCTION && flags != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  if (!FormatIsPlayable(*format)) return WAVERR_BADFORMAT;

  const char* capturePath = std::getenv("LUMO_WAVE_CAPTURE");
  std::unique_ptr<WaveBackend> backend =
      capturePath && *capturePath ? MakeCaptureBackend(capturePath) : MakeSdlBackend();
  auto function = flags == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutCallback>(callback) : nullptr;
  auto opened = std::make_unique<WaveOutDevice>(*format, function, instance, std::move(backend));
  const MMRESULT result = opened->Open();
  // The unique_ptr destroys the device here, and the caller's handle stays null.
  if (result != MMSYSERR_NOERROR) return result;
  std::lock_guard<std::mutex> guard(liveLock);
  *device = opened.release();
  liveDevices.insert(*device);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
  if (!HeaderIsUsable(header, headerSize)) return MMSYSERR_INVALPARAM;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
  if (!HeaderIsUsable(header, headerSize)) return MMSYSERR_INVALPARAM;
  // The queue still points at the header, so it must be handed back first.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
  if (!HeaderIsUsable(header, headerSize)) return MMSYSERR_INVALPARAM;
  return device->Write(header);
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
  return device->Reset();
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
  // On failure the device stays live, so the caller can reset it and close again.
  const MMRESULT result = device->Close();
  if (result != MMSYSERR_NOERROR) return result;
  {
    std::lock_guard<std::mutex> guard(liveLock);
    // Removed from the set before the delete, so the handle is refused before its memory goes.
    liveDevices.erase(device);
  }
  delete device;
  return MMSYSERR_NOERROR;
}

// A null handle sets the program volume, which scales every device's own setting.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
  if (!device) {
    programVolume = volume;
    return MMSYSERR_NOERROR;
  }
  if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
  device->SetVolume(volume);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume) {
  if (!volume) return MMSYSERR_INVALPARAM;
  if (!device) {
    *volume = programVolume;
    return MMSYSERR_NOERROR;
  }
  if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
  *volume = device->Volume();
  return MMSYSERR_NOERROR;
}
