/*
 * Exercises a window kept in memory, both through its own drawing calls and through the window
 * functions that take its address as the handle. Each test builds its own window, then reads back
 * pixels, sizes or posted messages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/memory_window.h"

TEST(MemoryWindow, PutPixelsIsClippedToTheClientArea) {
  MemoryWindow window(4, 3, 0x111111);
  const std::vector<uint32_t> block(3 * 2, 0x00ABCDEF);
  // The last argument is the row stride in bytes. Only columns 2 and 3 of row 2 land inside;
  // column 4 and row 3 are cut off.
  window.PutPixels(2, 2, block.data(), 3, 2, 3 * 4);  // hangs over the right and bottom edges
  EXPECT_EQ(window.Pixel(2, 2), 0xABCDEFu);
  EXPECT_EQ(window.Pixel(3, 2), 0xABCDEFu);
  EXPECT_EQ(window.Pixel(1, 2), 0x111111u);
  EXPECT_EQ(window.Pixel(2, 1), 0x111111u);
  EXPECT_EQ(window.PutCount(), 1);
  window.PutPixels(-10, -10, block.data(), 3, 2, 12);  // entirely outside: nothing drawn
  // The block ends at column -7, and a put that draws nothing is not counted.
  EXPECT_EQ(window.PutCount(), 1);
}

TEST(MemoryWindow, HandleCallsAndMessages) {
  MemoryWindow window(352, 288, 0, 100, 50);
  RECT client{};
  ASSERT_TRUE(GetClientRect(&window, &client));
  EXPECT_EQ(client.right, 352);
  EXPECT_EQ(client.bottom, 288);
  EXPECT_EQ(window.ScreenRect().left, 100);
  EXPECT_TRUE(PostMessage(&window, 0x464, 0, 42));
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(window.Messages()[0].lParam, 42);

  window.SetAlive(false);
  EXPECT_FALSE(IsWindow(&window));
  EXPECT_FALSE(PostMessage(&window, 0x464, 0, 43));
  const uint32_t pixel = 0xFFFFFF;
  window.PutPixels(0, 0, &pixel, 1, 1, 4);
  // 0 is the fill colour given at construction.
  EXPECT_EQ(window.Pixel(0, 0), 0u) << "a destroyed window is not drawn into";
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_FALSE(GetClientRect(nullptr, &client));
}

TEST(MemoryWindow, ResizeRefills) {
  MemoryWindow window(2, 2, 0x1);
  window.Resize(3, 1, 0x2);
  EXPECT_EQ(window.ClientRect().right, 3);
  EXPECT_EQ(window.Pixels(), (std::vector<uint32_t>{2, 2, 2}));
}
