#pragma once

// PictureDecoder: a play worker's video decoder (H.264 or H.265) with the presentation
// times of the units in it, so that each picture that comes out carries its own time
// stamp. A jump asks for a fresh decoder; the next unit gets it.
//
// Threads: created and released while the worker's thread is stopped; used by whoever
// decodes (the worker thread, or InputVideo on the host's thread) under decodeLock,
// which every call below takes itself. A `use` callback runs under it, and may take
// the worker's pictureLock and listLock (nothing else).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/play_queue.h"
#include "engine/presentation_times.h"
#include "lumo/frame_formats.h"
#include "platform/window.h"

class CHW26XDecoder;
class CH265;

// A decoder's output, valid until its next Decode.
struct DecodedPlanes {
  int width = 0;
  int height = 0;
  const uint8_t* plane[3] = {};
  int stride[3] = {};
};

class PictureDecoder {
 public:
  PictureDecoder();
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // The worker's start: the decoder of the codec, when there is none yet.
  void Create(bool h265, HWND window);
  // The worker's stop: the decoders go.
  void Release();
  // A jump: the next unit goes to a fresh decoder. Any thread.
  void RequestRestart() { m_restart = true; }

  // Decodes a unit of frame code `code`; with a picture the worker can show, calls
  // use(planes, shownPts) under decodeLock (shownPts: its presentation time).
  template <class Use>
  void DecodeThen(uint32_t code, const uint8_t* data, int length, uint64_t pts, Use&& use) {
    std::lock_guard<std::mutex> guard(m_lock);
    DecodedPlanes planes;
    uint64_t shown = 0;
    if (Decode(code, data, length, pts, &planes, &shown)) use(planes, shown);
  }
  // Every picture the decoder still holds back, in presentation order, each to use as
  // above; the next unit starts a new stream.
  template <class Use>
  void DrainThen(Use&& use) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int count = 0; count < DRAIN_LIMIT; ++count) {
      DecodedPlanes planes;
      uint64_t shown = 0;
      if (!Decode(FRAME_CODE_VIDEO, nullptr, 0, 0, &planes, &shown)) break;
      use(planes, shown);
    }
    m_times.Clear();
  }
  // A video frame decoded into a picture with its presentation time; none when none came out.
  ReadyPicture DecodeToPicture(const FrameRecord& frame);
  // Every picture held back, as DrainThen.
  std::vector<ReadyPicture> Drain();
  // Under decodeLock (in a use callback): the latest picture, shared without copying its
  // planes where the decoder allows.
  std::shared_ptr<const CDecodedPicture> Share(const DecodedPlanes& planes) const;

 private:
  static constexpr int DRAIN_LIMIT = 32;  // more pictures than a decoder holds back

  // Under decodeLock: a fresh decoder when a jump asked for one.
  void RestartIfAsked();
  // Under decodeLock: decodes a unit (0 bytes: a held-back picture at the end of the
  // stream); true with a picture the worker can show, and in *shownPts its time.
  bool Decode(uint32_t code, const uint8_t* data, int length, uint64_t pts, DecodedPlanes* planes,
              uint64_t* shownPts);
  // Rows of a picture kept (its top rows when it does not fit the worker's planes); 0
  // for a picture the worker cannot show (too wide, too small, planes missing).
  static int StoredRows(const DecodedPlanes& planes);

  std::mutex m_lock;  // decodeLock: the decoders and the times below
  bool m_h265 = false;             // written while the worker is stopped
  HWND m_window = nullptr;         // written while the worker is stopped
  std::unique_ptr<CHW26XDecoder> m_h264Decoder;
  std::unique_ptr<CH265> m_h265Decoder;
  PresentationTimes m_times;      // decodeLock; the units in the decoder
  std::atomic<bool> m_restart{false};
};
