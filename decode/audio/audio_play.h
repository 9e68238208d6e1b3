#pragma once

// CAudioPlay: the sound of one channel. The channel's worker hands it the payload of
// every audio frame (InputAudio), kLeadMs before the frame's time; its thread decodes
// the queued buffers as they come with a CG726ADecoder into PCM chunks, starts playing
// once more than kLeadMs is decoded, and keeps two 1600-byte wave buffers circulating
// through the default waveOut device.
//
// Threads and locks:
//  - the worker's thread calls InputAudio; the thread that switches sound on and off
//    calls Open and Close (one at a time);
//  - the player thread (Run, started by Open, stopped by Close) decodes and writes;
//  - the wave device's callback thread runs WaveCallback, which only appends to
//    doneHeaders and sets state.
//  queueLock guards inputQueue and pcmQueue; doneLock guards doneHeaders; the two are
//  never held together, no waveOut call is made under either, and decoding runs
//  outside both.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "audio/cg726a_decoder.h"
#include "platform/sys.h"
#include "platform/thread.h"
#include "platform/wave.h"

class CAudioPlay : public CThread<void> {
 public:
  static constexpr int kBufferSize = 1600;  // 100 ms of 8000 Hz 16-bit mono
  // Playing starts once more than this much sound is decoded; whoever feeds the player
  // hands each frame over this much before its time, so that it plays in its place and
  // the sound decoded ahead covers the feeder's and the device's delays.
  static constexpr int kLeadMs = 200;

  CAudioPlay();
  ~CAudioPlay() override;

  // The player thread's body: a pass every 10 ms until stopped.
  int Run(int argument) override;

  // Starts playing: 0 (also when already playing, or when a header could not be
  // prepared and nothing started), -1 when the device cannot be opened.
  int Open();
  // Stops playing and closes the device, waiting at most 20 x 100 ms for its close
  // notification. Received buffers not yet decoded stay queued.
  void Close();
  // Queues a copy of a received buffer of voice frames: 0.
  int InputAudio(const void* data, int len);
  // A jump: the sound received and decoded so far, and the device's, go; playing starts
  // again as at Open. Nothing when not playing. Called as Open and Close are.
  void Restart();
  bool IsOpen() const { return state == 0; }

  // Nonzero while the channel plays fast, slow, paused or stepping: the device gets
  // silence and decoded sound waits. Set by the channel's commands, any thread.
  std::atomic<int> silenced{0};

  // Diagnostics and tests: entries waiting on each queue.
  int InputQueueCount();
  int PcmQueueCount();
  // Decoded sound waiting, in ms.
  int PcmQueuedMs();

 protected:
  // One pass of the thread body (steps 2 to 4). `started` is the run's own flag: false
  // until the first two buffers have been written.
  void Step(bool& started);

 private:
  // A queue entry: a byte count and up to 1600 bytes.
  struct Entry {
    int32_t count;
    uint8_t data[kBufferSize];
  };
  static_assert(sizeof(Entry) == 1604);
  using EntryQueue = std::deque<std::unique_ptr<Entry>>;

  static void WaveCallback(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
  // Appends one entry under queueLock, dropping the oldest down to `keep` when the
  // queue then holds more than `limit`.
  void Append(EntryQueue& queue, const uint8_t* data, int count, size_t limit, size_t keep);
  void DecodeBuffer(const uint8_t* data, int len);
  int FillBuffer(uint8_t* dest, int capacity);
  void WriteNext();
  void FillAndWrite(WAVEHDR* header);

  // The sound output: its state, the waveOut device, its two buffers and their formats.
  std::atomic<int> state{4};  // 4 closed, 0 playing, 1 closing; read and set from several threads
  HWAVEOUT device = nullptr;  // Open/Close's thread and the player thread
  WAVEFORMATEX format;
  WAVEHDR headers[2];
  uint8_t* buffers[2];
  int bufferSize = kBufferSize;
  uint8_t* pcmScratch;  // the player thread's: one frame's decoded PCM

  CRITICAL_SECTION queueLock;
  // --- guarded by queueLock
  EntryQueue pcmQueue;    // decoded PCM chunks, oldest first
  EntryQueue inputQueue;  // received buffers, oldest first

  CRITICAL_SECTION doneLock;
  // --- guarded by doneLock
  std::deque<WAVEHDR*> doneHeaders;  // returned by the device, oldest first

  CG726ADecoder* decoder = nullptr;  // created by Open, deleted by Close; used by the player thread
};
