#pragma once

// The window handle layer. HWND points to a Window owned by whoever made the window
// (a Qt widget of the player, or a MemoryWindow in tests and tools). Every operation
// may be called from any thread: the engine draws from its own worker threads while
// the owner paints on its GUI thread.

#include "platform/export.h"
#include "platform/types.h"

// The part of a picture a window shows, and how: a digital zoom and the choice of
// keeping the picture's shape. The owner sets it, the engine's drawing reads it.
struct WindowView {
  // The part shown, in fractions of the picture's width and height (0..1).
  double left = 0, top = 0, width = 1, height = 1;
  // True: the part keeps its shape, centred with black bars; false: it fills the area.
  bool keepShape = false;
  // Changes with every change of the view, so that a still picture is drawn again.
  unsigned revision = 0;
};

class LUMO_PLATFORM_API Window {
 public:
  virtual ~Window() = default;

  // False once the window is destroyed (or was never shown); drawing then does nothing.
  virtual bool IsAlive() const = 0;
  // The client area: left and top 0, right and bottom the size in pixels.
  virtual RECT ClientRect() const = 0;
  // The client area in screen coordinates.
  virtual RECT ScreenRect() const = 0;
  // Queues a message for the window's owner; never blocks on the owner's thread.
  virtual bool Post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Copies width x height 32-bit pixels (bytes B, G, R, unused) into the client area
  // at (x, y), clipped to it. pitch is the source row length in bytes.
  virtual void PutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) = 0;
  // What of the picture to show; by default all of it, filling the client area.
  virtual WindowView View() const { return {}; }
};

using HWND = Window*;

// The Windows calls over a handle; a null handle fails.
LUMO_PLATFORM_API BOOL IsWindow(HWND window);
LUMO_PLATFORM_API BOOL GetClientRect(HWND window, RECT* rect);
LUMO_PLATFORM_API BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
