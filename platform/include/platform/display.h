#pragma once

// The display layer: DirectDraw 7 as the renderer uses it, over the window layer.
//
// One display per process, with a pixel format and memory caps (32-bit X8R8G8B8 by
// default). Surfaces hold their pixels in the display's format. The primary surface is
// the screen: it has no memory of its own here; a blit or colour fill onto it is clipped
// to the window of its clipper and lands there through Window::PutPixels, converted to
// 32-bit pixels. Stretching samples the nearest source pixel.
//
// Ownership: DirectDrawCreateEx, CreateSurface and CreateClipper hand out one reference;
// the receiver calls Release. A surface keeps its DirectDraw object alive, a primary
// keeps its clipper. Windows are not owned: a clipper only names one.
//
// Threads: any thread may call anything. An object is meant to be used by one owner at
// a time (the renderer under its lock); the display's own state (mode, lost surfaces,
// the creation log) is guarded inside the layer. Lock order: the caller's locks, then
// this layer's, then the window's (PutPixels).
//
// Tests choose the display mode, provoke lost surfaces and failing creations, and read
// which surfaces were asked for (bottom of this file).

#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "platform/sys.h"
#include "platform/types.h"
#include "platform/window.h"

using HRESULT = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = -1;
constexpr HRESULT DDERR_INVALIDPARAMS = -2;
constexpr HRESULT DDERR_INVALIDRECT = -3;
constexpr HRESULT DDERR_NODIRECTDRAWHW = -4;       // no display device
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = -5;
constexpr HRESULT DDERR_OUTOFMEMORY = -6;
constexpr HRESULT DDERR_SURFACELOST = -7;          // Restore it (contents are not kept)
constexpr HRESULT DDERR_SURFACEBUSY = -8;          // locked
constexpr HRESULT DDERR_NOTLOCKED = -9;
constexpr HRESULT DDERR_UNSUPPORTED = -10;
constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = -11;
constexpr HRESULT DDERR_INVALIDCAPS = -12;

// Surface caps.
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x0001;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x0002;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x0004;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x0008;
constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x0010;
constexpr DWORD DDSCAPS_NONLOCALVIDMEM = 0x0020;

// Which fields of a surface description are valid.
constexpr DWORD DDSD_CAPS = 0x0001;
constexpr DWORD DDSD_WIDTH = 0x0002;
constexpr DWORD DDSD_HEIGHT = 0x0004;
constexpr DWORD DDSD_PITCH = 0x0008;
constexpr DWORD DDSD_PIXELFORMAT = 0x0010;

// Pixel format kinds.
constexpr DWORD DDPF_RGB = 0x0001;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x0002;
constexpr DWORD DDPF_FOURCC = 0x0004;

constexpr DWORD DDSCL_NORMAL = 0x0001;
constexpr DWORD DDLOCK_WAIT = 0x0001;
constexpr DWORD DDLOCK_WRITEONLY = 0x0002;
constexpr DWORD DDLOCK_READONLY = 0x0004;
constexpr DWORD DDBLT_WAIT = 0x0001;
constexpr DWORD DDBLT_DDFX = 0x0002;       // DDBLTFX.dwDDFX applies
constexpr DWORD DDBLT_COLORFILL = 0x0004;  // fill with DDBLTFX.dwFillColor, no source
constexpr DWORD DDBLTFX_NOTEARING = 0x0001;

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;  // DDPF_*
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
};

struct DDSCAPS2 {
  DWORD dwCaps;  // DDSCAPS_*
};

struct DDSURFACEDESC2 {
  DWORD dwSize;   // sizeof(DDSURFACEDESC2)
  DWORD dwFlags;  // DDSD_*
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;       // bytes from one row to the next; filled by Lock and GetSurfaceDesc
  void* lpSurface;   // the pixels while locked
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
};

struct DDCAPS {
  DWORD dwSize;  // sizeof(DDCAPS)
  DDSCAPS2 ddsCaps;  // the memory the display offers: DDSCAPS_LOCALVIDMEM, DDSCAPS_NONLOCALVIDMEM
};

struct DDBLTFX {
  DWORD dwSize;  // sizeof(DDBLTFX)
  DWORD dwDDFX;  // DDBLTFX_*
  DWORD dwFillColor;  // a pixel value in the surface's format
};

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
using IID = GUID;
LUMO_PLATFORM_API extern const IID IID_IDirectDraw7;

class IDirectDrawClipper {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;  // the remaining count; 0 frees the clipper
  // The window the clipped surface draws into (not owned); flags must be 0.
  virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
  virtual HRESULT GetHWnd(HWND* window) = 0;

 protected:
  ~IDirectDrawClipper() = default;
};

class IDirectDrawSurface7 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Whole surface only (rect null). Fills desc with size, pitch, format and the pixels,
  // which stay valid until Unlock. DDERR_SURFACELOST, DDERR_SURFACEBUSY when locked; the
  // primary cannot be locked here (DDERR_UNSUPPORTED).
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT Unlock(RECT* rect) = 0;
  // Copies source's sourceRect (null: all of it) stretched onto destRect of this surface
  // (null: all of it), or with DDBLT_COLORFILL fills destRect with fx->dwFillColor. Rects
  // must lie inside their surfaces, except destRect on a primary, which is in screen
  // coordinates and clipped to the clipper's window. A primary without a clipper has
  // no window to land in: the blit succeeds and shows nothing.
  virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) = 0;
  // Primary only; the surface keeps its own reference (null detaches).
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT IsLost() = 0;   // DD_OK or DDERR_SURFACELOST
  virtual HRESULT Restore() = 0;  // usable again, its pixels cleared to 0

 protected:
  ~IDirectDrawSurface7() = default;
};

class IDirectDraw7 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // DDSCL_NORMAL with a live window; required before CreateSurface.
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // The driver's caps; helCaps may be null.
  virtual HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* helCaps) = 0;
  // desc: DDSD_CAPS with DDSCAPS_PRIMARYSURFACE, or DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT
  // with DDSCAPS_OFFSCREENPLAIN and a memory placement (none: video memory if the
  // display has it, else system memory). Video memory of a kind the display lacks
  // gives DDERR_OUTOFVIDEOMEMORY. outer must be null.
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, void* outer) = 0;
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, void* outer) = 0;
  // Restores every lost surface made by this object.
  virtual HRESULT RestoreAllSurfaces() = 0;

 protected:
  ~IDirectDraw7() = default;
};

// device null: the default display. iid must be IID_IDirectDraw7, outer null. On success
// *object is an IDirectDraw7*.
LUMO_PLATFORM_API HRESULT DirectDrawCreateEx(const GUID* device, void** object, const IID& iid, void* outer);

// --- The simulated display, for tests and tools ---

enum class DisplayFormat { Rgb32, Rgb24, Rgb565, Rgb555, Palette8 };
// The pixel format of one of the usual display modes.
LUMO_PLATFORM_API DDPIXELFORMAT DisplayPixelFormat(DisplayFormat format);

struct DisplayMode {
  DDPIXELFORMAT format = DisplayPixelFormat(DisplayFormat::Rgb32);  // any format, odd ones too
  DWORD memoryCaps = DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;  // what GetCaps reports
  bool present = true;  // false: no display device, DirectDrawCreateEx fails
  DWORD failCaps = 0;   // creations asking for any of these caps fail with DDERR_OUTOFVIDEOMEMORY
  int pitchAlignment = 64;  // surface rows are padded to a multiple of this (1..4096)
};

// Applies to objects and surfaces made afterwards; made before the mode is set, they
// keep the format they were made with. Any thread.
LUMO_PLATFORM_API void SetDisplayMode(const DisplayMode& mode);
LUMO_PLATFORM_API DisplayMode GetDisplayMode();
// As a display mode change or a screen lock does: every surface that exists is lost.
LUMO_PLATFORM_API void LoseAllSurfaces();

struct SurfaceCreation {
  DWORD caps;   // as asked for
  int width;    // 0 for a primary
  int height;
  HRESULT result;
};
// Every CreateSurface since the previous call (the latest 256 at most), in order, then
// forgets them.
LUMO_PLATFORM_API std::vector<SurfaceCreation> TakeSurfaceCreations();
