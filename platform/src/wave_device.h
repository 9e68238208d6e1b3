#pragma once

// The device behind an HWAVEOUT and the interface of its back ends (SDL2 audio, the
// capture sink). Internal to the platform library.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/wave.h"

class WaveOutDevice;

// A back end plays what the device holds. Calls come from the thread that called the
// waveOut function, never with the device's lock held.
class WaveBackend {
 public:
  virtual ~WaveBackend() = default;
  // Starts playing for device: MMSYSERR_NOERROR, or why there is no device.
  virtual MMRESULT Start(WaveOutDevice& device) = 0;
  // A header was queued behind the others.
  virtual void Written(const WAVEHDR& header) = 0;
  // Every queued header was handed back.
  virtual void Reset() = 0;
  // Stops for good; after it returns the back end no longer touches the device.
  virtual void Stop() = 0;
  // False when the close notification is to be withheld.
  virtual bool SendsClose() const { return true; }
};

std::unique_ptr<WaveBackend> MakeSdlBackend();
std::unique_ptr<WaveBackend> MakeCaptureBackend(const char* path);

class WaveOutDevice {
 public:
  WaveOutDevice(const WAVEFORMATEX& format, WaveOutCallback callback, DWORD_PTR instance,
                std::unique_ptr<WaveBackend> backend);
  ~WaveOutDevice();
  WaveOutDevice(const WaveOutDevice&) = delete;
  WaveOutDevice& operator=(const WaveOutDevice&) = delete;

  // The waveOut calls, for the owner's thread.
  MMRESULT Open();
  MMRESULT Write(WAVEHDR* header);
  MMRESULT Reset();
  MMRESULT Close();
  void SetVolume(DWORD volume) { m_volume = volume; }

  // For the back ends, from their own threads.
  const WAVEFORMATEX& Format() const { return m_format; }
  // The device's volume times the program's (waveOutSetVolume with no handle).
  DWORD Volume() const;
  // Fills out with the next bytes of the queued headers (silence when none is left),
  // handing back every header played to its end.
  void Pull(uint8_t* out, size_t bytes);
  // Hands back the oldest queued header whole: the sequence number of its
  // MM_WOM_DONE, or 0 when nothing was queued.
  uint64_t FinishOldest();
  // Blocks until the notification with this sequence number has been delivered.
  void WaitDelivered(uint64_t sequence);

 private:
  struct Message {
    UINT message;
    DWORD_PTR param;
  };
  // Under m_lock: queue a notification for the callback thread; its sequence number.
  uint64_t PostLocked(UINT message, DWORD_PTR param);
  // Under m_lock: the header leaves the queue as done.
  uint64_t FinishLocked(WAVEHDR* header);
  void DeliverLoop();

  const WAVEFORMATEX m_format;
  const WaveOutCallback m_callback;
  const DWORD_PTR m_instance;
  std::unique_ptr<WaveBackend> m_backend;
  std::atomic<DWORD> m_volume{0xFFFFFFFF};

  // The following fields are guarded by m_lock (taken by the owner's calls, the back
  // end's thread and the callback thread; never held while a callback runs or while
  // a back end is called).
  std::mutex m_lock;
  std::condition_variable m_changed;  // a message posted or delivered, or closing
  std::deque<WAVEHDR*> m_queue;       // written, not yet handed back; the head plays
  size_t m_headOffset = 0;            // bytes of the head played in this loop
  DWORD m_headLoopsPlayed = 0;
  std::deque<Message> m_messages;     // notifications not yet delivered
  uint64_t m_posted = 0;              // sequence number of the latest message posted
  uint64_t m_delivered = 0;           // and of the latest whose callback returned
  bool m_closing = false;

  std::thread m_callbackThread;  // runs DeliverLoop from Open to Close
};
