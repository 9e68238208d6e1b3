/*
 * Keeps a window entirely in memory: its pixels, place on the screen, posted messages and a count
 * of drawings. One mutex guards this state, and each method takes it for its whole run, so none
 * may call another while holding it. Once the window is marked dead, Post and PutPixels change
 * nothing, while the reading methods still answer.
 */
#include "platform/memory_window.h"

#include <algorithm>

MemoryWindow::MemoryWindow(int width, int height, uint32_t fill, int screenX, int screenY)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_screenX(screenX),
      m_screenY(screenY),
      m_pixels(static_cast<size_t>(m_width) * m_height, fill) {}

bool MemoryWindow::IsAlive() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_alive;
}

RECT MemoryWindow::ClientRect() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return RECT{0, 0, m_width, m_height};
}

RECT MemoryWindow::ScreenRect() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return RECT{m_screenX, m_screenY, m_screenX + m_width, m_screenY + m_height};
}

bool MemoryWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_alive) return false;
  m_messages.push_back({message, wParam, lParam});
  return true;
}

void MemoryWindow::PutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_alive || !pixels || width <= 0 || height <= 0) return;
  // Clips to the window but keeps x and y for finding source pixels: x = -3 and width 10 fill
  // columns 0 to 6 from source columns 3 to 9.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + width, m_width), bottom = std::min(y + height, m_height);
  if (left >= right || top >= bottom) return;
  const auto* source = reinterpret_cast<const uint8_t*>(pixels);
  for (int row = top; row < bottom; ++row) {
    // The pitch counts bytes, so rows are stepped on a byte pointer.
    const auto* line = reinterpret_cast<const uint32_t*>(source + static_cast<ptrdiff_t>(row - y) * pitch);
    std::copy(line + (left - x), line + (right - x), m_pixels.begin() + static_cast<ptrdiff_t>(row) * m_width + left);
  }
  // Counts calls that stored something; those clipped away completely returned earlier.
  ++m_putCount;
}

void MemoryWindow::SetAlive(bool alive) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_alive = alive;
}

void MemoryWindow::Resize(int width, int height, uint32_t fill) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  // The old picture is discarded, even where the sizes overlap.
  m_pixels.assign(static_cast<size_t>(m_width) * m_height, fill);
}

uint32_t MemoryWindow::Pixel(int x, int y) const {
  std::lock_guard<std::mutex> guard(m_lock);
  // Outside the window the answer is 0, the same as for a black pixel.
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  return m_pixels[static_cast<size_t>(y) * m_width + x] & 0x00FFFFFF;
}

std::vector<uint32_t> MemoryWindow::Pixels() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pixels;
}

int MemoryWindow::PutCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_putCount;
}

std::vector<PostedMessage> MemoryWindow::Messages() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_messages;
}
