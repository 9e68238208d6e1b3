#pragma once

// CFileReadWorkLumo: a file reader of the engine, one per open recorded file (the
// engine holds up to 16). It opens the file through libavfile, reads it forward,
// forward by key frames or backward, and hands every frame to the engine channels
// bound to the frame's file channel (CDecode::HandFileFrame), which queue it; the
// channels' workers pace it on the reader's clock, which all channels of the file
// share and no other file's channel uses. Paused, it reads nothing until a step asks
// for pictures; a step back walks back by key frames to one before every channel's
// picture and reads from there.
//
// Threads: the engine opens the file before any channel is bound to the reader and
// before its thread runs, so the file record (info, m_fileInfo, file) is written
// before anyone else reads it and stays as it is until the engine closes the reader
// (after unbinding every channel). The host's threads run the Control commands, which
// write the atomic words below under the engine's channelLock; the reader thread (Run)
// reads them on its next pass. Locks: none of its own; every hand-over takes the
// engine's channel lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "avfile/avfile_records.h"
#include "engine/play_pacing.h"
#include "lumo/frame_formats.h"
#include "platform/thread.h"

class CDecode;

class CFileReadWorkLumo : public CThread<void> {
 public:
  explicit CFileReadWorkLumo(CDecode* engine);
  ~CFileReadWorkLumo() override;
  CFileReadWorkLumo(const CFileReadWorkLumo&) = delete;
  CFileReadWorkLumo& operator=(const CFileReadWorkLumo&) = delete;

  int Run(int argument) override;

  // Opens path, once per reader, before it is shared: every channel (engine OpenFile)
  // or, in the selector form, for fileChannel (engine OpenFileChannel; the form reads
  // every channel all the same). 0, or the library's code (printed). The thread is not
  // started.
  int Open(const char* path, bool oneChannelForm, int fileChannel);
  // Engine QueryFileInfo: opens a handle of its own, fills out completely, closes it.
  static int QueryInfo(const char* path, FileInfo* out);
  // Stops the thread and closes the file.
  void CloseReader();
  // Control command 4: forward from the current position at speed 0; starts the
  // thread if it is not running.
  void StartForward();
  // Starts the thread if it is not running.
  void StartReader();

  // The path as opened, made absolute, to find the reader of a file opened again.
  const std::string& Path() const { return path; }
  bool HoldsChannel(int fileChannel) const;
  // The lowest file channel the file holds, 0 when it names none.
  int FirstChannel() const;
  bool IsFileOpen() const { return fileOpen != 0; }
  bool FileIsH265() const { return info.isH265 != 0; }
  const std::shared_ptr<PlayClock>& Clock() const { return clock; }
  // Set by a channel's worker when its queue, full before, has room again.
  HANDLE RoomEvent() const { return roomEvent; }

  std::atomic<int> paused{0};
  std::atomic<int> speed{0};
  std::atomic<int> backward{0};
  std::atomic<int> seekRequest{0};
  std::atomic<int> seekSeconds{0};
  std::atomic<uint64_t> startPts{0};  // the first frame handed over since the open
  std::atomic<int> quit{0};
  std::atomic<int> stepBackRequest{0};  // steps back asked for (Control 5 with -1), not yet taken
  std::atomic<int> fillWhilePaused{0};  // a step asked for pictures: a paused file still reads ahead
  std::atomic<int> channelsPaused{0};   // its channels are paused (a jump lifts `paused`, not this)
  std::atomic<int> speedRequest{0};     // a speed, direction or sound command came: reading goes on from the pictures shown
  FileInfo info{};  // the open file's record: duration, start, channel mask, codec
  int file = -1;    // the libavfile handle

 private:
  // Opens path into handle and reads its information; prints and returns the
  // library's code on failure (the handle stays open when only the information failed).
  static int OpenAndQuery(const char* path, int selector, bool selectorForm, int& handle, AVFILE_FILEINFO& fileInfo);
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
  // The walk from the key frame before the earliest target back until every channel
  // with a target has a key frame before it. The key frame's time stamp to read from,
  // or the earliest target when the file has no key frame before it.
  uint64_t RewindStart(const uint64_t targets[8]);
  // The time stamp to read from for the pictures at times (0: none) of each channel:
  // the key frame at or before every one of them.
  uint64_t KeyFrameAtOrBefore(const uint64_t times[8]);

  CDecode* const engine;
  const std::shared_ptr<PlayClock> clock = std::make_shared<PlayClock>();
  const HANDLE roomEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);  // auto reset
  std::string path;
  std::atomic<int> fileOpen{0};
  AVFILE_FILEINFO m_fileInfo{};  // the library's record of the open file
  int m_readingBackward = 0;     // the direction of the last pass (thread only)
  int m_readingSpeed = 0;        // the speed of the last pass (thread only)
  uint64_t m_readFromPts = 0;    // where reading began: the last jump's target, 0 the file's start (thread only)
  bool m_readingKeysOnly = false;  // the last pass read key frames only (thread only)
  bool m_streamEnded = false;    // the end of the file was marked and nothing read since (thread only)
  bool m_inStepBack = false;  // the step back's own hand-overs are not cut short by the next one (thread only)
};
