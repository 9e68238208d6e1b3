#pragma once

// ScreenPicture: a play worker's current picture (the latest decoded or shown, for the
// redraw, a pause and snapshots) and its drawing into the channel's window.
//
// Threads: the current picture is guarded by pictureLock, taken by every call that
// reads or stores it (under decodeLock, or alone; nothing under it); the picture itself
// is immutable and read unlocked. The renderer and what was drawn last belong to the
// worker thread (and to Start and Release while it is stopped).

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/window.h"
#include "render/ddraw_render.h"
#include "render/decoded_picture.h"

class ScreenPicture {
 public:
  // The worker's start: the window drawn into, nothing drawn yet.
  void Start(HWND window);
  // The worker's stop: the picture and the renderer go.
  void Release();

  // Makes picture (of the frame with time stamp pts) the current one; returns its serial.
  uint64_t Store(std::shared_ptr<const CDecodedPicture> picture, uint64_t pts);
  // The current picture, or null.
  std::shared_ptr<const CDecodedPicture> Current();
  // The time stamp of the frame the current picture was decoded from; false when there is none.
  bool CurrentPts(uint64_t* pts);

  // Worker thread: draws the current picture when it or the window changed since the
  // last draw (outside the lock: a picture stored meanwhile replaces the current one
  // without touching this one).
  void Redraw();
  // Worker thread: draws picture and makes it the current one (backward play's pictures,
  // which no decoder holds).
  void ShowAndStore(std::shared_ptr<const CDecodedPicture> picture, uint64_t pts);

 private:
  // True when the window's client size or view differs from the one last drawn into.
  bool WindowSizeChanged();
  // The current picture when it or the window changed since the last draw, else null.
  std::shared_ptr<const CDecodedPicture> PictureToDraw();
  // Converts and scales a picture into the window, setting the renderer up first.
  void Draw(const CDecodedPicture& picture);
  // Sets the renderer up for the window and this picture size when it is not yet, or
  // was for another size (a stream may change its resolution). True when ready.
  bool SetUpRendererFor(int pictureWidth, int pictureHeight);

  std::mutex m_lock;  // pictureLock: the three fields below
  std::shared_ptr<const CDecodedPicture> m_current;
  uint64_t m_serial = 0;      // counts the pictures stored
  uint64_t m_currentPts = 0;  // the current picture's frame time stamp

  HWND m_window = nullptr;    // written while the worker is stopped
  CDDrawRender m_renderer;    // worker thread (and Release, once it ended)
  int m_rendererWidth = 0, m_rendererHeight = 0;  // the size the renderer is set up for, 0 none
  // What the last draw showed, so that an unchanged picture in an unchanged window is
  // not converted and drawn again.
  uint64_t m_drawnSerial = 0;
  int m_drawnClientWidth = -1, m_drawnClientHeight = -1;
  unsigned m_drawnViewRevision = 0;
};
