// CDDrawRender on a MemoryWindow: what a user would see, with every display format,
// and the failures, lost surfaces, resizing and release.

#include <gtest/gtest.h>

#include "platform/memory_window.h"
#include "render/yuv2rgb.h"
#include "render_fixture.h"

namespace {

using reference::Planes;

constexpr uint32_t kBackground = 0x123456;

// Four grey quadrants: luma 50, 100 on top, 150, 200 below.
Planes Quadrants(int width, int height) {
  Planes p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(50 + 50 * (x >= width / 2) + 100 * (y >= height / 2));
  return p;
}

TEST_F(RenderTest, PictureFillsTheWindowLessATwoPixelBorder) {
  MemoryWindow window(352, 288, kBackground, 300, 200);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 704, 576), 1);
  EXPECT_TRUE(renderer.IsReady());
  ASSERT_EQ(Show(renderer, Quadrants(704, 576)), 1);

  // The 704 x 576 picture squeezed into 348 x 284 pixels from (2, 2); its halves meet
  // at the window's middle.
  for (int y = 0; y < 288; ++y) {
    for (int x = 0; x < 352; ++x) {
      const bool inside = x >= 2 && x < 350 && y >= 2 && y < 286;
      const uint32_t expected =
          inside ? reference::Rgb32(50 + 50 * (x >= 176) + 100 * (y >= 144), 128, 128) : kBackground;
      ASSERT_EQ(window.Pixel(x, y), expected) << "at " << x << "," << y;
    }
  }
}

TEST_F(RenderTest, EachDisplayFormatShowsThePicture) {
  struct Case {
    DisplayFormat format;
    int width, height;
  } const cases[] = {{DisplayFormat::Rgb32, 64, 48}, {DisplayFormat::Rgb24, 63, 47}, {DisplayFormat::Rgb565, 64, 48},
                     {DisplayFormat::Rgb565, 60, 44}, {DisplayFormat::Rgb555, 64, 48}, {DisplayFormat::Rgb555, 30, 20}};
  const int y = 82, u = 90, v = 240;  // BT.601 red
  for (const Case& c : cases) {
    SetFormat(DisplayPixelFormat(c.format));
    MemoryWindow window(40, 30, kBackground);
    CDDrawRender renderer;
    ASSERT_EQ(renderer.Setup(&window, c.width, c.height), 1);
    ASSERT_EQ(Show(renderer, Planes(c.width, c.height, y, u, v)), 1);
    const uint32_t rgb16 = YUV2RGB::Uses16BitSimd(c.width, c.height) ? reference::Rgb16Simd(y, u, v)
                                                                      : reference::Rgb16Table(y, u, v);
    uint32_t expected = reference::Rgb32(y, u, v);
    if (c.format == DisplayFormat::Rgb565) expected = reference::Shown565(reference::Pack565(rgb16));
    if (c.format == DisplayFormat::Rgb555) expected = reference::Shown555(reference::Pack555(rgb16));
    EXPECT_EQ(window.Pixel(2, 2), expected) << c.width << "x" << c.height;
    EXPECT_EQ(window.Pixel(37, 27), expected);
    EXPECT_EQ(window.Pixel(1, 1), kBackground);
    EXPECT_EQ(window.Pixel(38, 28), kBackground);
  }
}

TEST_F(RenderTest, SetupFailsWhereItCannotDraw) {
  DDPIXELFORMAT masks4444 = DisplayPixelFormat(DisplayFormat::Rgb565);
  masks4444.dwRBitMask = 0x0F00;
  masks4444.dwGBitMask = 0x00F0;
  masks4444.dwBBitMask = 0x000F;
  DDPIXELFORMAT fourCc{sizeof(DDPIXELFORMAT), DDPF_FOURCC, 0x32595559, 16, 0, 0, 0};
  DDPIXELFORMAT rgb8{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 8, 0xE0, 0x1C, 0x03};
  struct Case {
    const char* what;
    DisplayMode mode;
    bool windowAlive;
    int width, height;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, auto change, bool alive = true, int width = 64, int height = 48) {
    DisplayMode mode;
    change(mode);
    cases.push_back({what, mode, alive, width, height});
  };
  add("8-bit palette display", [](DisplayMode& m) { m.format = DisplayPixelFormat(DisplayFormat::Palette8); });
  add("16-bit 4-4-4 masks", [&](DisplayMode& m) { m.format = masks4444; });
  add("not RGB", [&](DisplayMode& m) { m.format = fourCc; });
  add("8-bit RGB", [&](DisplayMode& m) { m.format = rgb8; });
  add("no display", [](DisplayMode& m) { m.present = false; });
  add("no primary", [](DisplayMode& m) { m.failCaps = DDSCAPS_PRIMARYSURFACE; });
  add("no off-screen surface", [](DisplayMode& m) { m.failCaps = DDSCAPS_OFFSCREENPLAIN; });
  add("window gone", [](DisplayMode&) {}, false);
  add("picture too wide", [](DisplayMode&) {}, true, 1921, 1080);
  add("picture too high", [](DisplayMode&) {}, true, 1920, 1081);
  add("empty picture", [](DisplayMode&) {}, true, 0, 48);

  for (const Case& c : cases) {
    SetDisplayMode(c.mode);
    MemoryWindow window(40, 30, kBackground);
    window.SetAlive(c.windowAlive);
    CDDrawRender renderer;
    EXPECT_EQ(renderer.Setup(&window, c.width, c.height), 0) << c.what;
    EXPECT_FALSE(renderer.IsReady()) << c.what;
    const std::vector<uint8_t> pixels(64 * 48 * 4, 0xFF);
    EXPECT_EQ(renderer.Draw(pixels.data(), 0, 0, 1), 0) << c.what;
    EXPECT_EQ(window.PutCount(), 0) << c.what;
  }
}

TEST_F(RenderTest, FrameSurfaceFallsBackToSystemMemory) {
  DisplayMode mode;
  mode.failCaps = DDSCAPS_VIDEOMEMORY;
  SetDisplayMode(mode);
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  const auto setup = TakeSurfaceCreations();
  ASSERT_EQ(setup.size(), 3u);
  EXPECT_EQ(setup[0].caps, DDSCAPS_PRIMARYSURFACE);
  EXPECT_EQ(setup[1].caps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
  EXPECT_NE(setup[1].result, DD_OK);
  EXPECT_EQ(setup[2].caps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(setup[2].result, DD_OK);

  // Without a window-sized surface the frame surface is stretched straight into the window.
  ASSERT_EQ(Show(renderer, Planes(64, 48, 235)), 1);
  EXPECT_EQ(window.Pixel(2, 2), 0xFEFEFEu);
  EXPECT_EQ(window.Pixel(37, 27), 0xFEFEFEu);
  EXPECT_EQ(window.Pixel(1, 1), kBackground);
}

TEST_F(RenderTest, MemoryPlacementOfTheFrameSurface) {
  const DWORD local = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, nonLocal = DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
  struct Case {
    DWORD offered;
    DWORD first, later;  // what the first and a later Setup ask for
  } const cases[] = {
      {DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM, local, DDSCAPS_SYSTEMMEMORY},
      {DDSCAPS_LOCALVIDMEM, nonLocal, nonLocal},
      {DDSCAPS_NONLOCALVIDMEM, local, local},
      {0, local, local},
  };
  for (const Case& c : cases) {
    DisplayMode mode;
    mode.memoryCaps = c.offered;
    SetDisplayMode(mode);
    MemoryWindow window(40, 30);
    CDDrawRender renderer;
    for (const DWORD asked : {c.first, c.later, c.later}) {
      TakeSurfaceCreations();
      ASSERT_EQ(renderer.Setup(&window, 32, 32), 1);
      const auto log = TakeSurfaceCreations();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[1].caps, DDSCAPS_OFFSCREENPLAIN | asked) << "offered " << c.offered;
      ASSERT_EQ(Show(renderer, Planes(32, 32, 255)), 1);
      EXPECT_EQ(window.Pixel(20, 20), 0xFFFFFFu);
    }
  }
}

TEST_F(RenderTest, LostSurfacesAreRestoredAndTheFrameSkipped) {
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  ASSERT_EQ(Show(renderer, Planes(64, 48, 16)), 1);
  const int shown = window.PutCount();
  EXPECT_EQ(window.Pixel(10, 10), 0u);

  LoseAllSurfaces();
  EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 0) << "the lost frame is skipped";
  EXPECT_EQ(window.PutCount(), shown);
  EXPECT_EQ(window.Pixel(10, 10), 0u);
  EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 1);
  EXPECT_EQ(window.Pixel(10, 10), 0xFFFFFFu);
}

TEST_F(RenderTest, OnlyAResizeMakesANewWindowSurface) {
  MemoryWindow window(352, 288, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 704, 576), 1);
  TakeSurfaceCreations();
  const Planes white(704, 576, 255);
  ASSERT_EQ(Show(renderer, white), 1);
  auto log = TakeSurfaceCreations();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].width, 352);
  EXPECT_EQ(log[0].height, 288);
  ASSERT_EQ(Show(renderer, white), 1);
  EXPECT_TRUE(TakeSurfaceCreations().empty());

  window.Resize(200, 100, kBackground);
  ASSERT_EQ(Show(renderer, white), 1);
  log = TakeSurfaceCreations();
  ASSERT_EQ(log.size(), 1u) << "the frame surface stays";
  EXPECT_EQ(log[0].width, 200);
  EXPECT_EQ(log[0].height, 100);
  EXPECT_EQ(window.Pixel(2, 2), 0xFFFFFFu);
  EXPECT_EQ(window.Pixel(197, 97), 0xFFFFFFu);
  EXPECT_EQ(window.Pixel(198, 98), kBackground);
}

TEST_F(RenderTest, ReleasePaintsThePictureAreaBlack) {
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  ASSERT_EQ(Show(renderer, Planes(64, 48, 255)), 1);
  renderer.Release();
  EXPECT_FALSE(renderer.IsReady());
  EXPECT_EQ(window.Pixel(2, 2), 0u);
  EXPECT_EQ(window.Pixel(37, 27), 0u);
  EXPECT_EQ(window.Pixel(1, 1), kBackground);
  EXPECT_EQ(window.Pixel(38, 28), kBackground);
  const std::vector<uint8_t> pixels(64 * 48 * 4);
  EXPECT_EQ(renderer.Draw(pixels.data(), 0, 0, 1), 0);
  renderer.Release();  // twice is harmless
}

TEST_F(RenderTest, VanishedWindowIsNotDrawn) {
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  window.SetAlive(false);
  EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 0);
  EXPECT_EQ(window.PutCount(), 0);
}

TEST_F(RenderTest, ConvertBeforeSetupGivesThirtyTwoBitPixels) {
  CDDrawRender renderer;
  const Planes red(2, 2, 82, 90, 240);
  std::vector<uint8_t> out(16, 0xA5);
  ASSERT_EQ(renderer.Convert(red.y.data(), red.u.data(), red.v.data(), out.data(), 2, 2), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0}));
  std::vector<uint8_t> untouched(16, 0xA5);
  EXPECT_EQ(renderer.Convert(red.y.data(), red.u.data(), red.v.data(), untouched.data(), 1921, 2), 0);
  EXPECT_EQ(renderer.Convert(red.y.data(), red.u.data(), red.v.data(), untouched.data(), 2, 0), 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xA5));
}

TEST_F(RenderTest, ALaterPictureOfAnotherSizeGoesThroughTheFirstSurfaces) {
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  // The worker's buffer holds a full picture; a smaller one fills its start.
  std::vector<uint8_t> pixels(static_cast<size_t>(YUV2RGB::MAX_WIDTH) * YUV2RGB::MAX_HEIGHT * 4);
  const Planes small(32, 24, 255);
  ASSERT_EQ(renderer.Convert(small.y.data(), small.u.data(), small.v.data(), pixels.data(), 32, 24), 1);
  ASSERT_EQ(renderer.Draw(pixels.data(), 0, 0, 1), 1);
  EXPECT_EQ(window.Pixel(2, 2), 0xFFFFFFu) << "the first rows hold the small picture";
  EXPECT_EQ(window.Pixel(37, 27), 0u) << "the rest of the buffer";
}

}  // namespace
