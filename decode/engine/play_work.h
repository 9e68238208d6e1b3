#pragma once

// CPlayWork: a channel's play worker, with its thread, decoders, picture buffers,
// renderer and sound player. The channel creates it with itself; the channel's restart
// starts it and the channel's reset stops it.
//
// Modes: 0 file playback and 2 remote playback decode and pace in the thread that hands
// the frame over (the file reader, the network thread), and the worker thread redraws
// the current picture every 20 ms; 1 live stream puts frames on the library-wide queue
// and the worker thread takes its own off the head, decodes and draws them at once.
// Backward play (mode 0) decodes a group of pictures into gopList, moves it to
// displayList last picture first, and the worker thread shows displayList.
//
// Threads and locks (the order of engine/decode.h; never two inner locks together):
// - the owner's threads call every public operation under the engine's channelLock;
//   the worker thread never takes channelLock (the engine stops workers while holding it).
// - pictureLock (library-wide, engine/play_shared.h) guards currentPicture, width, height
//   and pictureSerial; the picture itself is immutable and read unlocked.
// - listLock guards gopList and displayList.
// - the renderer and the sound player lock themselves.
// - the remaining words are atomic or written only while the thread is stopped.

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>

#include "audio/audio_play.h"
#include "engine/play_shared.h"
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
  // freed (lists, decoders, current picture, renderer, queued frames, second list, sound).
  void Stop();
  // The channel reset, in its order: silence off, speed 0, queues emptied, backward off,
  // pacing clock cleared, the library-wide backward flag off, Stop.
  void Reset();

  // Set by the channel's restart while the thread is stopped.
  void SetMode(int newMode) { mode = newMode; }
  // A frame from InputData: 0, -1 (too long, or no memory for its copy) or 99 (busy:
  // hand it again later).
  int Input(uint32_t code, const void* data, int len, uint64_t pts);
  // A frame from InputIndexedFrame: on the library-wide queue as a live frame of this
  // channel, "01wb" on the second list. 0, or -1.
  int InputIndexed(uint32_t code, const void* data, int len, int frameNo);
  // Decodes and stores one access unit at once, without pacing.
  void InputVideo(const void* data, int len);
  // Writes the current picture as a JPEG file of width x (9 x width / 16): 0, or -1.
  int Snapshot(const char* path);
  // The worker's side of a Control command.
  void Control(int command, int value);
  // Empties the library-wide frame queue and this worker's picture lists.
  void EmptyQueues();
  // Backward play: the group being decoded goes to the display list, last picture first.
  void MoveGroupToDisplay();

  CDecodeChan* Owner() const { return owner; }
  // Time stamp of the picture last decoded or shown.
  uint64_t CurrentPts() const { return curPts; }
  int Mode() const { return mode; }
  int IsH265() const { return isH265; }
  bool SoundOpen() const { return sound.IsOpen(); }
  // Pictures waiting in backward play: decoded into the group, and waiting to be shown.
  size_t GroupPictures();
  size_t DisplayPictures();
  // Frames on the second list.
  size_t SecondListFrames() const { return secondList.size(); }

  // The second list keeps the newest frames up to this count.
  static constexpr size_t SECOND_LIST_LIMIT = 1000;

 private:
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

  // Pacing, decoding and storing of one video frame. 0, or 99 when backward play's
  // display list is full.
  int HandleFrame(const FrameView& frame);
  int HandleBackwardFrame(const FrameView& frame);
  // Rows of a picture kept in the current planes (its top rows when it does not fit
  // them); 0 for a picture the worker cannot show (too wide, too small, planes missing).
  static int StoredRows(const DecodedPicture& picture);
  // Decodes with the worker's decoder; true with a picture the worker can show.
  bool Decode(const uint8_t* data, int length, DecodedPicture* picture);
  // The first picture after a start sets the renderer up for the window and its size.
  void SetUpRendererOnce(int pictureWidth, int pictureHeight);
  // Decodes and, unless paused or on hold, stores the picture as the current one.
  void DecodeAndStore(const uint8_t* data, int length);
  // Decodes into a picture record at the end of gopList (backward play).
  void DecodeIntoGroup(const FrameView& frame);
  // The decoder's latest picture, shared without copying its planes where the decoder allows.
  std::shared_ptr<const CDecodedPicture> ShareDecoded(const DecodedPicture& picture) const;
  // Makes picture the current one under pictureLock; returns its serial.
  uint64_t StoreCurrent(std::shared_ptr<const CDecodedPicture> picture);
  // The current picture when it or the window changed since the last draw, else null.
  std::shared_ptr<const CDecodedPicture> PictureToDraw();
  // Live step: draws the current picture when it or the window changed since the last draw.
  void ShowCurrent();
  // Converts and scales a picture into the window, when the renderer is ready.
  void DrawPicture(const CDecodedPicture& picture);
  // The worker loop's steps; each returns after at most one picture.
  void BackwardDisplayStep();
  void RedrawStep();
  void QueueStep();
  // Waits ms on the stop event: idle waits end at once on Stop and stay off the clock.
  void IdleWait(DWORD ms);
  // The pacing debug line of a frame handed over, when its count is due.
  void CountFrame(uint64_t pts);
  // The backward display step's debug line, when its count is due.
  void CountShownPicture(uint64_t pts);
  // True when the window's client size differs from the one last drawn into.
  bool WindowSizeChanged();
  void SetBackward(int on);

  CDecodeChan* owner;
  CAudioPlay sound;               // locks itself; audio is fed to it only while open
  std::atomic<int> speed{0};      // speed code: 0 normal, 1..6 fast, -1..-5 slow; backward 1..7
  std::atomic<int> paused{0};     // 1 while paused
  std::deque<std::unique_ptr<FrameRecord>> secondList;  // channelLock; "01wb" of InputIndexedFrame
  int mode = 0;                   // written while the thread is stopped
  HWND window = nullptr;          // written while the thread is stopped
  int isH265 = 0;                 // written while the thread is stopped
  std::list<PictureRecord> displayList;  // listLock; backward play, in showing order
  std::list<PictureRecord> gopList;      // listLock; backward play, in decoding order
  CRITICAL_SECTION listLock;             // spin count 4096
  // Used by the thread that decodes (the hand-over thread in modes 0 and 2, the worker
  // thread in mode 1); created and deleted while the thread is stopped.
  std::unique_ptr<CHW26XDecoder> h264Decoder;
  std::unique_ptr<CH265> h265Decoder;
  CDDrawRender renderer;
  // The latest picture decoded or shown, for the redraw, a pause and snapshots; dropped by Stop.
  std::shared_ptr<const CDecodedPicture> currentPicture;  // pictureLock
  std::atomic<int> rendererReady{0};     // 1 once the renderer has been set up for this start
  int width = 0, height = 0;             // pictureLock; size of the current picture
  uint64_t pictureSerial = 0;            // pictureLock; counts the pictures stored
  std::atomic<uint64_t> curPts{0};       // time stamp of the picture last decoded or shown
  std::atomic<uint64_t> lastPts{0};      // time stamp used for the catch-up wait
  std::atomic<int> backward{0};          // 1 in backward play
  bool m_started = false;                // channelLock; Start succeeded and Stop has not run
  // Worker thread only: what the last draw showed, so that an unchanged picture in an
  // unchanged window is not converted and drawn again.
  uint64_t m_drawnSerial = 0;
  int m_drawnClientWidth = -1, m_drawnClientHeight = -1;
};
