/*
 * Implements surfaces that either own pixels in memory or, as a primary, draw into the window of
 * their clipper. Blt checks flags, loss, locks and rectangles first, then fills or stretches in
 * memory, or passes through VisiblePart and hands 32-bit pixels to the window. A surface is usable
 * while its stored loss count equals the display's; once they differ, Lock and Blt fail until
 * Restore. Each surface holds a reference to its device and deletes itself at its last Release.
 */
#include "display_surface.h"

#include <algorithm>
#include <cstring>

#include "display_device.h"
#include "display_state.h"

namespace {

bool Empty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// An empty rectangle does not count as inside, so one that passes has at least one pixel for Area
// to point at.
bool Inside(const RECT& rect, int width, int height) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height && !Empty(rect);
}

bool SameLayout(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  return a.dwFlags == b.dwFlags && a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
         a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask && a.dwFourCC == b.dwFourCC;
}

}  // namespace

DisplaySurface::DisplaySurface(DisplayDevice* device, DWORD caps, const DDPIXELFORMAT& format, int width, int height,
                               int pitch, std::vector<uint8_t>&& pixels)
    : m_device(device),
      m_caps(caps),
      m_format(format),
      m_bytesPerPixel(display::BytesPerPixel(format)),
      m_width(width),
      m_height(height),
      m_pitch(pitch),
      m_pixels(std::move(pixels)),
      m_lossCount(display::LossCount()) {
  // Keeps the device alive for as long as the surface, whose destructor still calls it.
  m_device->AddRef();
}

DisplaySurface::~DisplaySurface() {
  if (m_clipper) m_clipper->Release();
  // Forget has to come before Release, because this reference may be the last one holding the
  // device.
  m_device->Forget(this);
  m_device->Release();
}

ULONG DisplaySurface::AddRef() { return ++m_references; }

ULONG DisplaySurface::Release() {
  // Kept in a local, since the member no longer exists once delete has run.
  const ULONG remaining = --m_references;
  if (remaining == 0) delete this;
  return remaining;
}

void DisplaySurface::Describe(DDSURFACEDESC2* desc) const {
  // Leaves dwSize of desc alone, as both callers have checked it. A primary has no size or pitch
  // of its own, so those flags stay off.
  desc->dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT | (Primary() ? 0 : DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH);
  desc->dwWidth = static_cast<DWORD>(m_width);
  desc->dwHeight = static_cast<DWORD>(m_height);
  desc->lPitch = m_pitch;
  desc->lpSurface = nullptr;
  desc->ddpfPixelFormat = m_format;
  desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc->ddsCaps.dwCaps = m_caps;
}

HRESULT DisplaySurface::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) {
  // Only the whole surface can be locked; a rectangle is refused.
  if (rect || !desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (Primary()) return DDERR_UNSUPPORTED;
  if (IsLost() != DD_OK) return DDERR_SURFACELOST;
  if (m_locked) return DDERR_SURFACEBUSY;
  m_locked = true;
  Describe(desc);
  // Set after Describe, which clears lpSurface. The pointer is to the top row, and further rows
  // follow at lPitch bytes.
  desc->lpSurface = m_pixels.data();
  return DD_OK;
}

HRESULT DisplaySurface::Unlock(RECT*) {
  if (!m_locked) return DDERR_NOTLOCKED;
  m_locked = false;
  return DD_OK;
}

HRESULT DisplaySurface::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  Describe(desc);
  return DD_OK;
}

// A surface made at count 2 is lost once the display reaches 3, and stays so until Restore stores
// the 3.
HRESULT DisplaySurface::IsLost() { return m_lossCount == display::LossCount() ? DD_OK : DDERR_SURFACELOST; }

HRESULT DisplaySurface::Restore() {
  m_lossCount = display::LossCount();
  // The earlier picture is not brought back: every byte becomes 0, so the owner has to draw it
  // again.
  std::fill(m_pixels.begin(), m_pixels.end(), 0);
  return DD_OK;
}

HRESULT DisplaySurface::SetClipper(IDirectDrawClipper* clipper) {
  if (!Primary()) return DDERR_UNSUPPORTED;
  // Every clipper comes from a DisplayDevice.
  auto* ours = static_cast<DisplayClipper*>(clipper);
  // The new clipper gains its reference before the old one loses its own, so setting the same
  // clipper again cannot destroy it in between. Null just removes the clipper.
  if (ours) ours->AddRef();
  if (m_clipper) m_clipper->Release();
  m_clipper = ours;
  return DD_OK;
}

// Checks nothing, so rect must have passed Inside. With a pitch of 64 and 2-byte pixels, left 3
// and top 2 start at byte 2 * 64 + 3 * 2 = 134.
display::PixelRect DisplaySurface::Area(const RECT& rect) {
  return display::PixelRect{
      m_pixels.data() + static_cast<ptrdiff_t>(rect.top) * m_pitch + static_cast<ptrdiff_t>(rect.left) * m_bytesPerPixel,
      m_pitch, rect.right - rect.left, rect.bottom - rect.top};
}

HRESULT DisplaySurface::Destination(const RECT* rect, RECT* resolved) const {
  // A primary takes screen coordinates that may reach beyond the window, since VisiblePart clips
  // them later. An off-screen rectangle is not clipped and must fit completely.
  if (Primary()) {
    if (rect) {
      *resolved = *rect;
    } else {
      const HWND window = m_clipper ? m_clipper->Window() : nullptr;
      *resolved = window ? window->ScreenRect() : RECT{0, 0, 0, 0};
      // Without a window the empty rectangle still passes, and the blit then succeeds without
      // drawing.
      if (!window) return DD_OK;
    }
    return Empty(*resolved) ? DDERR_INVALIDRECT : DD_OK;
  }
  *resolved = rect ? *rect : RECT{0, 0, m_width, m_height};
  return Inside(*resolved, m_width, m_height) ? DD_OK : DDERR_INVALIDRECT;
}

HRESULT DisplaySurface::Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags,
                            DDBLTFX* fx) {
  // Either flag makes the code below read fx, so it is checked first; without them fx may be null.
  if ((flags & (DDBLT_COLORFILL | DDBLT_DDFX)) && (!fx || fx->dwSize != sizeof(DDBLTFX))) return DDERR_INVALIDPARAMS;
  if ((flags & DDBLT_DDFX) && (fx->dwDDFX & ~DDBLTFX_NOTEARING)) return DDERR_UNSUPPORTED;
  if (IsLost() != DD_OK) return DDERR_SURFACELOST;
  if (m_locked) return DDERR_SURFACEBUSY;
  RECT dest;
  if (const HRESULT result = Destination(destRect, &dest); result != DD_OK) return result;

  // A fill returns before source is looked at, so source may be null here.
  if (flags & DDBLT_COLORFILL) {
    if (Primary()) return FillWindow(dest, fx->dwFillColor);
    display::FillPixels(Area(dest), m_bytesPerPixel, fx->dwFillColor);
    return DD_OK;
  }
  // Every surface comes from a DisplayDevice.
  auto* from = static_cast<DisplaySurface*>(source);
  if (!from) return DDERR_INVALIDPARAMS;
  // Refusing itself as source also keeps StretchCopy's memcpy from overlapping, and a primary has
  // no pixels to read.
  if (from == this || from->Primary()) return DDERR_UNSUPPORTED;
  if (from->IsLost() != DD_OK) return DDERR_SURFACELOST;
  if (from->m_locked) return DDERR_SURFACEBUSY;
  const RECT fromRect = sourceRect ? *sourceRect : RECT{0, 0, from->m_width, from->m_height};
  if (!Inside(fromRect, from->m_width, from->m_height)) return DDERR_INVALIDRECT;
  if (Primary()) return PutInWindow(dest, *from, fromRect);
  // StretchCopy moves bytes without converting them, so both layouts must match; blits to a window
  // convert instead.
  if (!SameLayout(m_format, from->m_format)) return DDERR_UNSUPPORTED;
  display::StretchCopy(from->Area(fromRect), Area(dest), m_bytesPerPixel);
  return DD_OK;
}

bool DisplaySurface::VisiblePart(const RECT& dest, HWND* window, RECT* screen, RECT* visible) const {
  *window = m_clipper ? m_clipper->Window() : nullptr;
  if (!IsWindow(*window)) return false;
  *screen = (*window)->ScreenRect();
  *visible = RECT{std::max(dest.left, screen->left), std::max(dest.top, screen->top),
                  std::min(dest.right, screen->right), std::min(dest.bottom, screen->bottom)};
  // When dest and the window do not meet, the intersection has right <= left or bottom <= top,
  // which Empty catches.
  return !Empty(*visible) && !Empty(dest);
}

HRESULT DisplaySurface::PutInWindow(const RECT& dest, const DisplaySurface& source, const RECT& from) {
  HWND window;
  RECT screen, visible;
  // A destination that is fully out of view counts as success, not as an error.
  if (!VisiblePart(dest, &window, &screen, &visible)) return DD_OK;
  const int width = visible.right - visible.left, height = visible.bottom - visible.top;
  const bool direct = display::IsWindowLayout(source.m_format);
  // Clipping shifts the start in the source: with dest.left 90, screen.left 100 and from.left 5,
  // drawing begins at source column 5 + 100 - 90 = 15 and window column 0.
  if (direct && dest.right - dest.left == from.right - from.left && dest.bottom - dest.top == from.bottom - from.top) {
    // Unstretched pixels in the window's own layout: the window takes the source rows as they are.
    const uint8_t* first = source.m_pixels.data() +
                           static_cast<ptrdiff_t>(from.top + visible.top - dest.top) * source.m_pitch +
                           static_cast<ptrdiff_t>(from.left + visible.left - dest.left) * 4;
    window->PutPixels(visible.left - screen.left, visible.top - screen.top, reinterpret_cast<const uint32_t*>(first),
                      width, height, source.m_pitch);
    return DD_OK;
  }
  // Positions are worked out against the full dest, not its visible part, so a partly covered
  // picture keeps the same scale and pixels as an uncovered one.
  const std::vector<int> columns = display::NearestPositions(from.left, from.right - from.left,
                                                             visible.left - dest.left, width, dest.right - dest.left);
  const std::vector<int> rows = display::NearestPositions(from.top, from.bottom - from.top, visible.top - dest.top,
                                                          height, dest.bottom - dest.top);
  // Old contents may remain after the resize, but the loop writes every element.
  m_scratch.resize(static_cast<size_t>(width) * height);
  const int bytes = source.m_bytesPerPixel;
  uint32_t* to = m_scratch.data();
  for (int row = 0; row < height; ++row) {
    const uint8_t* line = source.m_pixels.data() + static_cast<ptrdiff_t>(rows[row]) * source.m_pitch;
    for (int column = 0; column < width; ++column, ++to) {
      const uint8_t* pixel = line + static_cast<ptrdiff_t>(columns[column]) * bytes;
      // The window layout implies 4-byte pixels, so they are copied without conversion.
      if (direct) {
        std::memcpy(to, pixel, 4);
      } else {
        *to = display::PixelToRgb32(source.m_format, display::ReadPixel(pixel, bytes));
      }
    }
  }
  window->PutPixels(visible.left - screen.left, visible.top - screen.top, m_scratch.data(), width, height, width * 4);
  return DD_OK;
}

HRESULT DisplaySurface::FillWindow(const RECT& dest, uint32_t raw) {
  HWND window;
  RECT screen, visible;
  if (!VisiblePart(dest, &window, &screen, &visible)) return DD_OK;
  const int width = visible.right - visible.left, height = visible.bottom - visible.top;
  // The colour arrives in the display's format and is converted once, then repeated for each
  // visible pixel.
  m_scratch.assign(static_cast<size_t>(width) * height, display::PixelToRgb32(m_format, raw));
  window->PutPixels(visible.left - screen.left, visible.top - screen.top, m_scratch.data(), width, height, width * 4);
  return DD_OK;
}
