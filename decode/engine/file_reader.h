#pragma once

// FileReader: a file reader of the engine, one per open recorded file (the engine
// holds up to 16). It opens the file through libavfile, reads it forward, forward by
// key frames or backward, and hands every frame to its sink (FileFrameSink, the
// engine), which queues it on the channels bound to the frame's file channel; the
// channels' workers pace it on the reader's clock, which all channels of the file
// share and no other file's channel uses. Paused, it reads nothing until a step asks
// for pictures; a step back walks back by key frames to one before every channel's
// picture and reads from there.
//
// Threads: the engine opens the file before any channel is bound to the reader and
// before its thread runs, so the file (m_recording) is open and its records written
// before anyone else reads them, and they stay as they are until the engine closes the
// reader (after unbinding every channel). The host's threads run the Control commands, which
// write the atomic words below under the engine's channelLock; the reader thread (Run)
// reads them on its next pass. m_idleLock guards the idle count alone (the reader
// thread writes it, any thread waits on it) and is taken with no other lock held;
// every hand-over takes the sink's locks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "avfile/avfile_records.h"
#include "engine/recorded_file.h"
#include "engine/file_frame_sink.h"
#include "engine/play_pacing.h"
#include "lumo/frame_formats.h"
#include "platform/thread.h"

class FileReader : public CThread<void> {
 public:
  explicit FileReader(FileFrameSink& sink);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  int Run(int argument) override;

  // Opens path, once per reader, before it is shared (RecordedFile::Open); the thread
  // is not started.
  int Open(const char* path, bool oneChannelForm, int fileChannel) {
    return m_recording.Open(path, oneChannelForm, fileChannel);
  }
  // Engine QueryFileInfo: opens a handle of its own, fills out completely, closes it.
  static int QueryInfo(const char* path, FileInfo* out) { return RecordedFile::QueryInfo(path, out); }
  // Stops the thread and closes the file.
  void CloseReader();
  // Control command 4: forward from the current position at speed 0; starts the
  // thread if it is not running.
  void StartForward();
  // Starts the thread if it is not running.
  void StartReader();

  // The path as opened, made absolute, to find the reader of a file opened again.
  const std::string& Path() const { return m_recording.Path(); }
  bool HoldsChannel(int fileChannel) const { return m_recording.HoldsChannel(fileChannel); }
  // The lowest file channel the file holds, 0 when it names none.
  int FirstChannel() const { return m_recording.FirstChannel(); }
  bool IsFileOpen() const { return m_recording.IsOpen(); }
  // The open file's record: duration, start, channel mask, codec.
  const FileInfo& Info() const { return m_recording.Info(); }
  bool FileIsH265() const { return Info().isH265 != 0; }
  const std::shared_ptr<PlayClock>& Clock() const { return m_clock; }
  // Set by a channel's worker when its queue, full before, has room again.
  HANDLE RoomEvent() const { return m_roomEvent; }
  // Waits (up to timeout) until the reader thread has gone through a whole pass that
  // handed nothing over, begun after this call: whatever the commands so far asked it
  // to read has been handed over. False on the time-out.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);
  // A jump, step back or change of speed was asked for and the reader has not taken it yet.
  bool RequestsPending() const { return m_seekRequest || m_stepBackRequest || m_speedRequest; }

  std::atomic<int> m_paused{0};
  std::atomic<int> m_speed{0};
  std::atomic<int> m_backward{0};
  std::atomic<int> m_seekRequest{0};
  std::atomic<int> m_seekSeconds{0};
  std::atomic<uint64_t> m_startPts{0};  // the first frame handed over since the open
  std::atomic<int> m_quit{0};
  std::atomic<int> m_stepBackRequest{0};  // steps back asked for (Control 5 with -1), not yet taken
  std::atomic<int> m_fillWhilePaused{0};  // a step asked for pictures: a paused file still reads ahead
  std::atomic<int> m_channelsPaused{0};   // its channels are paused (a jump lifts `m_paused`, not this)
  std::atomic<int> m_speedRequest{0};     // a speed, direction or sound command came: reading goes on from the pictures shown

 private:
  // Hands one frame record to the channels of its file channel, again while they are busy.
  void Deliver(const AVFILE_FRAME& rec);
  // The passes of the thread body. ReadForward: the frames it handed over.
  int ReadForward();
  void BackwardKeyPass();
  // Group-reversing play; false when the return seek failed (the thread then ends).
  bool GroupReversePass(int channelCount);
  // True when forward reading at passSpeed hands over key frames only.
  bool ReadsKeysOnly(int passSpeed) const;
  // True while nothing asks the current pass to end early.
  bool KeepReading(int passSpeed, bool keysOnly) const;
  // A jump or a change of direction: what the channels queued of the old reading goes.
  void StartOver();
  // A jump to the picture at target: reading from the key frame before it of every channel.
  void JumpTo(uint64_t target);
  // Reading starts over from the pictures the channels show (a turn to forward play, a
  // change of speed): from the key frame before them, passing over what they have shown.
  void ReadOnFromShown();
  // A turn to backward play: reading goes back from the group of the picture shown.
  void TurnBackAtShown();
  // The speed or direction changed since the last pass: what the old one queued goes.
  void FollowSpeedChange();
  // A step back: every channel of the file shows the picture before the one it shows,
  // decoded from the key frame before that, and reading goes on from that key frame
  // (the channels pass over what they have shown). False, changing nothing, while a
  // channel's previous step back is not done.
  bool StepBack();
  // The reader thread, after each pass: a pass that handed nothing over counts as idle.
  void EndPass(bool handedNothing);

  FileFrameSink& m_sink;
  const std::shared_ptr<PlayClock> m_clock = std::make_shared<PlayClock>();
  const HANDLE m_roomEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);  // auto reset
  RecordedFile m_recording;      // the open file; see RecordedFile for its threads
  int m_readingBackward = 0;     // the direction of the last pass (thread only)
  int m_readingSpeed = 0;        // the speed of the last pass (thread only)
  uint64_t m_readFromPts = 0;    // where reading began: the last jump's target, 0 the file's start (thread only)
  bool m_readingKeysOnly = false;  // the last pass read key frames only (thread only)
  bool m_streamEnded = false;    // the end of the file was marked and nothing read since (thread only)
  bool m_inStepBack = false;  // the step back's own hand-overs are not cut short by the next one (thread only)
  uint64_t m_handedCount = 0;    // frames handed over since the thread began (thread only)
  std::mutex m_idleLock;         // guards m_idlePasses
  std::condition_variable m_idleChanged;
  uint64_t m_idlePasses = 0;     // passes that handed nothing over
};
