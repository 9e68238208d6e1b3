// CDDrawRender with a window's view: a zoomed view shows only its part of the picture,
// and a kept shape leaves black bars beside or above the picture instead of
// stretching it.

#include <gtest/gtest.h>

#include "platform/memory_window.h"
#include "render/yuv2rgb.h"
#include "render_fixture.h"

namespace {

using reference::Planes;

constexpr uint32_t kBackground = 0x123456;
constexpr uint32_t kBlack = 0;

// A memory window whose owner chose a view.
class ViewedWindow : public MemoryWindow {
 public:
  using MemoryWindow::MemoryWindow;
  WindowView View() const override { return view; }
  WindowView view;
};

// Four grey quadrants of an 80 x 60 picture: luma 50, 100 on top, 150, 200 below.
Planes Quadrants() {
  Planes p(80, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) p.y[static_cast<size_t>(y) * 80 + x] = static_cast<uint8_t>(50 + 50 * (x >= 40) + 100 * (y >= 30));
  return p;
}

uint32_t Grey(int luma) { return reference::Rgb32(luma, 128, 128); }

TEST_F(RenderTest, AZoomedViewShowsItsPartOfThePicture) {
  const struct {
    double left, top;
    int luma;  // the one quadrant that fills the window
  } cases[] = {{0, 0, 50}, {0.5, 0, 100}, {0, 0.5, 150}, {0.5, 0.5, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top);
    ViewedWindow window(84, 64, kBackground);  // a picture area of 80 x 60
    window.view.left = c.left;
    window.view.top = c.top;
    window.view.width = window.view.height = 0.5;  // 2x
    CDDrawRender renderer;
    ASSERT_EQ(renderer.Setup(&window, 80, 60), 1);
    ASSERT_EQ(Show(renderer, Quadrants()), 1);
    for (int y = 2; y < 62; y += 3) {
      for (int x = 2; x < 82; x += 3) ASSERT_EQ(window.Pixel(x, y), Grey(c.luma)) << "at " << x << "," << y;
    }
  }
}

TEST_F(RenderTest, AKeptShapeLeavesBlackBars) {
  const struct {
    int width, height;  // the window
    RECT shown;         // where the 4:3 picture goes in it
  } cases[] = {
      {204, 64, {62, 2, 142, 62}},    // wide: bars left and right
      {84, 124, {2, 32, 82, 92}},     // tall: bars above and below
      {84, 64, {2, 2, 82, 62}},       // the picture's own shape: no bars
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ViewedWindow window(c.width, c.height, kBackground);
    window.view.keepShape = true;
    CDDrawRender renderer;
    ASSERT_EQ(renderer.Setup(&window, 80, 60), 1);
    ASSERT_EQ(Show(renderer, Quadrants()), 1);
    for (int y = 2; y < c.height - 2; ++y) {
      for (int x = 2; x < c.width - 2; ++x) {
        const bool inside = x >= c.shown.left && x < c.shown.right && y >= c.shown.top && y < c.shown.bottom;
        if (!inside) {
          ASSERT_EQ(window.Pixel(x, y), kBlack) << "at " << x << "," << y;
        }
      }
    }
    // The quadrants stand at the picture's own corners.
    EXPECT_EQ(window.Pixel(c.shown.left + 1, c.shown.top + 1), Grey(50));
    EXPECT_EQ(window.Pixel(c.shown.right - 2, c.shown.bottom - 2), Grey(200));
    EXPECT_EQ(window.Pixel(0, 0), kBackground) << "the border stays the window's";
  }
}

}  // namespace
