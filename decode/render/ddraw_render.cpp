#include "render/ddraw_render.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBorder = 2;  // pixels left free on every side of the picture

DDSURFACEDESC2 OffscreenDesc(DWORD caps, int width, int height) {
  DDSURFACEDESC2 desc{};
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
  if (view.left <= 0 && view.top <= 0 && view.width >= 1 && view.height >= 1) return picture;
  int left, width, top, height;
  ViewSpan(view.left, view.width, picture.width, &left, &width);
  ViewSpan(view.top, view.height, picture.height, &top, &height);
  YuvPicture part = picture;
  part.y = picture.y + static_cast<ptrdiff_t>(top) * picture.lumaStride + left;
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
  const double scale = std::min(static_cast<double>(width) / partWidth, static_cast<double>(height) / partHeight);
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
  InitializeCriticalSectionAndSpinCount(&lock, 4096);
  noTearFx.dwSize = sizeof(noTearFx);
  noTearFx.dwDDFX = DDBLTFX_NOTEARING;
  YUV2RGB::Init();
}

CDDrawRender::~CDDrawRender() {
  Release();
  DeleteCriticalSection(&lock);
}

int CDDrawRender::Fail() {
  Release();
  return 0;
}

int CDDrawRender::Setup(HWND window, int width, int height) {
  CCriticalLock guard(lock);
  YUV2RGB::Init();
  const bool accepted = YUV2RGB::SizeAccepted(width, height);
  // Every picture is scaled to the window as it is drawn: only another window, or none
  // set up, needs new objects.
  if (accepted && primary && frameSurface && window == this->window && IsWindow(window)) return 1;
  Release();
  this->window = window;
  if (!accepted) return 0;

  void* object = nullptr;
  if (DirectDrawCreateEx(nullptr, &object, IID_IDirectDraw7, nullptr) != DD_OK) return Fail();
  ddraw = static_cast<IDirectDraw7*>(object);
  if (ddraw->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK) return Fail();
  DDCAPS caps{};
  caps.dwSize = sizeof(caps);
  if (ddraw->GetCaps(&caps, nullptr) != DD_OK) return Fail();

  const DWORD offered = caps.ddsCaps.dwCaps;
  if (!(offered & DDSCAPS_LOCALVIDMEM)) {
    memoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
  } else if (!(offered & DDSCAPS_NONLOCALVIDMEM)) {
    memoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
  } else if (!videoMemoryTried) {
    memoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    videoMemoryTried = 1;
  } else {
    memoryCaps = DDSCAPS_SYSTEMMEMORY;
  }
  surfaceReady = 2;

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (ddraw->CreateSurface(&desc, &primary, nullptr) != DD_OK) return Fail();
  if (!IsWindow(window)) return Fail();
  // A window too small for a picture area still gets a surface, to learn the pixel kind.
  const RECT dest = Destination();
  CreateFrameSurface(std::max<int>(dest.right - dest.left, 1), std::max<int>(dest.bottom - dest.top, 1));
  if (!frameSurface) return Fail();

  if (ddraw->CreateClipper(0, &clipper, nullptr) != DD_OK) return Fail();
  HRESULT bound = clipper->SetHWnd(0, window);
  if (bound == DD_OK) bound = primary->SetClipper(clipper);
  clipper->Release();  // the primary keeps its own reference
  clipper = nullptr;
  if (bound != DD_OK) return Fail();
  return 1;
}

int CDDrawRender::CreateFrameSurface(int width, int height) {
  DDSURFACEDESC2 desc = OffscreenDesc(memoryCaps | DDSCAPS_OFFSCREENPLAIN, width, height);
  HRESULT result = ddraw->CreateSurface(&desc, &frameSurface, nullptr);
  if (result != DD_OK) {
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    result = ddraw->CreateSurface(&desc, &frameSurface, nullptr);
    if (result != DD_OK) return result;
  }
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(locked);
  result = frameSurface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr);
  // A surface whose pixel kind is unknown is never kept: Draw would copy pixels of the
  // wrong size into it.
  if (result != DD_OK) {
    ReleaseSurface(frameSurface);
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
    if (format.dwRBitMask == 0xF800)
      kind = YUV2RGB::KIND_RGB565;
    else if (format.dwRBitMask == 0x7C00)
      kind = YUV2RGB::KIND_RGB555;
    else
      result = -2;
  } else {
    result = -4;
  }
  frameSurface->Unlock(nullptr);
  if (result != DD_OK) {
    ReleaseSurface(frameSurface);
    return result;
  }
  pixelKind = kind;
  frameWidth = width;
  frameHeight = height;
  return 0;
}

int CDDrawRender::Draw(const YuvPicture& whole) {
  CCriticalLock guard(lock);
  if (!primary || !IsWindow(window) || !YUV2RGB::Accepts(whole)) return 0;
  const RECT area = Destination();
  if (area.right <= area.left || area.bottom <= area.top) return 0;
  const WindowView view = window->View();
  const YuvPicture picture = VisiblePart(whole, view);
  RECT dest = PlaceIn(area, picture.width, picture.height, view.keepShape);
  const int width = dest.right - dest.left, height = dest.bottom - dest.top;
  if (width <= 0 || height <= 0) return 0;
  if (!frameSurface || width != frameWidth || height != frameHeight) {
    if (frameSurface) {
      // Video memory handed out again is not cleared: leave nothing of this picture in it.
      DDBLTFX black = BlackFill();
      frameSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
      ReleaseSurface(frameSurface);
    }
    if (CreateFrameSurface(width, height) != 0) return 0;
  }

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  const HRESULT locked = frameSurface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (locked == DDERR_SURFACELOST) {
    frameSurface->Unlock(nullptr);
    ddraw->RestoreAllSurfaces();
    return 0;
  }
  if (locked != DD_OK) return 0;
  scaler.Convert(pixelKind, picture, static_cast<uint8_t*>(desc.lpSurface), desc.lPitch, width, height);
  frameSurface->Unlock(nullptr);
  FillBars(area, dest);
  if (primary->Blt(&dest, frameSurface, nullptr, DDBLT_WAIT | DDBLT_DDFX, &noTearFx) == DDERR_SURFACELOST)
    ddraw->RestoreAllSurfaces();
  return 1;
}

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
      primary->Blt(&bar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
}

RECT CDDrawRender::Destination() const {
  const RECT screen = window->ScreenRect();
  return RECT{screen.left + kBorder, screen.top + kBorder, screen.right - kBorder, screen.bottom - kBorder};
}

void CDDrawRender::ReleaseSurface(IDirectDrawSurface7*& surface) {
  if (surface) surface->Release();
  surface = nullptr;
}

void CDDrawRender::Release() {
  CCriticalLock guard(lock);
  if (ddraw) {
    DDBLTFX black = BlackFill();
    if (primary && window) {
      RECT dest = Destination();
      primary->Blt(&dest, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
    }
    // As above: the surfaces' memory may be handed out again uncleared.
    if (frameSurface) frameSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
  }
  ReleaseSurface(frameSurface);
  ReleaseSurface(primary);
  if (ddraw) ddraw->Release();
  ddraw = nullptr;
  surfaceReady = 0;
  frameWidth = 0;
  frameHeight = 0;
}

bool CDDrawRender::IsReady() const {
  CCriticalLock guard(lock);
  return window && primary;
}
