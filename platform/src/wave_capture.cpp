// The capture sink: a device that records what is written to it instead of playing
// it. Buffers finish at the pace real playback would take (bytes / nAvgBytesPerSec),
// or only when a test calls WaveCaptureFinish. The record is process-wide and also
// goes to a WAV file (the format of the first device opened, data appended in write
// order, sizes in the header kept current after every write).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/byte_writer.h"
#include "wave_device.h"

namespace {

class CaptureBackend;

using Clock = std::chrono::steady_clock;

// Process-wide capture settings and record.
struct CaptureRecord {
  // Guards every field. Lock order: this lock, then a backend's m_lock, then the
  // device's lock; a backend never takes this one while holding its own.
  std::mutex lock;
  std::vector<std::vector<uint8_t>> writes;
  std::FILE* file = nullptr;
  std::string filePath;
  uint32_t fileDataBytes = 0;
  uint64_t nextWriteNumber = 1;
  bool withholdClose = false;
  bool manualPace = false;
  std::vector<CaptureBackend*> devices;  // open capture devices
};

CaptureRecord& Record() {
  static CaptureRecord record;
  return record;
}

// Under the record's lock: a 44-byte RIFF header for the format and data size.
void WriteWavHeader(CaptureRecord& record, const WAVEFORMATEX& format) {
  uint8_t header[44];
  lumo::LeWriter out(header, sizeof header);
  out.Bytes("RIFF", 4);
  out.U32(36 + record.fileDataBytes);
  out.Bytes("WAVEfmt ", 8);
  out.U32(16);  // the format chunk's size
  out.U16(format.wFormatTag);
  out.U16(format.nChannels);
  out.U32(format.nSamplesPerSec);
  out.U32(format.nAvgBytesPerSec);
  out.U16(format.nBlockAlign);
  out.U16(format.wBitsPerSample);
  out.Bytes("data", 4);
  out.U32(record.fileDataBytes);
  std::fseek(record.file, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, record.file);
  std::fseek(record.file, 0, SEEK_END);
}

class CaptureBackend : public WaveBackend {
 public:
  explicit CaptureBackend(std::string path) : m_path(std::move(path)) {}

  MMRESULT Start(WaveOutDevice& device) override {
    m_device = &device;
    CaptureRecord& record = Record();
    {
      std::lock_guard<std::mutex> guard(record.lock);
      if (!record.file || record.filePath != m_path) {
        if (record.file) std::fclose(record.file);
        record.file = std::fopen(m_path.c_str(), "wb");
        if (!record.file) return MMSYSERR_BADDEVICEID;  // the sink cannot record: no device
        record.filePath = m_path;
        record.fileDataBytes = 0;
        WriteWavHeader(record, device.Format());
        std::fflush(record.file);
      }
      record.devices.push_back(this);
    }
    m_pacer = std::thread(&CaptureBackend::PaceLoop, this);
    return MMSYSERR_NOERROR;
  }

  void Written(const WAVEHDR& header) override {
    const bool looped = (header.dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP);
    const DWORD plays = looped ? std::max<DWORD>(header.dwLoops, 1) : 1;
    const auto* data = reinterpret_cast<const uint8_t*>(header.lpData);
    std::vector<uint8_t> played;
    for (DWORD n = 0; n < plays; ++n) played.insert(played.end(), data, data + header.dwBufferLength);

    CaptureRecord& record = Record();
    std::lock_guard<std::mutex> recordGuard(record.lock);
    const uint64_t number = record.nextWriteNumber++;
    if (record.file && !played.empty()) {
      std::fwrite(played.data(), 1, played.size(), record.file);
      record.fileDataBytes += static_cast<uint32_t>(played.size());
      WriteWavHeader(record, m_device->Format());
      std::fflush(record.file);
    }
    // Queued under the record's lock too: a test that sees the write must also find
    // the buffer waiting to be finished.
    std::lock_guard<std::mutex> guard(m_lock);
    record.writes.push_back(std::move(played));
    if (m_pending.empty()) m_headStart = Clock::now();
    m_pending.push_back({number, record.writes.back().size()});
    m_changed.notify_all();
  }

  void Reset() override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.clear();
    m_changed.notify_all();
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stopping = true;
      m_changed.notify_all();
    }
    m_pacer.join();
    CaptureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.devices.erase(std::find(record.devices.begin(), record.devices.end(), this));
  }

  bool SendsClose() const override {
    CaptureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return !record.withholdClose;
  }

  // The write number of the oldest unfinished buffer, or 0.
  uint64_t OldestPending() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.empty() ? 0 : m_pending.front().number;
  }

  size_t PendingCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
  }

  // Finishes the oldest buffer now: the sequence number of its notification.
  uint64_t FinishNow() {
    std::lock_guard<std::mutex> guard(m_lock);
    return FinishLocked(Clock::now());
  }

  WaveOutDevice* Device() const { return m_device; }

 private:
  struct Pending {
    uint64_t number;  // order among all capture writes
    size_t bytes;
  };

  // Under m_lock: the head buffer is done and the next begins at nextStart.
  uint64_t FinishLocked(Clock::time_point nextStart) {
    if (m_pending.empty()) return 0;
    m_pending.pop_front();
    m_headStart = nextStart;
    return m_device->FinishOldest();
  }

  static bool ManualPace() {
    CaptureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.manualPace;
  }

  // The pacer thread: finishes the head buffer once it would have played out.
  void PaceLoop() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stopping) {
      if (m_pending.empty()) {
        m_changed.wait(guard);
        continue;
      }
      guard.unlock();
      const bool manual = ManualPace();
      guard.lock();
      if (manual) {
        // Settings are not signalled; look again now and then.
        m_changed.wait_for(guard, std::chrono::milliseconds(20));
        continue;
      }
      if (m_pending.empty()) continue;
      const DWORD rate = std::max<DWORD>(m_device->Format().nAvgBytesPerSec, 1);
      const auto due = m_headStart + std::chrono::microseconds(m_pending.front().bytes * 1000000 / rate);
      if (m_changed.wait_until(guard, due) == std::cv_status::timeout && !m_stopping) FinishLocked(due);
    }
  }

  const std::string m_path;
  WaveOutDevice* m_device = nullptr;

  // Guarded by m_lock (taken by the owner's calls, the pacer and WaveCaptureFinish).
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<Pending> m_pending;  // mirrors the device's queue
  Clock::time_point m_headStart;  // when the head buffer began to play
  bool m_stopping = false;

  std::thread m_pacer;
};

}  // namespace

std::unique_ptr<WaveBackend> MakeCaptureBackend(const char* path) { return std::make_unique<CaptureBackend>(path); }

namespace lumo {

bool WaveCaptureEnabled() {
  const char* path = std::getenv("LUMO_WAVE_CAPTURE");
  return path && *path;
}

std::vector<std::vector<uint8_t>> WaveCaptureWrites() {
  CaptureRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  return record.writes;
}

void WaveCaptureReset() {
  CaptureRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  record.writes.clear();
  record.withholdClose = false;
  record.manualPace = false;
}

void WaveCaptureWithholdClose(bool withhold) {
  CaptureRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  record.withholdClose = withhold;
}

void WaveCaptureManualPace(bool manual) {
  CaptureRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  record.manualPace = manual;
}

int WaveCaptureFinish(int count) {
  int finished = 0;
  for (; finished < count; ++finished) {
    WaveOutDevice* device = nullptr;
    uint64_t sequence = 0;
    {
      CaptureRecord& record = Record();
      std::lock_guard<std::mutex> guard(record.lock);
      CaptureBackend* oldest = nullptr;
      uint64_t oldestNumber = 0;
      for (CaptureBackend* backend : record.devices) {
        const uint64_t number = backend->OldestPending();
        if (number && (!oldest || number < oldestNumber)) {
          oldest = backend;
          oldestNumber = number;
        }
      }
      if (!oldest) break;
      sequence = oldest->FinishNow();
      device = oldest->Device();
      // The callback has to run before the device may close: wait while it still
      // counts as open (Stop takes this lock).
      if (sequence) device->WaitDelivered(sequence);
    }
  }
  return finished;
}

int WaveCaptureQueued() {
  CaptureRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  size_t queued = 0;
  for (CaptureBackend* backend : record.devices) queued += backend->PendingCount();
  return static_cast<int>(queued);
}

}  // namespace lumo
