#include "render/ddraw_render.h"

#include <algorithm>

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

int CDDrawRender::Draw(const YuvPicture& picture) {
  CCriticalLock guard(lock);
  if (!primary || !IsWindow(window) || !YUV2RGB::Accepts(picture)) return 0;
  RECT dest = Destination();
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
  if (primary->Blt(&dest, frameSurface, nullptr, DDBLT_WAIT | DDBLT_DDFX, &noTearFx) == DDERR_SURFACELOST)
    ddraw->RestoreAllSurfaces();
  return 1;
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
