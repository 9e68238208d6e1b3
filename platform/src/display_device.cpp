/*
 * Creates surfaces and clippers for one DirectDraw device and keeps a list of its surfaces so that
 * they can be restored together. SetCooperativeLevel must succeed before CreateSurface will. A
 * surface request is checked, placed in system or video memory according to the current mode,
 * given zeroed pixels and then listed until Forget removes it; m_lock guards the list and the
 * cooperative flag.
 */
#include "display_device.h"

#include <algorithm>
#include <new>

#include "display_clipper.h"
#include "display_pixels.h"
#include "display_state.h"
#include "display_surface.h"

namespace {

constexpr int kMaxSurfaceSide = 16384;
constexpr DWORD kMemoryCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;

}  // namespace

ULONG DisplayDevice::AddRef() { return ++m_references; }

ULONG DisplayDevice::Release() {
  // Kept in a local because the object, and its counter with it, may be gone after the delete.
  const ULONG remaining = --m_references;
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT DisplayDevice::SetCooperativeLevel(HWND window, DWORD flags) {
  if (flags != DDSCL_NORMAL || !IsWindow(window)) return DDERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> guard(m_lock);
  m_cooperative = true;
  return DD_OK;
}

HRESULT DisplayDevice::GetCaps(DDCAPS* driverCaps, DDCAPS* helCaps) {
  if (!driverCaps || driverCaps->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
  if (helCaps && helCaps->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
  const DWORD video = display::CurrentMode().memoryCaps & (DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM);
  driverCaps->ddsCaps.dwCaps =
      DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | (video ? DDSCAPS_VIDEOMEMORY | video : 0);
  // Software emulation works in system memory only.
  if (helCaps) helCaps->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  return DD_OK;
}

// Settles which memory a surface goes to and replaces the memory bits of caps with the answer.
// With no memory bits given, local video memory is preferred, then non-local, then system memory;
// a caller that asked for video memory gets an error instead of the system fallback.
HRESULT DisplayDevice::Placement(DWORD caps, const DisplayMode& mode, DWORD* placed) const {
  const DWORD memory = caps & kMemoryCaps;
  const bool system = memory & DDSCAPS_SYSTEMMEMORY, video = memory & DDSCAPS_VIDEOMEMORY;
  const bool local = memory & DDSCAPS_LOCALVIDMEM, nonLocal = memory & DDSCAPS_NONLOCALVIDMEM;
  // Local and non-local only refine a video memory request, so either without DDSCAPS_VIDEOMEMORY
  // is refused, as are contradictory pairs.
  if ((system && video) || ((local || nonLocal) && !video) || (local && nonLocal)) return DDERR_INVALIDCAPS;
  const bool hasLocal = mode.memoryCaps & DDSCAPS_LOCALVIDMEM, hasNonLocal = mode.memoryCaps & DDSCAPS_NONLOCALVIDMEM;
  DWORD where;
  if (system) {
    where = DDSCAPS_SYSTEMMEMORY;
  } else if (local || nonLocal) {
    if ((local && !hasLocal) || (nonLocal && !hasNonLocal)) return DDERR_OUTOFVIDEOMEMORY;
    where = memory;
  } else if (hasLocal || hasNonLocal) {
    where = DDSCAPS_VIDEOMEMORY | (hasLocal ? DDSCAPS_LOCALVIDMEM : DDSCAPS_NONLOCALVIDMEM);
  } else if (video) {
    return DDERR_OUTOFVIDEOMEMORY;
  } else {
    where = DDSCAPS_SYSTEMMEMORY;
  }
  *placed = (caps & ~kMemoryCaps) | where;
  return DD_OK;
}

HRESULT DisplayDevice::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, void* outer) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2) || !surface || outer) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  const DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
  const bool sized = (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) == (DDSD_WIDTH | DDSD_HEIGHT);
  // Cut to one past the limit before the cast: 0xFFFFFFFF becomes 16385, which the range check
  // below still refuses, instead of turning into -1.
  const int width = sized ? static_cast<int>(std::min<DWORD>(desc->dwWidth, kMaxSurfaceSide + 1)) : 0;
  const int height = sized ? static_cast<int>(std::min<DWORD>(desc->dwHeight, kMaxSurfaceSide + 1)) : 0;
  // One copy serves the whole call, so placement, format and pitch agree even if the mode is
  // changed meanwhile.
  const DisplayMode mode = display::CurrentMode();
  // Every return from here on goes through this, so refused requests are logged as well as
  // successful ones.
  const auto result = [&](HRESULT code) {
    display::LogCreation(SurfaceCreation{caps, width, height, code});
    return code;
  };

  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_cooperative) return result(DDERR_NOCOOPERATIVELEVELSET);
  }
  const bool primary = caps & DDSCAPS_PRIMARYSURFACE, offscreen = caps & DDSCAPS_OFFSCREENPLAIN;
  // Equal means both kinds or neither; exactly one must be asked for.
  if (!(desc->dwFlags & DDSD_CAPS) || primary == offscreen) return result(DDERR_INVALIDCAPS);
  // A primary surface takes no size from the caller; it is made with width and height 0 and no
  // pixels of its own.
  if (primary && (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT))) return result(DDERR_INVALIDPARAMS);
  if (offscreen && (!sized || width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide))
    return result(DDERR_INVALIDPARAMS);
  DWORD placed = caps;
  if (offscreen) {
    if (const HRESULT code = Placement(caps, mode, &placed); code != DD_OK) return result(code);
  }
  // Tests the chosen memory as well as the requested caps, so a mode set to fail local video
  // memory also fails a request that named no memory and was placed there.
  if ((caps | placed) & mode.failCaps) return result(placed & DDSCAPS_SYSTEMMEMORY ? DDERR_OUTOFMEMORY : DDERR_OUTOFVIDEOMEMORY);

  const int alignment = std::clamp(mode.pitchAlignment, 1, 4096);
  const int rowBytes = width * display::BytesPerPixel(mode.format);
  // Rounds the row up to a multiple of the alignment: 404 bytes at alignment 16 give (404 + 15) /
  // 16 * 16 = 416. The clamp above keeps the divisor from being zero.
  const int pitch = (rowBytes + alignment - 1) / alignment * alignment;
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(static_cast<size_t>(pitch) * height, 0);
  } catch (const std::bad_alloc&) {
    return result(placed & DDSCAPS_SYSTEMMEMORY ? DDERR_OUTOFMEMORY : DDERR_OUTOFVIDEOMEMORY);
  }
  auto* made = new DisplaySurface(this, placed, mode.format, width, height, pitch, std::move(pixels));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The list holds plain pointers and adds no reference, so a surface must be taken out through
    // Forget before it is freed.
    m_surfaces.push_back(made);
  }
  *surface = made;
  return result(DD_OK);
}

HRESULT DisplayDevice::CreateClipper(DWORD flags, IDirectDrawClipper** clipper, void* outer) {
  if (flags != 0 || !clipper || outer) return DDERR_INVALIDPARAMS;
  *clipper = new DisplayClipper();
  return DD_OK;
}

HRESULT DisplayDevice::RestoreAllSurfaces() {
  // Held for the whole loop so the list cannot change under it. Restore must therefore not call
  // back into anything that takes this lock, Forget included.
  std::lock_guard<std::mutex> guard(m_lock);
  for (DisplaySurface* surface : m_surfaces)
    if (surface->IsLost() != DD_OK) surface->Restore();
  return DD_OK;
}

// Does nothing for a surface that is not listed.
void DisplayDevice::Forget(DisplaySurface* surface) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_surfaces.erase(std::remove(m_surfaces.begin(), m_surfaces.end(), surface), m_surfaces.end());
}
