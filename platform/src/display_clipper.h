#pragma once

// DisplayClipper: names the window a primary surface's blits land in.

#include <atomic>

#include "platform/display.h"

class DisplayClipper final : public IDirectDrawClipper {
 public:
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetHWnd(DWORD flags, HWND window) override;
  HRESULT GetHWnd(HWND* window) override;

  HWND Window() const { return m_window.load(); }

 private:
  ~DisplayClipper() = default;

  std::atomic<ULONG> m_references{1};
  std::atomic<HWND> m_window{nullptr};  // not owned
};
