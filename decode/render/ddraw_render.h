#pragma once

// CDDrawRender: shows a channel's pictures in the channel's window through the display
// layer. Each picture is converted and scaled in one pass, straight from its planes,
// into an off-screen surface of the window's picture area, which is blitted onto the
// primary at the window's place without stretching, clipped to it: the picture fills
// the client area less a 2-pixel border on every side, its aspect ratio not kept,
// unless the window's view (Window::View) asks for a part of it (a digital zoom) or
// for its shape kept, with black bars beside it.
// Pictures may change size from one draw to the next; the window's size is followed
// by making a new surface when it changes.
//
// Owned by a channel's play worker. Called from the thread that decodes (Setup, Draw
// in live play), the worker thread (Draw) and the channel reset on the caller's thread
// (Release). Every operation takes `lock`; it is taken under the engine's channel lock
// at most, and only the display layer's and the window's own locks are taken under it.

#include <cstdint>

#include "platform/display.h"
#include "platform/sys.h"
#include "platform/window.h"
#include "render/yuv2rgb.h"
#include "render/yuv_scaler.h"

class CDDrawRender {
 public:
  // Builds the library's conversion tables if no renderer has yet.
  CDDrawRender();
  ~CDDrawRender();
  CDDrawRender(const CDDrawRender&) = delete;
  CDDrawRender& operator=(const CDDrawRender&) = delete;

  // Makes the DirectDraw object, the primary with a clipper on window, and the frame
  // surface of the window's picture area, for pictures of width x height (1..1920 x
  // 1..1080). Set up already for this window, it keeps all of that: a picture of a new
  // size costs nothing here. 1 on success, 0 on failure, which leaves no surfaces.
  int Setup(HWND window, int width, int height);
  // Converts and scales picture into the frame surface and presents it. 1 when a frame
  // was presented; 0 when not set up, the window is gone or has no picture area, the
  // picture is refused, or the surfaces were lost (they are restored and this frame is
  // skipped).
  int Draw(const YuvPicture& picture);
  // Paints the picture area black and releases every DirectDraw object.
  void Release();
  // Set up with a window and a primary surface.
  bool IsReady() const;

 private:
  // Makes frameSurface of width x height and reads the pixel kind from it: 0, or a
  // negative code (-2 16-bit masks of no known kind, -3 not RGB, -4 another bit count,
  // or the display's error), which leaves no frame surface.
  int CreateFrameSurface(int width, int height);
  // The window's client area in screen coordinates less 2 pixels on each side.
  RECT Destination() const;
  // Paints black what of area the picture at shown leaves free.
  void FillBars(const RECT& area, const RECT& shown);
  void ReleaseSurface(IDirectDrawSurface7*& surface);
  // Setup's failure: everything released.
  int Fail();

  mutable CRITICAL_SECTION m_lock;  // guards every field below
  IDirectDraw7* m_ddraw = nullptr;
  IDirectDrawSurface7* m_primary = nullptr;
  IDirectDrawSurface7* m_frameSurface = nullptr;  // the window's picture area
  IDirectDrawClipper* m_clipper = nullptr;        // only while Setup binds it; the primary keeps it
  uint8_t m_surfaceReady = 0;  // 2 once Setup got past the capability query
  int m_frameWidth = 0;        // the size m_frameSurface was made for
  int m_frameHeight = 0;
  HWND m_window = nullptr;
  int m_videoMemoryTried = 0;  // set by the first Setup on a display with local and non-local video memory
  DWORD m_memoryCaps = 0;      // where m_frameSurface goes
  int m_pixelKind = 0;         // 0 not known yet, else YUV2RGB's kinds
  DDBLTFX m_noTearFx{};
  YuvScaler m_scaler;          // sampling positions of the last picture and window sizes
};
