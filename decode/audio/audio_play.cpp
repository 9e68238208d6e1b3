#include "audio/audio_play.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kInputLimit = 1000;  // more received buffers than this: drop the oldest
constexpr size_t kPcmLimit = 500;     // more decoded chunks than this: drop the oldest
constexpr size_t kKeepAfterOverflow = 10;
constexpr int kCloseChecks = 20;
constexpr DWORD kCloseCheckMs = 100;

// The size of the frames a buffer is made of, from its first frame's header (the length
// byte counts 1 to 255 words); 0 when the buffer is too short.
int FirstFrameBytes(const uint8_t* data, int len) { return len >= 3 ? 4 + 2 * data[2] : 0; }

// Frames of 12 to 514 bytes (payloadWords 4 to 255) are decoded, G.711's 324-byte frames
// of 320 samples among them; the decoder checks each codec's own limits.
bool FrameSizeIsPlayable(int frameBytes) { return frameBytes >= 12 && frameBytes <= 4 + 2 * 255; }

}  // namespace

CAudioPlay::CAudioPlay() {
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 8000;
  format.nAvgBytesPerSec = 16000;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  for (int n = 0; n < 2; ++n) {
    buffers[n] = new uint8_t[bufferSize]();
    headers[n] = WAVEHDR{};
    headers[n].lpData = reinterpret_cast<char*>(buffers[n]);
    headers[n].dwBufferLength = static_cast<DWORD>(bufferSize);
    headers[n].dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    headers[n].dwLoops = 1;
  }
  pcmScratch = new uint8_t[kBufferSize]();
  InitializeCriticalSectionAndSpinCount(&queueLock, 4096);
  InitializeCriticalSectionAndSpinCount(&doneLock, 4096);
}

CAudioPlay::~CAudioPlay() {
  // The owner closes first; closing here too keeps a forgotten Close from leaving the
  // thread and the device working on a destroyed object.
  Close();
  delete decoder;
  for (uint8_t* buffer : buffers) delete[] buffer;
  delete[] pcmScratch;
  DeleteCriticalSection(&queueLock);
  DeleteCriticalSection(&doneLock);
}

int CAudioPlay::Open() {
  if (state == 0) return 0;
  delete decoder;  // a failed earlier open may have left one
  decoder = new CG726ADecoder();
  if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CAudioPlay::WaveCallback),
                  reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    device = nullptr;
    delete decoder;
    decoder = nullptr;
    return -1;
  }
  waveOutSetVolume(device, 0xFFFFFFFF);
  for (WAVEHDR& header : headers) {
    if (waveOutPrepareHeader(device, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      waveOutClose(device);
      device = nullptr;
      delete decoder;
      decoder = nullptr;
      return 0;
    }
  }
  state = 0;
  {
    CCriticalLock lock(queueLock);
    pcmQueue.clear();
  }
  {
    // Headers handed back by the previous device's reset are not this device's to reuse.
    CCriticalLock lock(doneLock);
    doneHeaders.clear();
  }
  Start();
  return 0;
}

void CAudioPlay::Close() {
  if (state != 0) return;
  Stop();
  state = 1;
  waveOutReset(device);
  waveOutClose(device);
  device = nullptr;
  for (int checks = 0; checks < kCloseChecks && state != 4; ++checks) Sleep(kCloseCheckMs);
  delete decoder;
  decoder = nullptr;
  CCriticalLock lock(queueLock);
  pcmQueue.clear();
}

void CAudioPlay::Append(EntryQueue& queue, const uint8_t* data, int count, size_t limit, size_t keep) {
  auto entry = std::make_unique<Entry>();
  entry->count = count;
  std::memcpy(entry->data, data, static_cast<size_t>(count));
  CCriticalLock lock(queueLock);
  queue.push_back(std::move(entry));
  if (queue.size() > limit) queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(keep));
}

int CAudioPlay::InputAudio(const void* data, int len) {
  if (!data || len <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (len <= kBufferSize) {
    Append(inputQueue, bytes, len, kInputLimit, kKeepAfterOverflow);
    return 0;
  }
  // Longer than an entry: split at frame boundaries, so that every piece is still a
  // whole number of frames and nothing is lost. A buffer that is not a whole number
  // of playable frames would be dropped whole when decoded, so it is dropped now.
  const int frameBytes = FirstFrameBytes(bytes, len);
  if (!FrameSizeIsPlayable(frameBytes) || len % frameBytes != 0) {
    OutputDebugString("CAudioPlay: dropped a long audio buffer that is not whole frames\n");
    return 0;
  }
  const int piece = kBufferSize / frameBytes * frameBytes;
  for (int offset = 0; offset < len; offset += piece)
    Append(inputQueue, bytes + offset, std::min(piece, len - offset), kInputLimit, kKeepAfterOverflow);
  return 0;
}

int CAudioPlay::InputQueueCount() {
  CCriticalLock lock(queueLock);
  return static_cast<int>(inputQueue.size());
}

int CAudioPlay::PcmQueueCount() {
  CCriticalLock lock(queueLock);
  return static_cast<int>(pcmQueue.size());
}

int CAudioPlay::PcmQueuedMs() {
  CCriticalLock lock(queueLock);
  size_t bytes = 0;
  for (const auto& entry : pcmQueue) bytes += static_cast<size_t>(entry->count);
  return static_cast<int>(bytes * 1000 / format.nAvgBytesPerSec);
}

void CAudioPlay::Restart() {
  if (state != 0) return;
  Close();
  {
    CCriticalLock lock(queueLock);
    inputQueue.clear();
  }
  Open();
}

int CAudioPlay::Run(int) {
  bool started = false;
  while (WaitForSingleObject(stopEvent, 10) != WAIT_OBJECT_0) Step(started);
  return 0;
}

void CAudioPlay::Step(bool& started) {
  // Received buffers are decoded as they come, so that each plays in its place.
  EntryQueue received;
  {
    CCriticalLock lock(queueLock);
    received.swap(inputQueue);
  }
  for (const auto& entry : received) DecodeBuffer(entry->data, entry->count);
  received.clear();

  const int decoded = PcmQueueCount();
  if (!started) {
    if (PcmQueuedMs() > kLeadMs) {
      for (WAVEHDR& header : headers)
        header.dwBufferLength = static_cast<DWORD>(FillBuffer(reinterpret_cast<uint8_t*>(header.lpData), bufferSize));
      for (WAVEHDR& header : headers) waveOutWrite(device, &header, sizeof(WAVEHDR));
      started = true;
    }
  } else if (decoded >= 1) {
    WriteNext();
  }
}

void CAudioPlay::DecodeBuffer(const uint8_t* data, int len) {
  const int frameBytes = FirstFrameBytes(data, len);
  if (!FrameSizeIsPlayable(frameBytes)) return;
  const int count = len / frameBytes;
  if (len % frameBytes != 0 || count == 0) return;
  for (int n = 0; n < count; ++n) {
    int pcmBytes = 0;
    if (!decoder->Decode(data + n * frameBytes, frameBytes, reinterpret_cast<int16_t*>(pcmScratch), &pcmBytes))
      continue;
    Append(pcmQueue, pcmScratch, pcmBytes, kPcmLimit, kKeepAfterOverflow);
  }
}

int CAudioPlay::FillBuffer(uint8_t* dest, int capacity) {
  CCriticalLock lock(queueLock);
  int filled = 0;
  while (!pcmQueue.empty() && filled + pcmQueue.front()->count < capacity) {
    std::memcpy(dest + filled, pcmQueue.front()->data, static_cast<size_t>(pcmQueue.front()->count));
    filled += pcmQueue.front()->count;
    pcmQueue.pop_front();
  }
  return filled;
}

void CAudioPlay::WriteNext() {
  WAVEHDR* header = nullptr;
  {
    CCriticalLock lock(doneLock);
    if (doneHeaders.empty()) return;
    header = doneHeaders.front();
    doneHeaders.pop_front();
  }
  if (state != 0) return;
  waveOutPrepareHeader(device, header, sizeof(WAVEHDR));
  FillAndWrite(header);
}

void CAudioPlay::FillAndWrite(WAVEHDR* header) {
  auto* data = reinterpret_cast<uint8_t*>(header->lpData);
  std::memset(data, 0, static_cast<size_t>(bufferSize));
  if (!silenced) {
    // With nothing decoded the buffer stays zero: silence of the previous length.
    const int filled = FillBuffer(data, bufferSize);
    if (filled != 0) header->dwBufferLength = static_cast<DWORD>(filled);
  }
  if (device) waveOutWrite(device, header, sizeof(WAVEHDR));
}

void CAudioPlay::WaveCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  auto* self = reinterpret_cast<CAudioPlay*>(instance);
  if (message == MM_WOM_DONE) {
    CCriticalLock lock(self->doneLock);
    self->doneHeaders.push_back(reinterpret_cast<WAVEHDR*>(param1));
  } else if (message == MM_WOM_CLOSE) {
    self->state = 4;
  }
}
