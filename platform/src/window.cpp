/*
 * Gives window handles the Win32 call forms by forwarding to the window object behind them,
 * answering FALSE for a null handle.
 */
#include "platform/window.h"

BOOL IsWindow(HWND window) { return window && window->IsAlive() ? TRUE : FALSE; }

BOOL GetClientRect(HWND window, RECT* rect) {
  if (!window || !rect) return FALSE;
  *rect = window->ClientRect();
  return TRUE;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return FALSE;
  return window->Post(message, wParam, lParam) ? TRUE : FALSE;
}
