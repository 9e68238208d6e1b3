/*
 * Setup builds the DirectDraw objects for one window, and Draw then takes each picture through
 * cropping, placing, conversion into the off-screen surface and a blit to the primary. The frame
 * surface has the size of the placed picture, so Draw remakes it when the window or the view
 * changes that size. Release undoes Setup from any stage, and both Setup and its failure path rely
 * on that. The window, surfaces and pixel kind are shared state under one lock.
 */
#include "render/ddraw_render.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBorder = 2;  // pixels left free on every side of the picture

DDSURFACEDESC2 OffscreenDesc(DWORD caps, int width, int height) {
  DDSURFACEDESC2 desc{};
  // DirectDraw checks dwSize before it accepts a structure, so each one here is zeroed and given
  // its size first.
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = caps;
  return desc;
}

// The rows or columns [first, first + count) of size that a view's start and length
// name, on even numbers (a 4:2:0 chroma sample covers two), at least two of them.
void ViewSpan(double start, double length, int size, int* first, int* count) {
  start = std::clamp(start, 0.0, 1.0);
  length = std::clamp(length, 0.0, 1.0);
  // With size 1080, start 0.9 and length 0.25, n is 270 and from is first 972. As 972 + 270 passes
  // the end, from moves back to 810, so the view keeps its length and shifts instead of shrinking.
  int n = std::max(2, static_cast<int>(std::lround(length * size)) & ~1);
  n = std::min(n, size);
  int from = static_cast<int>(start * size) & ~1;
  if (from + n > size) from = std::max(0, (size - n) & ~1);
  *first = from;
  *count = std::min(n, size - from);
}

// The part of picture a window's view shows: its planes from the part's first row and
// column on, no copy.
YuvPicture VisiblePart(const YuvPicture& picture, const WindowView& view) {
  // The whole view returns early, so a picture of odd size keeps its last column and row, which
  // the even rounding below would cut off.
  if (view.left <= 0 && view.top <= 0 && view.width >= 1 && view.height >= 1) return picture;
  int left, width, top, height;
  ViewSpan(view.left, view.width, picture.width, &left, &width);
  ViewSpan(view.top, view.height, picture.height, &top, &height);
  YuvPicture part = picture;
  part.y = picture.y + static_cast<ptrdiff_t>(top) * picture.lumaStride + left;
  // top and left are even, so their halves name exactly the chroma sample that belongs to the
  // first luma sample. A missing plane stays null.
  if (picture.u) part.u = picture.u + static_cast<ptrdiff_t>(top / 2) * picture.chromaStride + left / 2;
  if (picture.v) part.v = picture.v + static_cast<ptrdiff_t>(top / 2) * picture.chromaStride + left / 2;
  part.width = width;
  part.height = height;
  return part;
}

// Where a part of partWidth x partHeight goes in area: all of it, or, keeping its
// shape, the largest rectangle of that shape centred in it.
RECT PlaceIn(const RECT& area, int partWidth, int partHeight, bool keepShape) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (!keepShape || partWidth <= 0 || partHeight <= 0) return area;
  // The smaller ratio makes both sides fit. A 1920 x 1080 part in an 800 x 600 area gets
  // min(0.417, 0.556), so it is shown as 800 x 450 with 75 rows free above and below.
  const double scale = std::min(static_cast<double>(width) / partWidth, static_cast<double>(height) / partHeight);
  // Rounding may neither lose a very thin part nor pass the area's edge. The clamp needs an area
  // at least one pixel wide and high, which Draw checks before it calls.
  const int shownWidth = std::clamp(static_cast<int>(std::lround(partWidth * scale)), 1, width);
  const int shownHeight = std::clamp(static_cast<int>(std::lround(partHeight * scale)), 1, height);
  const int x = area.left + (width - shownWidth) / 2, y = area.top + (height - shownHeight) / 2;
  return RECT{x, y, x + shownWidth, y + shownHeight};
}

DDBLTFX BlackFill() {
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwFillColor = 0;
  return fx;
}

}  // namespace

CDDrawRender::CDDrawRender() {
  // The lock must let its owner enter it again: Setup holds it while calling Release, which takes
  // it too.
  InitializeCriticalSectionAndSpinCount(&m_lock, 4096);
  m_noTearFx.dwSize = sizeof(m_noTearFx);
  m_noTearFx.dwDDFX = DDBLTFX_NOTEARING;
  YUV2RGB::Init();
}

CDDrawRender::~CDDrawRender() {
  Release();
  DeleteCriticalSection(&m_lock);
}

// Usable after any step of Setup, since Release tests each object before using it. m_window stays
// set, but without a primary IsReady is false and Draw returns 0.
int CDDrawRender::Fail() {
  Release();
  return 0;
}

int CDDrawRender::Setup(HWND window, int width, int height) {
  CCriticalLock guard(m_lock);
  YUV2RGB::Init();
  const bool accepted = YUV2RGB::SizeAccepted(width, height);
  // Every picture is scaled to the window as it is drawn: only another window, or none
  // set up, needs new objects.
  if (accepted && m_primary && m_frameSurface && window == m_window && IsWindow(window)) return 1;
  // This has to come before m_window changes, because Release paints the old window's picture area
  // black.
  Release();
  m_window = window;
  if (!accepted) return 0;

  void* object = nullptr;
  if (DirectDrawCreateEx(nullptr, &object, IID_IDirectDraw7, nullptr) != DD_OK) return Fail();
  m_ddraw = static_cast<IDirectDraw7*>(object);
  if (m_ddraw->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK) return Fail();
  DDCAPS caps{};
  caps.dwSize = sizeof(caps);
  if (m_ddraw->GetCaps(&caps, nullptr) != DD_OK) return Fail();

  const DWORD offered = caps.ddsCaps.dwCaps;
  if (!(offered & DDSCAPS_LOCALVIDMEM)) {
    m_memoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
  } else if (!(offered & DDSCAPS_NONLOCALVIDMEM)) {
    m_memoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
  } else if (!m_videoMemoryTried) {
    // Where both kinds are offered, only the first Setup to get here asks for video memory.
    // Release does not clear the flag, so later ones use system memory.
    m_memoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    m_videoMemoryTried = 1;
  } else {
    m_memoryCaps = DDSCAPS_SYSTEMMEMORY;
  }
  m_surfaceReady = 2;

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (m_ddraw->CreateSurface(&desc, &m_primary, nullptr) != DD_OK) return Fail();
  if (!IsWindow(window)) return Fail();
  // A window too small for a picture area still gets a surface, to learn the pixel kind.
  const RECT dest = Destination();
  CreateFrameSurface(std::max<int>(dest.right - dest.left, 1), std::max<int>(dest.bottom - dest.top, 1));
  // The pointer alone tells the outcome, since CreateFrameSurface leaves it null when it fails.
  if (!m_frameSurface) return Fail();

  if (m_ddraw->CreateClipper(0, &m_clipper, nullptr) != DD_OK) return Fail();
  // The clipper follows the window's visible region, so blits to the primary do not paint over
  // windows in front of it.
  HRESULT bound = m_clipper->SetHWnd(0, window);
  if (bound == DD_OK) bound = m_primary->SetClipper(m_clipper);
  m_clipper->Release();  // the primary keeps its own reference
  m_clipper = nullptr;
  if (bound != DD_OK) return Fail();
  return 1;
}

int CDDrawRender::CreateFrameSurface(int width, int height) {
  DDSURFACEDESC2 desc = OffscreenDesc(m_memoryCaps | DDSCAPS_OFFSCREENPLAIN, width, height);
  HRESULT result = m_ddraw->CreateSurface(&desc, &m_frameSurface, nullptr);
  // Video memory may be refused or used up; system memory is the second choice before giving up.
  if (result != DD_OK) {
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    result = m_ddraw->CreateSurface(&desc, &m_frameSurface, nullptr);
    if (result != DD_OK) return result;
  }
  // The lock serves only to read the pixel format the display chose; no pixels are touched.
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(locked);
  result = m_frameSurface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr);
  // A surface whose pixel kind is unknown is never kept: Draw would copy pixels of the
  // wrong size into it.
  if (result != DD_OK) {
    ReleaseSurface(m_frameSurface);
    return result;
  }
  const DDPIXELFORMAT& format = locked.ddpfPixelFormat;
  int kind = 0;
  if (!(format.dwFlags & DDPF_RGB)) {
    result = -3;
  } else if (format.dwRGBBitCount == 32) {
    kind = YUV2RGB::KIND_RGB32;
  } else if (format.dwRGBBitCount == 24) {
    kind = YUV2RGB::KIND_RGB24;
  } else if (format.dwRGBBitCount == 16) {
    // The red mask tells the two 16-bit layouts apart: 0xF800 is bits 11 to 15, leaving six bits
    // for green, while 0x7C00 is bits 10 to 14, leaving five.
    if (format.dwRBitMask == 0xF800)
      kind = YUV2RGB::KIND_RGB565;
    else if (format.dwRBitMask == 0x7C00)
      kind = YUV2RGB::KIND_RGB555;
    else
      result = -2;
  } else {
    result = -4;
  }
  m_frameSurface->Unlock(nullptr);
  if (result != DD_OK) {
    ReleaseSurface(m_frameSurface);
    return result;
  }
  // Recorded only on success, so kind and size describe a surface that exists.
  m_pixelKind = kind;
  m_frameWidth = width;
  m_frameHeight = height;
  return 0;
}

int CDDrawRender::Draw(const YuvPicture& whole) {
  CCriticalLock guard(m_lock);
  if (!m_primary || !IsWindow(m_window) || !YUV2RGB::Accepts(whole)) return 0;
  const RECT area = Destination();
  // The border takes 4 pixels from each dimension, so a client area 4 pixels wide or less has
  // nothing to draw in.
  if (area.right <= area.left || area.bottom <= area.top) return 0;
  // One copy of the view serves both cropping and placing, so the two agree even if the view is
  // changed meanwhile. Cropping comes first: the shape to keep is that of the visible part.
  const WindowView view = m_window->View();
  const YuvPicture picture = VisiblePart(whole, view);
  RECT dest = PlaceIn(area, picture.width, picture.height, view.keepShape);
  const int width = dest.right - dest.left, height = dest.bottom - dest.top;
  if (width <= 0 || height <= 0) return 0;
  // The placed size is compared, not the picture's: going from 1920 x 1080 to 1280 x 720 in the
  // same window and view keeps the surface.
  if (!m_frameSurface || width != m_frameWidth || height != m_frameHeight) {
    if (m_frameSurface) {
      // Video memory handed out again is not cleared: leave nothing of this picture in it.
      DDBLTFX black = BlackFill();
      m_frameSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
      ReleaseSurface(m_frameSurface);
    }
    // The surface pointer is null after a failure, so the next Draw tries again.
    if (CreateFrameSurface(width, height) != 0) return 0;
  }

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  const HRESULT locked = m_frameSurface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (locked == DDERR_SURFACELOST) {
    m_frameSurface->Unlock(nullptr);
    m_ddraw->RestoreAllSurfaces();
    return 0;
  }
  if (locked != DD_OK) return 0;
  // Rows lie lPitch bytes apart, which can be more than the pixels of a row take.
  m_scaler.Convert(m_pixelKind, picture, static_cast<uint8_t*>(desc.lpSurface), desc.lPitch, width, height);
  m_frameSurface->Unlock(nullptr);
  FillBars(area, dest);
  if (m_primary->Blt(&dest, m_frameSurface, nullptr, DDBLT_WAIT | DDBLT_DDFX, &m_noTearFx) == DDERR_SURFACELOST)
    m_ddraw->RestoreAllSurfaces();
  return 1;
}

// The top and bottom bars span the whole width and the side bars only the picture's height, so
// none overlap each other or the picture. Bars without area are skipped, as both side bars are
// when the picture fills the width.
void CDDrawRender::FillBars(const RECT& area, const RECT& shown) {
  const RECT bars[] = {
      {area.left, area.top, area.right, shown.top},
      {area.left, shown.bottom, area.right, area.bottom},
      {area.left, shown.top, shown.left, shown.bottom},
      {shown.right, shown.top, area.right, shown.bottom},
  };
  DDBLTFX black = BlackFill();
  for (RECT bar : bars)
    if (bar.right > bar.left && bar.bottom > bar.top)
      m_primary->Blt(&bar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
}

// Needs a window: m_window is dereferenced without a test, so callers check it first.
RECT CDDrawRender::Destination() const {
  const RECT screen = m_window->ScreenRect();
  return RECT{screen.left + kBorder, screen.top + kBorder, screen.right - kBorder, screen.bottom - kBorder};
}

// Taking the pointer by reference lets it be nulled here, so a second release does nothing.
void CDDrawRender::ReleaseSurface(IDirectDrawSurface7*& surface) {
  if (surface) surface->Release();
  surface = nullptr;
}

// May be called repeatedly. Painting comes first because it needs the surfaces, and the surfaces
// go before the DirectDraw object that made them. The window and the video memory flag are kept.
void CDDrawRender::Release() {
  CCriticalLock guard(m_lock);
  if (m_ddraw) {
    DDBLTFX black = BlackFill();
    if (m_primary && m_window) {
      RECT dest = Destination();
      m_primary->Blt(&dest, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
    }
    // As above: the surfaces' memory may be handed out again uncleared.
    if (m_frameSurface) m_frameSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
  }
  ReleaseSurface(m_frameSurface);
  ReleaseSurface(m_primary);
  if (m_ddraw) m_ddraw->Release();
  m_ddraw = nullptr;
  m_surfaceReady = 0;
  m_frameWidth = 0;
  m_frameHeight = 0;
}

// Does not ask whether the window still exists; Draw tests that for each picture.
bool CDDrawRender::IsReady() const {
  CCriticalLock guard(m_lock);
  return m_window && m_primary;
}
