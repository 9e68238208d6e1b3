#include "render/ddraw_render.h"

#include <cstring>

#include "render/yuv2rgb.h"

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
  Release();
  this->window = window;
  pictureWidth = width;
  pictureHeight = height;
  YUV2RGB::Init();
  // The caller's picture buffers hold 1920 x 1080 pixels at most.
  if (!YUV2RGB::SizeAccepted(width, height)) return 0;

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
  CreateFrameSurface(width, height);
  if (!frameSurface || !IsWindow(window)) return Fail();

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
  return 0;
}

int CDDrawRender::Convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width,
                          int height) {
  CCriticalLock guard(lock);
  if (pixelKind == 0) pixelKind = YUV2RGB::KIND_RGB32;
  if (!YUV2RGB::Accepts(y, u, v, out, width, height)) return 0;
  YUV2RGB::Convert(pixelKind, y, u, v, out, width, height);
  return 1;
}

int CDDrawRender::Draw(const uint8_t* pixels, int, int, int copy) {
  CCriticalLock guard(lock);
  const int bytesPerPixel = pixelKind == YUV2RGB::KIND_RGB32 ? 4 : pixelKind == YUV2RGB::KIND_RGB24 ? 3 : 2;
  if (!frameSurface || !IsWindow(window)) return 0;

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  const HRESULT locked = frameSurface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (locked == DDERR_SURFACELOST) {
    frameSurface->Unlock(nullptr);
    ddraw->RestoreAllSurfaces();
    return 0;
  }
  if (locked != DD_OK) return 0;
  if (copy && pixelKind != 0 && pixels) {
    const size_t rowBytes = static_cast<size_t>(desc.dwWidth) * bytesPerPixel;
    auto* rows = static_cast<uint8_t*>(desc.lpSurface);
    for (DWORD row = 0; row < desc.dwHeight; ++row)
      std::memcpy(rows + static_cast<ptrdiff_t>(row) * desc.lPitch, pixels + row * rowBytes, rowBytes);
  }
  frameSurface->Unlock(nullptr);
  if (Present() == DDERR_SURFACELOST) ddraw->RestoreAllSurfaces();
  return 1;
}

RECT CDDrawRender::Destination() const {
  const RECT screen = window->ScreenRect();
  return RECT{screen.left + kBorder, screen.top + kBorder, screen.right - kBorder, screen.bottom - kBorder};
}

int CDDrawRender::Present() {
  CCriticalLock guard(lock);
  if (!frameSurface || !primary || !window) return DDERR_GENERIC;
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (!windowSurface || width != windowSurfaceWidth || height != windowSurfaceHeight) {
    if (windowSurface) {
      // Video memory handed out again is not cleared: leave nothing of this picture in it.
      DDBLTFX black = BlackFill();
      windowSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
      ReleaseSurface(windowSurface);
    }
    DDSURFACEDESC2 desc =
        OffscreenDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, width, height);
    if (ddraw->CreateSurface(&desc, &windowSurface, nullptr) != DD_OK) windowSurface = nullptr;
    windowSurfaceWidth = width;
    windowSurfaceHeight = height;
  }
  IDirectDrawSurface7* source = frameSurface;
  if (windowSurface) {
    RECT picture{0, 0, pictureWidth, pictureHeight};
    windowSurface->Blt(nullptr, frameSurface, &picture, DDBLT_WAIT, nullptr);
    source = windowSurface;
  }
  RECT dest = Destination();
  return primary->Blt(&dest, source, nullptr, DDBLT_WAIT | DDBLT_DDFX, &noTearFx);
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
    if (windowSurface) windowSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
  }
  ReleaseSurface(windowSurface);
  ReleaseSurface(frameSurface);
  ReleaseSurface(primary);
  if (ddraw) ddraw->Release();
  ddraw = nullptr;
  surfaceReady = 0;
  windowSurfaceWidth = 0;
  windowSurfaceHeight = 0;
}

bool CDDrawRender::IsReady() const {
  CCriticalLock guard(lock);
  return window && frameSurface;
}
