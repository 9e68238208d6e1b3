#pragma once

// DisplaySurface: an off-screen surface (pixels in the display's format, rows at a
// padded pitch) or the primary surface (no pixels: blits land in the clipper's window).
// Used by one owner at a time; only the loss count it compares with is shared.

#include <atomic>
#include <cstdint>
#include <vector>

#include "display_clipper.h"
#include "display_pixels.h"
#include "platform/display.h"

class DisplayDevice;

class DisplaySurface final : public IDirectDrawSurface7 {
 public:
  // A primary for width and height 0. Takes a reference to device.
  DisplaySurface(DisplayDevice* device, DWORD caps, const DDPIXELFORMAT& format, int width, int height, int pitch,
                 std::vector<uint8_t>&& pixels);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
  HRESULT Unlock(RECT* rect) override;
  HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT IsLost() override;
  HRESULT Restore() override;

 private:
  ~DisplaySurface();
  bool Primary() const { return (m_caps & DDSCAPS_PRIMARYSURFACE) != 0; }
  void Describe(DDSURFACEDESC2* desc) const;
  display::PixelRect Area(const RECT& rect);
  // rect (null: the whole surface, or for a primary the clipper's window) checked.
  HRESULT Destination(const RECT* rect, RECT* resolved) const;
  // The clipper's window, its client area on the screen and the part of dest (screen
  // coordinates) inside it; false when nothing of dest is visible.
  bool VisiblePart(const RECT& dest, HWND* window, RECT* screen, RECT* visible) const;
  // Onto the clipper's window: source's from rectangle stretched over dest, converted
  // to 32-bit pixels.
  HRESULT PutInWindow(const RECT& dest, const DisplaySurface& source, const RECT& from);
  HRESULT FillWindow(const RECT& dest, uint32_t raw);

  std::atomic<ULONG> m_references{1};
  DisplayDevice* m_device;  // one reference held
  const DWORD m_caps;
  const DDPIXELFORMAT m_format;
  const int m_bytesPerPixel;
  const int m_width;
  const int m_height;
  const int m_pitch;
  std::vector<uint8_t> m_pixels;  // m_pitch x m_height bytes; none for a primary
  bool m_locked = false;
  uint64_t m_lossCount;  // the display's loss count when made or restored
  DisplayClipper* m_clipper = nullptr;  // one reference held; primary only
  std::vector<uint32_t> m_scratch;  // the 32-bit pixels handed to the window, reused
};
