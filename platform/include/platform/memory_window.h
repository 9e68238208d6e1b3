#pragma once

// A window that lives in memory, for tests and tools: it keeps the client pixels as
// a user would see them, how often they were drawn, and every message posted to it.

#include <mutex>
#include <vector>

#include "platform/window.h"

struct PostedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class LUMO_PLATFORM_API MemoryWindow : public Window {
 public:
  // A live window of width x height client pixels at (screenX, screenY), all of colour fill.
  MemoryWindow(int width, int height, uint32_t fill = 0, int screenX = 0, int screenY = 0);

  bool IsAlive() const override;
  RECT ClientRect() const override;
  RECT ScreenRect() const override;
  bool Post(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) override;

  void SetAlive(bool alive);
  // New client size; the pixels are refilled with fill.
  void Resize(int width, int height, uint32_t fill = 0);
  uint32_t Pixel(int x, int y) const;  // 0x00RRGGBB
  std::vector<uint32_t> Pixels() const;  // rows top to bottom
  int PutCount() const;  // PutPixels calls that reached the client area
  std::vector<PostedMessage> Messages() const;

 private:
  mutable std::mutex m_lock;  // guards every field below; any thread
  bool m_alive = true;
  int m_width;
  int m_height;
  int m_screenX;
  int m_screenY;
  std::vector<uint32_t> m_pixels;
  int m_putCount = 0;
  std::vector<PostedMessage> m_messages;
};
