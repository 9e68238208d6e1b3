#pragma once

// CPlayWork: a channel's play worker, with its thread, frame queue, decoders, picture
// buffers, renderer and sound player. The channel creates it with itself; the channel's
// restart starts it and the channel's reset stops it.
//
// Every frame handed to the channel (by the file reader, the network threads or the
// host) is copied onto the channel's own queue, and the worker thread takes it off:
// in file playback (mode 0) and remote playback (mode 2) once its time stamp is due on
// the pacing clock (the file's clock, shared by the channels of one file, or the
// channel's own), in live play (mode 1) at once. In file and remote playback the worker
// decodes the next video frame as soon as no picture waits, and each picture that comes
// out (in presentation order, with its own time stamp: CPresentationTimes) waits in
// `ready` until it is due; it is then stored as the current one and drawn. Sound frames
// go to the sound player when due, those due before the waiting picture first. A jump
// to a time (Reposition) decodes from the key frame before it without showing, up to
// the last picture at or before the target. Backward play (mode 0) decodes a group of pictures into gopList, moves it to
// displayList last picture first at the reader's group mark, and shows displayList
// paced by the clock. So each channel decodes on its own thread, and nobody waits for
// a channel's pacing but its own worker. Paused, a file or remote channel keeps its
// queue and shows one picture of it per step asked for; a step back (its file reader
// hands over the frames from the key frame before the picture, then a mark) decodes
// them without showing them and shows the latest picture before the one it went back
// from; the reader then reads again from that key frame, and the worker passes over
// what it has shown.
//
// Threads and locks (the order of engine/decode.h):
// - the owner's threads call the public operations under the engine's channelLock;
//   the worker thread never takes channelLock (the engine stops workers while holding it).
// - workLock (std::mutex, with workChanged) guards frames, ready, the jump and step back
//   state, stopping and clock; the
//   worker waits on workChanged for the next frame, for a frame's time, or for a
//   command. Held only for queue operations and waits; only the clock's own lock and
//   listLock are taken under it.
// - decodeLock is held by whoever decodes (the worker thread, or InputVideo on the
//   host's thread) around the decoders and storing the picture.
// - pictureLock guards currentPicture, its time stamp, width, height and pictureSerial (the picture
//   itself is immutable and read unlocked); taken under decodeLock or alone.
// - listLock guards gopList and displayList; taken alone, under decodeLock or under
//   workLock, and nothing under it.
// - the renderer and the sound player lock themselves.
// - the remaining words are atomic, worker-thread only, or written while it is stopped.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_play.h"
#include "exif/jpeg_exif.h"
#include "engine/play_pacing.h"
#include "engine/play_shared.h"
#include "engine/presentation_times.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "render/ddraw_render.h"
#include "render/decoded_picture.h"

class CDecodeChan;
class CHW26XDecoder;
class CH265;

class CPlayWork : public CThread<void> {
 public:
  explicit CPlayWork(CDecodeChan* owner);
  ~CPlayWork() override;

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
  void SetMode(int newMode) { mode = newMode; }
  // The file the channel plays: its shared clock the worker paces by (null: one of its
  // own), and the event the worker sets when its queue has room again (null: none).
  void SetFile(std::shared_ptr<CPlayClock> fileClock, HANDLE roomEvent);
  // A frame from InputData: 0, -1 (too long, or no memory for its copy) or 99 (busy:
  // the queue is full, hand it again later).
  int Input(uint32_t code, const void* data, int len, uint64_t pts);
  // True when the queue takes a frame now (Input would not answer 99).
  bool HasRoom();
  // Backward play: the reader's mark that the group decoded so far is complete.
  void MarkGroupEnd();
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
  void MarkStreamEnd();
  // A step back of the channel's file (its reader's thread): the queue is dropped (steps
  // forward still waiting come after the step back), and the frames that come until the RewindEnd mark are
  // decoded without being shown; at the mark the latest picture before the one shown becomes the current
  // picture. *shownPts: the picture to go back from (0: none yet). False, changing
  // nothing, while the previous step back has not reached its mark.
  bool BeginRewind(uint64_t* shownPts);
  // Queues the mark that ends the step back.
  void EndRewind();
  // The reader gave the step back up (a jump, a turn, its end): frames are played as usual.
  void AbortRewind();
  // A step back has begun and not yet reached its mark.
  bool RewindPending();
  // A frame from InputIndexedFrame: "01wb" on the second list, anything else on the
  // queue of a running live worker. 0, or -1 (no memory, or not a running live channel).
  int InputIndexed(uint32_t code, const void* data, int len, int frameNo);
  // Decodes and stores one access unit at once, without pacing: 0, or -1 when the
  // worker is not running or plays live (its thread owns the decoder then).
  int InputVideo(const void* data, int len);
  // Writes the current picture as a JPEG file of the picture's own size, with exif
  // (when given) as its EXIF: 0, or -1.
  int Snapshot(const char* path, const JpegExif* exif = nullptr);
  // The time stamp of the frame the current picture was decoded from (0 for one of
  // InputVideo); false when there is no current picture.
  bool CurrentPicturePts(uint64_t* pts);
  // The worker's side of a Control command.
  void Control(int command, int value);
  // Empties this channel's queue and picture lists (nobody else's).
  void EmptyQueues();

  CDecodeChan* Owner() const { return owner; }
  // Time stamp of the picture last decoded or shown.
  uint64_t CurrentPts() const { return curPts; }
  // Time stamp of the first frame handed over since the worker started; 0 before.
  uint64_t FirstPts() const { return firstPts; }
  int Mode() const { return mode; }
  int IsH265() const { return isH265; }
  bool SoundOpen() const { return sound.IsOpen(); }
  bool Started() const { return m_started; }
  // Frames waiting on the queue.
  size_t QueuedFrames();
  // Pictures waiting in backward play: decoded into the group, and waiting to be shown.
  size_t GroupPictures();
  size_t DisplayPictures();
  // Frames on the second list.
  size_t SecondListFrames() const { return secondList.size(); }

  // The second list keeps the newest frames up to this count.
  static constexpr size_t SECOND_LIST_LIMIT = 1000;
  // File and remote hand-overs are refused (99) while more than this wait.
  static constexpr size_t QUEUE_BUSY_LIMIT = 60;

 private:
  // A picture decoded and not yet shown, with its presentation time stamp.
  struct ReadyPicture {
    std::shared_ptr<const CDecodedPicture> picture;
    uint64_t pts = 0;
  };
  // A decoded picture of backward play: the frame's fields with the planes packed into
  // one buffer (Y, then U and V of width / 2 x height / 2 each).
  struct PictureRecord {
    uint32_t code = 0;
    int frameNo = 0;
    uint64_t pts = 0;
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> planes;
  };
  // A decoder's output, valid until its next Decode.
  struct DecodedPicture {
    int width = 0;
    int height = 0;
    const uint8_t* plane[3] = {};
    int stride[3] = {};
  };
  // A frame being handled; data belongs to the caller.
  struct FrameView {
    uint32_t code;
    const uint8_t* data;
    int length;
    int frameNo;
    uint64_t pts;
  };
  using FrameQueue = std::deque<std::unique_ptr<FrameRecord>>;

  // The worker loop's passes, with workLock held (they may wait on it, or let it go
  // while they decode and draw); each handles at most one frame or picture.
  void ForwardPass(std::unique_lock<std::mutex>& lock);
  void BackwardPass(std::unique_lock<std::mutex>& lock);
  // Paused with steps wanted: the next picture of the queue, shown at once.
  void StepPass(std::unique_lock<std::mutex>& lock);
  // A step back: decodes the frames before the picture to go back to, shows the latest.
  void RewindPass(std::unique_lock<std::mutex>& lock);
  // The step back's mark: the decoder's held-back pictures too, then the latest one
  // before the picture gone back from shown; reading starts over behind it.
  void FinishRewind(std::unique_lock<std::mutex>& lock);
  // A step back's picture: kept when it is the latest so far before the one gone back from.
  void ConsiderForRewind(ReadyPicture picture);
  // File and remote play: the next frame of the queue, or the next waiting picture, at its time.
  void PacedPass(std::unique_lock<std::mutex>& lock);
  // The first sound (or video) frame of the queue before any mark, or the queue's end.
  FrameQueue::iterator NextFrame(bool sound);
  // Takes a frame off the queue (waking the reader when the queue has room again).
  std::unique_ptr<FrameRecord> Take(FrameQueue::iterator frame);
  // Decodes a video frame of file or remote play and offers what came out; workLock is
  // let go meanwhile.
  void DecodeQueued(std::unique_lock<std::mutex>& lock, FrameQueue::iterator frame);
  // A mark of file or remote play (workLock let go meanwhile).
  void HandleMark(std::unique_lock<std::mutex>& lock, uint32_t code);
  // A picture decoded for file or remote play, under workLock: dropped after a jump
  // (serial differs), held while a jump decodes up to its target, else waiting to be shown.
  void Offer(ReadyPicture picture, uint64_t serial);
  // False for a picture backward play passes over: one at or after the picture it turned at.
  bool BeforeBackwardLimit(uint64_t pts) const {
    const uint64_t limit = backwardBelow;
    return !backward || !limit || pts < limit;
  }
  // A jump's decoding ends: its last picture at or before the target goes first.
  void EndSeek();
  // The sound player's lead (CAudioPlay::kLeadMs) while sound is on, in microseconds.
  uint64_t SoundLeadUs() const;
  // When a sound frame of time stamp pts goes to the sound player: its lead before it is due.
  uint64_t SoundDueAt(uint64_t pts);
  // Takes the first ready picture (workLock held by the caller, released while it is shown).
  void ShowFirstReady(std::unique_lock<std::mutex>& lock);
  // Shows a picture of file or remote play now: current, drawn, counted.
  void ShowReady(ReadyPicture picture);
  // Decodes a video frame into a picture with its presentation time; no picture when
  // none came out. Takes decodeLock.
  ReadyPicture DecodeToPicture(const FrameRecord& frame);
  // Every picture the decoder still holds back, in presentation order; the next unit
  // starts a new stream. Takes decodeLock.
  std::vector<ReadyPicture> DrainDecoder();
  // Under decodeLock: a fresh decoder when a jump asked for one.
  void RestartDecoderIfAsked();
  // Waits for a command or a frame, and redraws when the window changed meanwhile.
  void IdlePass(std::unique_lock<std::mutex>& lock);
  // When a frame of time stamp pts is due on the pacing clock (platform clock ms).
  uint64_t DueAt(uint64_t pts, bool playsBackward);
  // The head frame of the queue, taken off it.
  std::unique_ptr<FrameRecord> TakeHead();
  // A frame of forward play (and backward play by key frames) at its time.
  void HandleFrame(const FrameRecord& frame);
  // A frame of group-reversing play: decoded into the group, or the group's end.
  void HandleBackwardFrame(const FrameRecord& frame);
  // Remembers the usual step between a channel's pictures (up to the gap limit at its
  // speed), to pass gaps by.
  void NoteStep(uint64_t pts);
  // Rows of a picture kept in the current planes (its top rows when it does not fit
  // them); 0 for a picture the worker cannot show (too wide, too small, planes missing).
  static int StoredRows(const DecodedPicture& picture);
  // Decodes a unit of frame code `code` with the worker's decoder; true with a picture
  // the worker can show, and in *shownPts its presentation time (pts: the unit's; 0
  // bytes: a held-back picture at the end of the stream). Under decodeLock.
  bool Decode(uint32_t code, const uint8_t* data, int length, uint64_t pts, DecodedPicture* picture,
              uint64_t* shownPts);
  // Sets the renderer up for the window and this picture size when it is not yet, or
  // was for another size (a stream may change its resolution). True when ready.
  bool SetUpRendererFor(int pictureWidth, int pictureHeight);
  // Decodes and, unless paused or on hold, stores the picture that came out as the
  // current one (live play and InputVideo).
  void DecodeAndStore(uint32_t code, const uint8_t* data, int length, uint64_t pts);
  // Decodes into a picture record at the end of gopList (backward play).
  void DecodeIntoGroup(const FrameView& frame);
  // A decoded picture into a record at the end of gopList (backward play).
  void AddToGroup(const DecodedPicture& picture, const FrameView& frame, uint64_t pts);
  // Backward play: the pictures the decoder holds back of the group join it.
  void DrainIntoGroup();
  // Backward play: the group being decoded goes to the display list, latest picture first.
  void MoveGroupToDisplay();
  // The decoder's latest picture, shared without copying its planes where the decoder allows.
  std::shared_ptr<const CDecodedPicture> ShareDecoded(const DecodedPicture& picture) const;
  // Makes picture (of the frame with time stamp pts) the current one under pictureLock;
  // returns its serial.
  uint64_t StoreCurrent(std::shared_ptr<const CDecodedPicture> picture, uint64_t pts);
  // The current picture when it or the window changed since the last draw, else null.
  std::shared_ptr<const CDecodedPicture> PictureToDraw();
  // Live step: draws the current picture when it or the window changed since the last draw.
  void ShowCurrent();
  // Converts and scales a picture into the window, setting the renderer up first.
  void DrawPicture(const CDecodedPicture& picture);
  // Shows the first picture of displayList (backward play), once it is due.
  void BackwardDisplayStep();
  // Draws the current picture when it or the window changed since the last draw.
  void RedrawStep();
  // The pacing debug line of a frame shown, when its count is due.
  void CountFrame(uint64_t pts);
  // The backward display step's debug line, when its count is due.
  void CountShownPicture(uint64_t pts);
  // True when the window's client size or view differs from the one last drawn into.
  bool WindowSizeChanged();
  // Wakes the worker to look at its queue and flags again.
  void Notify();
  // Appends a record to the queue (a live key frame first empties a queue longer than
  // 1000 when flushLongQueue), waking the worker when it waits for frames.
  void Enqueue(std::unique_ptr<FrameRecord> record, bool flushLongQueue);

  CDecodeChan* owner;
  CAudioPlay sound;               // locks itself; audio is fed to it only while open
  std::atomic<int> speed{0};      // speed code: 0 normal, 1..6 fast, -1..-5 slow; backward 1..7
  std::atomic<int> paused{0};     // 1 while paused
  std::deque<std::unique_ptr<FrameRecord>> secondList;  // channelLock; "01wb" of InputIndexedFrame
  int mode = 0;                   // written while the thread is stopped
  HWND window = nullptr;          // written while the thread is stopped
  int isH265 = 0;                 // written while the thread is stopped

  std::mutex workLock;
  std::condition_variable workChanged;       // notified on every frame queued and every command
  FrameQueue frames;                         // workLock; arrival order
  bool stopping = false;                     // workLock; asks the thread to end
  const std::shared_ptr<CPlayClock> ownClock = std::make_shared<CPlayClock>();
  std::shared_ptr<CPlayClock> clock;         // workLock; the file's, or the channel's own
  HANDLE roomSignal = nullptr;               // workLock; the file reader's, set when the queue has room again
  int stepsWanted = 0;                       // workLock; pictures to show while paused
  bool rewinding = false;                    // workLock; a step back waits for its RewindEnd mark
  uint64_t rewindFrom = 0;                   // workLock; the picture the step back goes back from
  ReadyPicture rewindPicture;                // workLock; the latest picture before it so far
  // workLock; counts the jumps, steps back and emptied queues: a picture decoded before
  // one is not shown after it.
  uint64_t jumpSerial = 0;
  std::deque<ReadyPicture> ready;            // workLock; decoded, waiting to be shown, in presentation order
  bool seeking = false;                      // workLock; decoding up to seekTarget without showing
  bool seekShownAlready = false;             // workLock; the picture at seekTarget is on screen
  uint64_t seekTarget = 0;                   // workLock
  ReadyPicture seekPicture;                  // workLock; the last picture at or before seekTarget so far
  std::atomic<bool> restartDecoder{false};   // a jump: the next unit goes to a fresh decoder
  // workLock; a file channel's speed changed: nothing more is shown of what the old
  // speed queued, until its reader starts over from the picture shown (EmptyQueues).
  bool awaitingReader = false;
  std::atomic<uint64_t> backwardBelow{0};    // backward play shows only pictures before this (0: any)

  std::list<PictureRecord> displayList;  // listLock; backward play, in showing order
  std::list<PictureRecord> gopList;      // listLock; backward play, in decoding order
  CRITICAL_SECTION listLock;             // spin count 4096
  CRITICAL_SECTION decodeLock;           // spin count 4096; the decoders and storing a picture
  CRITICAL_SECTION pictureLock;          // spin count 4096; the current picture
  // Created and deleted while the thread is stopped; used under decodeLock.
  std::unique_ptr<CHW26XDecoder> h264Decoder;
  std::unique_ptr<CH265> h265Decoder;
  CPresentationTimes presentationTimes;  // decodeLock; the units in the decoder
  CDDrawRender renderer;                 // worker thread (and Stop, once it ended)
  // The latest picture decoded or shown, for the redraw, a pause and snapshots; dropped by Stop.
  std::shared_ptr<const CDecodedPicture> currentPicture;  // pictureLock
  int rendererWidth = 0, rendererHeight = 0;  // worker thread; the size the renderer is set up for, 0 none
  int width = 0, height = 0;             // pictureLock; size of the current picture
  uint64_t pictureSerial = 0;            // pictureLock; counts the pictures stored
  uint64_t currentPicturePts = 0;        // pictureLock; the current picture's frame time stamp
  std::atomic<uint64_t> curPts{0};       // time stamp of the picture last decoded or shown
  std::atomic<uint64_t> firstPts{0};     // the first frame's time stamp since the start
  std::atomic<int> backward{0};          // 1 in backward play
  std::atomic<bool> m_started{false};    // Start succeeded and Stop has not run
  // Worker thread only: the previous picture's time stamp and the usual step between
  // pictures (the frame interval a gap is passed in).
  uint64_t m_previousPts = 0;
  uint64_t m_stepUs = 40000;
  // Worker thread only: backward play's group being decoded began with its key frame
  // (a reordering decoder may give no picture of it yet).
  bool m_groupHasKey = false;
  // Worker thread only: what the last draw showed, so that an unchanged picture in an
  // unchanged window is not converted and drawn again.
  uint64_t m_drawnSerial = 0;
  int m_drawnClientWidth = -1, m_drawnClientHeight = -1;
  unsigned m_drawnViewRevision = 0;
};
