#pragma once

// DisplayDevice: the DirectDraw object. It makes surfaces and clippers, and keeps a
// list of its live surfaces for RestoreAllSurfaces.

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/display.h"

class DisplaySurface;

class DisplayDevice final : public IDirectDraw7 {
 public:
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* helCaps) override;
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, void* outer) override;
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, void* outer) override;
  HRESULT RestoreAllSurfaces() override;

  // Called by a surface as it goes.
  void Forget(DisplaySurface* surface);

 private:
  ~DisplayDevice() = default;
  // The caps a creation asking for caps gets, or an error.
  HRESULT Placement(DWORD caps, const DisplayMode& mode, DWORD* placed) const;

  std::atomic<ULONG> m_references{1};
  std::mutex m_lock;  // guards the fields below
  bool m_cooperative = false;
  std::vector<DisplaySurface*> m_surfaces;  // not owned: each holds a reference to this
};
