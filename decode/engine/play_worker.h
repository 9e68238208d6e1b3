#pragma once

// PlayWorker: a channel's play worker, with its thread. The channel creates it with
// itself; the channel's restart starts it and the channel's reset stops it. Its parts
// do one job each: the frame queue (PlayQueue), the decoder (PictureDecoder), the
// current picture and its drawing (ScreenPicture), speed and pacing (ChannelPace), the
// sound (SoundFeed), snapshots (SnapshotTaker), and the passes its thread runs:
// ForwardPass (live, paced and single steps), BackwardPass and RewindPass (a step back).
//
// Every frame handed to the channel (by the file reader, the network threads or the
// host) is copied onto the channel's own queue, and the worker thread takes it off: in
// file playback (mode 0) and remote playback (mode 2) once its time stamp is due on the
// pacing clock (the file's clock, shared by the channels of one file, or the channel's
// own, both on the engine's clock), in live play (mode 1) at once. So each channel
// decodes on its own thread, and nobody waits for a channel's pacing but its own
// worker. Paused, a file or remote channel keeps its queue and shows one picture of it
// per step asked for.
//
// Threads and locks, outermost first (inside the engine's channelLock, engine/decode.h):
// - the owner's threads call the public operations under the engine's channelLock;
//   the worker thread never takes channelLock (the engine stops workers while holding it).
// - workLock (PlayQueue::lock, with PlayQueue::changed) guards the queue, the pictures
//   waiting, the jump and step back state, stopping and the clock; the worker waits on it
//   for the next frame, for a frame's time (on the engine's clock), or for a command.
//   Held only for queue operations and waits; only the pacing clock's own lock and
//   listLock are taken under it.
// - decodeLock (PictureDecoder) is held by whoever decodes (the worker thread, or
//   InputVideo on the host's thread) around the decoder and storing the picture.
// - pictureLock (ScreenPicture) guards the current picture; taken under decodeLock or alone.
// - listLock (BackwardPass) guards backward play's lists; taken alone, under decodeLock
//   or under workLock, and nothing under it.
// - the renderer and the sound player lock themselves.
// - the remaining words are atomic, worker-thread only, or written while it is stopped.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "engine/backward_pass.h"
#include "engine/channel_pace.h"
#include "engine/forward_pass.h"
#include "engine/picture_decoder.h"
#include "engine/play_queue.h"
#include "engine/play_shared.h"
#include "engine/rewind_pass.h"
#include "engine/screen_picture.h"
#include "engine/snapshot_taker.h"
#include "engine/sound_feed.h"
#include "exif/jpeg_exif.h"
#include "platform/thread.h"
#include "platform/window.h"

class CDecodeChan;

class PlayWorker : public CThread<void> {
 public:
  // shared: the engine's, which outlives the worker.
  PlayWorker(CDecodeChan* owner, PlayShared& shared);
  ~PlayWorker() override;

  int Run(int argument) override;

  // The channel's restart: remembers window and codec, creates the decoder and starts
  // the thread. False when the thread cannot be had; the channel then decodes nothing.
  bool Start(HWND window, int isH265);
  // The worker part of the channel reset: the thread stopped and everything it holds
  // freed (queue, lists, decoders, current picture, renderer, second list, sound).
  void Stop();
  // The channel reset, in its order: silence off, speed 0, queues emptied, backward off,
  // pacing clock cleared, Stop.
  void Reset();

  // Set by the channel's restart while the thread is stopped.
  void SetMode(int newMode) { m_mode = newMode; }
  // The file the channel plays: its shared clock the worker paces by (null: one of its
  // own), and the event the worker sets when its queue has room again (null: none).
  void SetFile(std::shared_ptr<PlayClock> fileClock, HANDLE roomEvent);
  // A frame from InputData: 0, -1 (too long, or no memory for its copy) or 99 (busy:
  // the queue is full, hand it again later).
  int Input(uint32_t code, const void* data, int len, uint64_t pts);
  // True when the queue takes a frame now (Input would not answer 99).
  bool HasRoom() { return m_queue.HasRoom(); }
  // Backward play: the reader's mark that the group decoded so far is complete.
  void MarkGroupEnd() { EnqueueMark(FRAME_CODE_GROUP_END); }
  // Control 5 forward: a paused file or remote channel shows the next picture of its
  // queue (as soon as one is there). Nothing for a playing or live channel.
  void Step();
  // A jump of the channel's file: when paused, the first picture at the new place is shown.
  void ShowNextWhilePaused();
  // A new stream of a running remote playback channel (a jump of the unit's playback):
  // the queue and second list go, time counts from its first frame, and the picture on
  // screen stays until the stream's first one replaces it, shown though paused.
  void StartStreamAgain();
  // The channel's file reads from a key frame at or before target (its reader's thread,
  // before it hands over the first frame there): what was queued and decoded goes, and
  // the pictures before target are decoded without being shown. The last picture at or
  // before target is shown, unless shownAlready (it is on screen: reading starts over
  // from the picture shown); the pictures after it follow as usual.
  void Reposition(uint64_t target, bool shownAlready);
  // Reposition to the picture shown, when there is one: its time stamp, else 0.
  uint64_t RepositionToShown();
  // A turn to backward play (after the queues were emptied): nothing at or after the
  // picture shown is shown. Its time stamp, 0 for none.
  uint64_t BackwardFromShown();
  // The end of the stream handed over so far (the end of a file, or a key frame read
  // alone): the pictures the decoder holds back come out, and the next unit starts a
  // new stream.
  void MarkStreamEnd() { EnqueueMark(FRAME_CODE_STREAM_END); }
  // A step back of the channel's file (its reader's thread): the queue is dropped (steps
  // forward still waiting come after the step back), and the frames that come until the
  // RewindEnd mark are decoded without being shown; at the mark the latest picture before
  // the one shown becomes the current picture. *shownPts: the picture to go back from
  // (0: none yet). False, changing nothing, while the previous step back has not reached its mark.
  bool BeginRewind(uint64_t* shownPts) { return m_rewind.Begin(shownPts); }
  // Queues the mark that ends the step back.
  void EndRewind();
  // The reader gave the step back up (a jump, a turn, its end): frames are played as usual.
  void AbortRewind() { m_rewind.Abort(); }
  // A step back has begun and not yet reached its mark.
  bool RewindPending() { return m_rewind.Pending(); }
  // A frame from InputIndexedFrame: "01wb" on the second list, anything else on the
  // queue of a running live worker. 0, or -1 (no memory, or not a running live channel).
  int InputIndexed(uint32_t code, const void* data, int len, int frameNo);
  // Decodes and stores one access unit at once, without pacing: 0, or -1 when the
  // worker is not running or plays live (its thread owns the decoder then).
  int InputVideo(const void* data, int len);
  // Writes the current picture as a JPEG file of the picture's own size, with exif
  // (when given) as its EXIF: 0, or -1.
  int Snapshot(const char* path, const SnapshotWriter& writer, const JpegExif* exif = nullptr);
  // The time stamp of the frame the current picture was decoded from (0 for one of
  // InputVideo); false when there is no current picture.
  bool CurrentPicturePts(uint64_t* pts) { return m_screen.CurrentPts(pts); }
  // The worker's side of a Control command.
  void Control(int command, int value);
  // Empties this channel's queue and picture lists (nobody else's).
  void EmptyQueues();

  CDecodeChan* Owner() const { return m_owner; }
  // Time stamp of the picture last decoded or shown.
  uint64_t CurrentPts() const { return m_pace.shownPts; }
  // Time stamp of the first frame handed over since the worker started; 0 before.
  uint64_t FirstPts() const { return m_firstPts; }
  int Mode() const { return m_mode; }
  int IsH265() const { return m_isH265; }
  bool SoundOpen() const { return m_sound.IsOpen(); }
  bool Started() const { return m_started; }
  // Frames waiting on the queue.
  size_t QueuedFrames() { return m_queue.Size(); }
  // Nothing asked for is still to be shown: no step wanted, no step back under way.
  bool Settled();
  // Pictures waiting in backward play: decoded into the group, and waiting to be shown.
  size_t GroupPictures() { return m_backward.GroupPictures(); }
  size_t DisplayPictures() { return m_backward.DisplayPictures(); }
  // Frames on the second list.
  size_t SecondListFrames() const { return m_secondList.size(); }

  // The second list keeps the newest frames up to this count.
  static constexpr size_t SECOND_LIST_LIMIT = 1000;
  // File and remote hand-overs are refused (99) while more than this wait.
  static constexpr size_t QUEUE_BUSY_LIMIT = PlayQueue::BUSY_LIMIT;

 private:
  // Queues a mark of the reader's (FRAME_CODE_*), when memory for it can be had.
  bool EnqueueMark(uint32_t code);

  CDecodeChan* m_owner;
  ChannelPace m_pace;
  PlayQueue m_queue;
  PictureDecoder m_decoder;
  ScreenPicture m_screen;
  SoundFeed m_sound;
  SnapshotTaker m_snapshots;
  WorkParts m_parts;  // the parts above, for the passes below
  ForwardPass m_forward;
  BackwardPass m_backward;
  RewindPass m_rewind;
  std::deque<std::unique_ptr<FrameRecord>> m_secondList;  // channelLock; "01wb" of InputIndexedFrame
  int m_mode = 0;                          // written while the thread is stopped
  HWND m_window = nullptr;                 // written while the thread is stopped
  int m_isH265 = 0;                        // written while the thread is stopped
  std::atomic<uint64_t> m_firstPts{0};     // the first frame's time stamp since the start
  std::atomic<bool> m_started{false};      // Start succeeded and Stop has not run
};
