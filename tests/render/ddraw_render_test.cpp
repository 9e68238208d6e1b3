// CDDrawRender on a MemoryWindow: what a user would see, with every display format,
// and the failures, lost surfaces, resizing and release.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/memory_window.h"
#include "render/yuv2rgb.h"
#include "render_fixture.h"

namespace {

using reference::Planes;

// The tests push pictures with known planes through a renderer into a window that keeps its pixels
// in memory, then read single pixels back and compare them with reference conversions. The
// display's format, memory and failures are set before Setup, because Setup chooses its surfaces
// by them. Creations of surfaces are logged, and taking the log empties it, so a test sees just
// what happened since it last looked. The window starts in a colour that no test picture uses, so
// a pixel still showing it was not drawn.
constexpr uint32_t kBackground = 0x123456;

// Four grey quadrants: luma 50, 100 on top, 150, 200 below.
Planes Quadrants(int width, int height) {
  Planes p(width, height);
  // The comparisons count as 0 or 1, so the lower right quadrant gets 50 + 50 + 100 = 200. The
  // chroma is left at the value the constructor gives it.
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

  // The 704 x 576 picture squeezed into 348 x 284 pixels from (2, 2), sampled
  // bilinearly; its halves meet at the window's middle.
  const Planes picture = Quadrants(704, 576);
  for (int y = 0; y < 288; ++y) {
    for (int x = 0; x < 352; ++x) {
      // The upper bounds are exclusive: 2 to 349 are 348 columns and 2 to 285 are 284 rows.
      const bool inside = x >= 2 && x < 350 && y >= 2 && y < 286;
      if (!inside) {
        ASSERT_EQ(window.Pixel(x, y), kBackground) << "at " << x << "," << y;
        continue;
      }
      // The reference counts from the corner of the picture area, so the border of two is
      // subtracted.
      const uint32_t expected = reference::Rgb32(reference::ScaledSamples(picture, 348, 284, x - 2, y - 2));
      // One step of tolerance leaves room for different rounding in the scaling. ASSERT stops at
      // the first wrong pixel instead of reporting up to 101376 of them.
      ASSERT_TRUE(reference::Near(window.Pixel(x, y), expected, 1)) << "at " << x << "," << y;
    }
  }
  // These two points lie well inside a quadrant, where scaling mixes equal values, so the colour
  // has to match exactly.
  EXPECT_EQ(window.Pixel(100, 100), reference::Rgb32(50, 128, 128));
  EXPECT_EQ(window.Pixel(250, 200), reference::Rgb32(200, 128, 128));
}

// Each channel of a shown colour within one step, at the format's precision, of expected.
bool NearAtPrecision(uint32_t shown, uint32_t expected, DisplayFormat format) {
  const bool sixteen = format == DisplayFormat::Rgb565 || format == DisplayFormat::Rgb555;
  for (const int shift : {16, 8, 0}) {
    // Green has six bits in 5-6-5; the other channels of the 16-bit formats have five, and the
    // 24-bit and 32-bit formats have eight.
    const int bits = !sixteen ? 8 : shift == 8 && format == DisplayFormat::Rgb565 ? 6 : 5;
    // Drops the bits the format cannot hold before comparing. With five bits, 248 and 255 both
    // become 31 and count as equal.
    const int a = static_cast<int>((shown >> shift) & 0xFF) >> (8 - bits);
    const int b = static_cast<int>((expected >> shift) & 0xFF) >> (8 - bits);
    if (std::abs(a - b) > 1) return false;
  }
  return true;
}

TEST_F(RenderTest, EachDisplayFormatShowsThePicture) {
  // Windows of 40 x 30 have a 36 x 26 picture area: the first picture of each format
  // fits it exactly, the others are scaled.
  struct Case {
    DisplayFormat format;
    int width, height;
  } const cases[] = {{DisplayFormat::Rgb32, 36, 26}, {DisplayFormat::Rgb32, 64, 48}, {DisplayFormat::Rgb24, 36, 26},
                     {DisplayFormat::Rgb24, 63, 47}, {DisplayFormat::Rgb565, 36, 26}, {DisplayFormat::Rgb565, 64, 48},
                     {DisplayFormat::Rgb565, 60, 44}, {DisplayFormat::Rgb555, 36, 26}, {DisplayFormat::Rgb555, 30, 20}};
  const int y = 82, u = 90, v = 240;  // BT.601 red
  for (const Case& c : cases) {
    // Comes before Setup, which picks the conversion for the display it finds.
    SetFormat(DisplayPixelFormat(c.format));
    MemoryWindow window(40, 30, kBackground);
    CDDrawRender renderer;
    ASSERT_EQ(renderer.Setup(&window, c.width, c.height), 1);
    ASSERT_EQ(Show(renderer, Planes(c.width, c.height, y, u, v)), 1);
    // 40 - 4 by 30 - 4: a picture of this size is copied without scaling and can be checked
    // exactly; the others get a tolerance of one step.
    const bool exact = c.width == 36 && c.height == 26;
    uint32_t expected = reference::Rgb32(y, u, v);
    if (c.format == DisplayFormat::Rgb565 || c.format == DisplayFormat::Rgb555) {
      // A 16-bit colour depends on the path taken: scaled pictures, the SIMD conversion and the
      // table conversion each have their own reference, and the size decides between the last two.
      const uint32_t rgb16 = !exact                                      ? reference::Rgb16({double(y), double(u), double(v)})
                             : YUV2RGB::Uses16BitSimd(c.width, c.height) ? reference::Rgb16Simd(y, u, v)
                                                                         : reference::Rgb16Table(y, u, v);
      // The colour is packed to 16 bits and widened again, because the window reports eight bits
      // per channel whatever the display holds.
      expected = c.format == DisplayFormat::Rgb565 ? reference::Shown565(reference::Pack565(rgb16))
                                                   : reference::Shown555(reference::Pack555(rgb16));
    }
    // The first and last pixel of the picture area and one near its middle; the checks after the
    // loop look at the pixels diagonally outside the corners.
    for (const auto& [px, py] : {std::pair{2, 2}, std::pair{37, 27}, std::pair{20, 15}}) {
      if (exact)
        EXPECT_EQ(window.Pixel(px, py), expected) << c.width << "x" << c.height;
      else
        EXPECT_TRUE(NearAtPrecision(window.Pixel(px, py), expected, c.format)) << c.width << "x" << c.height;
    }
    EXPECT_EQ(window.Pixel(1, 1), kBackground);
    EXPECT_EQ(window.Pixel(38, 28), kBackground);
  }
}

// Guards against pictures shown upside down, which a picture of one colour could not reveal.
TEST_F(RenderTest, TheTopPictureRowIsShownAtTheTopInEveryFormat) {
  for (const DisplayFormat format : {DisplayFormat::Rgb32, DisplayFormat::Rgb24, DisplayFormat::Rgb565}) {
    SetFormat(DisplayPixelFormat(format));
    MemoryWindow window(20, 20, kBackground);
    CDDrawRender renderer;
    ASSERT_EQ(renderer.Setup(&window, 16, 16), 1);
    Planes picture(16, 16, 235);
    // Row 8 starts at byte 8 * 16. The picture area begins at (2, 2) without scaling, so window
    // row 3 shows picture row 1, which is white, and window row 16 shows row 14, which is black.
    std::fill(picture.y.begin() + 8 * 16, picture.y.end(), 0);  // the lower half black
    ASSERT_EQ(Show(renderer, picture), 1);
    EXPECT_NE(window.Pixel(10, 3), 0u) << "format " << static_cast<int>(format);
    EXPECT_EQ(window.Pixel(10, 16), 0u) << "format " << static_cast<int>(format);
  }
}

TEST_F(RenderTest, SetupFailsWhereItCannotDraw) {
  // Starts from a format that works and changes the masks alone, so the refusal can only come from
  // them.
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
  // Each case starts from a default display, a living window and a 64 x 48 picture and changes one
  // condition, so a failure points to that condition.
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
  // One pixel beyond 1920 x 1080 in width, and in the next case in height, to pin the limit from
  // outside.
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
    // Drawing after a failed Setup has to be refused as well. The picture is white, and the count
    // of puts shows that nothing reached the window.
    EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 0) << c.what;
    EXPECT_EQ(window.PutCount(), 0) << c.what;
  }
}

TEST_F(RenderTest, FrameSurfaceFallsBackToSystemMemory) {
  DisplayMode mode;
  // Any surface that asks for video memory fails, whichever kind it wants.
  mode.failCaps = DDSCAPS_VIDEOMEMORY;
  SetDisplayMode(mode);
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  const auto setup = TakeSurfaceCreations();
  // The primary surface, the failed attempt in video memory and the second attempt in system
  // memory.
  ASSERT_EQ(setup.size(), 3u);
  EXPECT_EQ(setup[0].caps, DDSCAPS_PRIMARYSURFACE);
  EXPECT_EQ(setup[1].caps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
  EXPECT_NE(setup[1].result, DD_OK);
  EXPECT_EQ(setup[2].caps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(setup[2].result, DD_OK);

  // The picture goes into the system-memory surface all the same.
  ASSERT_EQ(Show(renderer, Planes(64, 48, 235)), 1);
  // Luma 235 gives (235 - 16) * 1.164 = 254.9, which is cut to 254; the tests that expect 0xFFFFFF
  // use luma 255, which is clamped.
  EXPECT_EQ(window.Pixel(2, 2), 0xFEFEFEu);
  EXPECT_EQ(window.Pixel(37, 27), 0xFEFEFEu);
  EXPECT_EQ(window.Pixel(1, 1), kBackground);
}

TEST_F(RenderTest, MemoryPlacementOfTheFrameSurface) {
  const DWORD local = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, nonLocal = DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
  struct Case {
    // The memory kinds the display reports. With both present the first Setup asks for local
    // memory and later ones for system memory; in the other cases the request stays the same.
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
    // The later value is tried twice to show that the choice settles instead of alternating.
    for (const DWORD asked : {c.first, c.later, c.later}) {
      // The renderer object lives on through the rounds, so what it remembers of earlier starts
      // must survive Release. In the first round this also runs on a renderer that was never set
      // up.
      renderer.Release();  // as each start of the worker does
      // Discards the entries of the round before, so that the indices below count from this Setup.
      TakeSurfaceCreations();
      ASSERT_EQ(renderer.Setup(&window, 32, 32), 1);
      const auto log = TakeSurfaceCreations();
      ASSERT_GE(log.size(), 2u);
      // Entry 0 is the primary surface and entry 1 the first attempt at the frame surface; further
      // entries may follow if that attempt fails.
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
  // Remembered so that the skipped frame can be shown to have put nothing on the window.
  const int shown = window.PutCount();
  EXPECT_EQ(window.Pixel(10, 10), 0u);

  LoseAllSurfaces();
  // The black frame stays visible, since this white one is given up while the surfaces are
  // restored.
  EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 0) << "the lost frame is skipped";
  EXPECT_EQ(window.PutCount(), shown);
  EXPECT_EQ(window.Pixel(10, 10), 0u);
  // The same renderer draws again without another Setup, so the restored surfaces are usable.
  EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 1);
  EXPECT_EQ(window.Pixel(10, 10), 0xFFFFFFu);
}

TEST_F(RenderTest, OnlyAResizeMakesANewFrameSurface) {
  MemoryWindow window(352, 288, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 704, 576), 1);
  auto log = TakeSurfaceCreations();
  ASSERT_EQ(log.size(), 2u);
  // The size follows the window, 352 - 4 by 288 - 4, and not the 704 x 576 picture.
  EXPECT_EQ(log[1].width, 348) << "the frame surface is the window's picture area";
  EXPECT_EQ(log[1].height, 284);
  const Planes white(704, 576, 255);
  ASSERT_EQ(Show(renderer, white), 1);
  ASSERT_EQ(Show(renderer, white), 1);
  EXPECT_TRUE(TakeSurfaceCreations().empty());

  // The renderer is not told; the next frame has to notice the new size by itself.
  window.Resize(200, 100, kBackground);
  ASSERT_EQ(Show(renderer, white), 1);
  log = TakeSurfaceCreations();
  // Just the frame surface is replaced, now 200 - 4 by 100 - 4; the primary surface is kept.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].width, 196);
  EXPECT_EQ(log[0].height, 96);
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
  // The frame before was white, so black here comes from Release. The border keeps its colour,
  // because only the picture area is painted.
  EXPECT_EQ(window.Pixel(2, 2), 0u);
  EXPECT_EQ(window.Pixel(37, 27), 0u);
  EXPECT_EQ(window.Pixel(1, 1), kBackground);
  EXPECT_EQ(window.Pixel(38, 28), kBackground);
  EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 0);
  renderer.Release();  // twice is harmless
}

TEST_F(RenderTest, VanishedWindowIsNotDrawn) {
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  // The window goes after a successful Setup, so it is the drawing that has to check it again.
  window.SetAlive(false);
  EXPECT_EQ(Show(renderer, Planes(64, 48, 255)), 0);
  EXPECT_EQ(window.PutCount(), 0);
}

TEST_F(RenderTest, PicturesOfAnySizeFillThePictureArea) {
  MemoryWindow window(40, 30, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 64, 48), 1);
  // Throws away the creations of the first Setup, so that the check at the end covers the size
  // changes alone.
  TakeSurfaceCreations();
  // A stream that changes its picture size sets the renderer up again: that keeps the
  // surfaces, and every size fills the same area.
  struct Case {
    // White and black alternate, so a picture left over from the size before would be noticed. The
    // sizes include an exact fit, the largest accepted one and a tiny odd one.
    int width, height, luma;
  } const cases[] = {{32, 24, 255}, {36, 26, 16}, {1920, 1080, 255}, {3, 3, 16}, {64, 48, 255}};
  for (const Case& c : cases) {
    // Called without a Release in between, which is what allows the surfaces to be kept.
    ASSERT_EQ(renderer.Setup(&window, c.width, c.height), 1);
    ASSERT_EQ(Show(renderer, Planes(c.width, c.height, static_cast<uint8_t>(c.luma))), 1);
    const uint32_t expected = c.luma == 255 ? 0xFFFFFFu : 0u;
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{37, 27}, std::pair{20, 15}})
      EXPECT_EQ(window.Pixel(x, y), expected) << c.width << "x" << c.height << " at " << x << "," << y;
    EXPECT_EQ(window.Pixel(1, 1), kBackground);
  }
  EXPECT_TRUE(TakeSurfaceCreations().empty());
  EXPECT_EQ(renderer.Setup(&window, 1921, 1080), 0) << "a size the converter refuses";
  // A refused size also ends the earlier ready state, although the surfaces were usable until
  // then.
  EXPECT_FALSE(renderer.IsReady());
}

TEST_F(RenderTest, PictureRowsAreReadWithTheirStrides) {
  MemoryWindow window(20, 12, kBackground);
  CDDrawRender renderer;
  ASSERT_EQ(renderer.Setup(&window, 16, 8), 1);
  // A decoder's planes: rows longer than the picture, their padding bright.
  const int lumaStride = 32, chromaStride = 24;
  // Eight luma rows but four chroma rows, as chroma has half the height. Everything starts at 255,
  // and the visible part is overwritten below.
  std::vector<uint8_t> y(lumaStride * 8, 255), u(chromaStride * 4, 255), v(chromaStride * 4, 255);
  // 16 of the 32 bytes in each row become black. A reader that took rows as 16 bytes apart would
  // hit the bright padding in the second row.
  for (int row = 0; row < 8; ++row) std::fill_n(y.begin() + row * lumaStride, 16, 16);
  for (int row = 0; row < 4; ++row) {
    std::fill_n(u.begin() + row * chromaStride, 8, 128);
    std::fill_n(v.begin() + row * chromaStride, 8, 128);
  }
  // Draw is called directly because the strides have to be given. The 16 x 8 picture fits the area
  // of the 20 x 12 window exactly, so no scaling blurs the result.
  ASSERT_EQ(renderer.Draw(YuvPicture{y.data(), u.data(), v.data(), lumaStride, chromaStride, 16, 8}), 1);
  for (int py = 2; py < 10; ++py)
    for (int px = 2; px < 18; ++px) ASSERT_EQ(window.Pixel(px, py), 0u) << px << "," << py;
  // 15 bytes cannot hold a row of 16 pixels, so the picture is refused.
  EXPECT_EQ(renderer.Draw(YuvPicture{y.data(), u.data(), v.data(), 15, chromaStride, 16, 8}), 0)
      << "a stride shorter than a row";
}

}  // namespace
