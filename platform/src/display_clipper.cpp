/*
 * A reference-counted holder of one window handle, kept in an atomic so that threads can set and
 * read it without a lock.
 */
#include "display_clipper.h"

ULONG DisplayClipper::AddRef() { return ++m_references; }

ULONG DisplayClipper::Release() {
  const ULONG remaining = --m_references;
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT DisplayClipper::SetHWnd(DWORD flags, HWND window) {
  if (flags != 0) return DDERR_INVALIDPARAMS;
  m_window.store(window);
  return DD_OK;
}

HRESULT DisplayClipper::GetHWnd(HWND* window) {
  if (!window) return DDERR_INVALIDPARAMS;
  *window = m_window.load();
  return DD_OK;
}
