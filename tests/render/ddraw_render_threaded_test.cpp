// A renderer drawn on the worker's thread while another thread sets it up again,
// releases it and the display loses its surfaces: every operation takes the
// renderer's lock, so nothing tears and the last state is consistent.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/memory_window.h"
#include "render_fixture.h"

namespace {

TEST_F(RenderTest, DrawingWhileAnotherThreadResetsTheRenderer) {
  MemoryWindow window(64, 48, 0x123456);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  const reference::Planes white(64, 48, 255);
  std::atomic<bool> done{false};
  std::atomic<int> drawn{0};

  std::thread worker([&] {
    while (!done)
      if (renderer.IsReady()) drawn += renderer.Draw(View(white));
  });
  for (int i = 0; i < 200; ++i) {
    if (i % 3 == 0) LoseAllSurfaces();
    if (i % 2 == 0) renderer.Release();
    renderer.Setup(&window, 64, 48);
    std::this_thread::yield();
  }
  // Let the worker draw at least once more after the last Setup.
  const int before = drawn.load();
  while (drawn.load() <= before + 1) std::this_thread::yield();
  done = true;
  worker.join();

  EXPECT_TRUE(renderer.IsReady());
  EXPECT_EQ(window.Pixel(2, 2), 0xFFFFFFu);
  renderer.Release();
  EXPECT_EQ(window.Pixel(2, 2), 0u);
}

}  // namespace
