#pragma once

// CDDrawRender: shows a channel's pictures in the channel's window through the display
// layer. A converted picture is copied into an off-screen surface of the picture's
// size, stretched to a surface of the window's client size and blitted onto the
// primary at the window's place, clipped to it: the picture fills the client area less
// a 2-pixel border on every side, its aspect ratio not kept.
//
// Owned by a channel's play worker. Called from the thread that decodes (Setup,
// Convert), the worker thread (Convert, Draw) and the channel reset on the caller's
// thread (Release). Every operation takes `lock`; it is taken under the engine's channel
// lock at most, and only the display layer's and the window's own locks are taken
// under it.

#include <cstdint>

#include "platform/display.h"
#include "platform/sys.h"
#include "platform/window.h"

class CDDrawRender {
 public:
  // Builds the library's conversion tables if no renderer has yet.
  CDDrawRender();
  ~CDDrawRender();
  CDDrawRender(const CDDrawRender&) = delete;
  CDDrawRender& operator=(const CDDrawRender&) = delete;

  // Releases what there is, then makes the DirectDraw object, the primary with a
  // clipper on window, and the frame surface of width x height (1..1920 x 1..1080).
  // 1 on success, 0 on failure, which leaves no surfaces.
  int Setup(HWND window, int width, int height);
  // Converts a 4:2:0 picture into out in the display's pixel kind (32-bit before
  // Setup has read one). 1, or 0 for a refused size or an unknown kind.
  int Convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width, int height);
  // Copies pixels (when copy is not 0) into the frame surface and presents it. pixels
  // holds at least the frame surface's width x height pixels of the kind, tightly
  // packed. 1 when a frame was presented; 0 without a frame surface or window, or when
  // the surfaces were lost (they are restored and this frame is skipped).
  int Draw(const uint8_t* pixels, int unused1, int unused2, int copy);
  // Stretches the frame surface into the window; the display's result.
  int Present();
  // Paints the picture area black and releases every DirectDraw object.
  void Release();
  // Set up with a window and a frame surface.
  bool IsReady() const;

 private:
  // 0 or a negative code: -2 16-bit masks of no known kind, -3 not RGB, -4 another bit
  // count, or the display's error.
  int CreateFrameSurface(int width, int height);
  // The window's client area in screen coordinates less 2 pixels on each side.
  RECT Destination() const;
  void ReleaseSurface(IDirectDrawSurface7*& surface);
  // Setup's failure: everything released.
  int Fail();

  mutable CRITICAL_SECTION lock;  // guards every field below
  IDirectDraw7* ddraw = nullptr;
  IDirectDrawSurface7* primary = nullptr;
  IDirectDrawSurface7* frameSurface = nullptr;   // the picture's size
  IDirectDrawSurface7* windowSurface = nullptr;  // the window's client size; may be null
  IDirectDrawClipper* clipper = nullptr;         // only while Setup binds it; the primary keeps it
  uint8_t surfaceReady = 0;  // 2 once Setup got past the capability query
  int pictureHeight = 0;
  int pictureWidth = 0;
  int windowSurfaceWidth = 0;
  int windowSurfaceHeight = 0;
  HWND window = nullptr;
  int videoMemoryTried = 0;  // set by the first Setup on a display with local and non-local video memory
  DWORD memoryCaps = 0;      // where frameSurface goes
  int pixelKind = 0;         // 0 not known yet, else YUV2RGB's kinds
  DDBLTFX noTearFx{};
};
