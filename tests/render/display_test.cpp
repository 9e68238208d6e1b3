// The display layer: surfaces in each format, stretched blits, fills, the primary's
// blit into the clipped window, lost surfaces and failing creations.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/display.h"
#include "platform/memory_window.h"

namespace {

// Drives the display layer through its DirectDraw interfaces and checks results either in a locked
// surface's memory or in the pixels of a MemoryWindow. A test that needs a special display mode
// sets it before calling Open, and Open must come before any helper that makes a surface or
// clipper, since they work through m_ddraw. What the helpers create is kept in the fixture's
// members and released by TearDown. The display mode and the log of surface creations live outside
// the fixture, so both are reset around the tests.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDisplayMode(DisplayMode{});
    // Taking the log empties it; entries left by an earlier test would upset the tests that count
    // creations.
    TakeSurfaceCreations();
  }
  // Releases the DirectDraw object last, after the clipper and surfaces made from it. The pointers
  // are not cleared here, so a test that calls this by hand must clear them itself.
  void TearDown() override {
    if (m_clipper) m_clipper->Release();
    for (IDirectDrawSurface7* surface : m_surfaces) surface->Release();
    if (m_ddraw) m_ddraw->Release();
    SetDisplayMode(DisplayMode{});
  }

  // The fixture owns the returned object. A second call overwrites m_ddraw, so the earlier object
  // has to be released first.
  IDirectDraw7* Open(HWND window) {
    void* object = nullptr;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &object, IID_IDirectDraw7, nullptr), DD_OK);
    m_ddraw = static_cast<IDirectDraw7*>(object);
    EXPECT_EQ(m_ddraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    return m_ddraw;
  }
  HRESULT Create(DWORD caps, int width, int height, IDirectDrawSurface7** surface) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    // A width of 0 leaves out both size flags, whatever the height: the primary is created this
    // way, and 0 x 8 off-screen becomes a request without a size.
    desc.dwFlags = DDSD_CAPS | (width ? DDSD_WIDTH | DDSD_HEIGHT : 0);
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddsCaps.dwCaps = caps;
    *surface = nullptr;
    const HRESULT result = m_ddraw->CreateSurface(&desc, surface, nullptr);
    // The pointer was set to null before the call, so a failed creation records nothing for
    // TearDown to release.
    if (*surface) m_surfaces.push_back(*surface);
    return result;
  }
  IDirectDrawSurface7* Offscreen(int width, int height) {
    IDirectDrawSurface7* surface;
    EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN, width, height, &surface), DD_OK);
    return surface;
  }
  // Screen coordinates blitted to this primary land in the window through the clipper. m_clipper
  // holds a single clipper, so call this at most once per test.
  IDirectDrawSurface7* PrimaryOn(HWND window) {
    IDirectDrawSurface7* primary;
    EXPECT_EQ(Create(DDSCAPS_PRIMARYSURFACE, 0, 0, &primary), DD_OK);
    EXPECT_EQ(m_ddraw->CreateClipper(0, &m_clipper, nullptr), DD_OK);
    EXPECT_EQ(m_clipper->SetHWnd(0, window), DD_OK);
    EXPECT_EQ(primary->SetClipper(m_clipper), DD_OK);
    return primary;
  }
  // An off-screen surface of the default 32-bit format with pixel(x, y) at (x, y).
  template <class Pixel>
  IDirectDrawSurface7* Filled(int width, int height, Pixel pixel) {
    IDirectDrawSurface7* surface = Offscreen(width, height);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t value = pixel(x, y);
        // Rows start lPitch bytes apart, which may exceed width * 4. The fixed 4 bytes per pixel
        // make this helper fit 32-bit modes only.
        std::memcpy(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * 4, &value, 4);
      }
    // A surface that stays locked refuses blits with DDERR_SURFACEBUSY, so it must be unlocked
    // before the caller uses it.
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
    return surface;
  }
  // Writes one raw pixel value everywhere on surface.
  static void Paint(IDirectDrawSurface7* surface, uint32_t raw) {
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = raw;
    // A failed ASSERT returns from Paint only; the calling test carries on.
    ASSERT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  }

  IDirectDraw7* m_ddraw = nullptr;
  IDirectDrawClipper* m_clipper = nullptr;
  // Holds one reference per surface that Create made; tests use the pointers without releasing
  // them.
  std::vector<IDirectDrawSurface7*> m_surfaces;
};

TEST_F(DisplayTest, LockGivesThePitchAndFormatOfTheMode) {
  struct Case {
    DisplayFormat format;
    DWORD bits;
    // The red mask is what tells the two 16-bit formats apart; a palette format has no masks,
    // hence 0.
    DWORD redMask;
  } const cases[] = {{DisplayFormat::Rgb32, 32, 0xFF0000}, {DisplayFormat::Rgb24, 24, 0xFF0000},
                     {DisplayFormat::Rgb565, 16, 0xF800},  {DisplayFormat::Rgb555, 16, 0x7C00},
                     {DisplayFormat::Palette8, 8, 0}};
  MemoryWindow window(64, 64);
  for (const Case& c : cases) {
    DisplayMode mode;
    mode.format = DisplayPixelFormat(c.format);
    mode.pitchAlignment = 256;
    SetDisplayMode(mode);
    Open(&window);
    IDirectDrawSurface7* surface = Offscreen(100, 3);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(desc.dwWidth, 100u);
    const LONG rowBytes = static_cast<LONG>(100 * c.bits / 8);
    // For 100 pixels: 400 bytes give 655 / 256 = 2, so 512; 300 also give 512; 200 and 100 give
    // 256. No row is a multiple of 256 already, so padding shows in every format.
    EXPECT_EQ(desc.lPitch, (rowBytes + 255) / 256 * 256) << "rows padded to the alignment";
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, c.bits);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, c.redMask);
    EXPECT_NE(desc.lpSurface, nullptr);
    // DDLOCK_WAIT and DDBLT_WAIT do not wait here for the caller's own lock to end; both calls
    // fail at once.
    EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(surface->Blt(nullptr, surface, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
    EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED);
    // Ends this format's cycle so the next one opens a new object. It also puts the default mode
    // back, which is why the mode is set inside the loop.
    TearDown();
    // The framework runs TearDown again after the test body; without clearing these, it would
    // release the same objects twice.
    m_surfaces.clear();
    m_ddraw = nullptr;
  }
}

TEST_F(DisplayTest, PrimaryBlitLandsStretchedInTheClippedWindow) {
  MemoryWindow window(8, 6, 0x112233, 100, 50);
  Open(&window);
  IDirectDrawSurface7* primary = PrimaryOn(&window);
  const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  IDirectDrawSurface7* source = Filled(2, 2, [&](int x, int y) { return colours[y * 2 + x]; });

  // 4 x 4 on the screen at (102, 51): the window's client (2, 1) .. (5, 4).
  RECT dest{102, 51, 106, 55};
  ASSERT_EQ(primary->Blt(&dest, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Doubling 2 x 2 to 4 x 4 gives each source pixel a 2 x 2 block, so red covers client (2, 1) to
  // (3, 2).
  EXPECT_EQ(window.Pixel(2, 1), 0xFF0000u);
  EXPECT_EQ(window.Pixel(3, 2), 0xFF0000u);
  EXPECT_EQ(window.Pixel(4, 1), 0x00FF00u);
  EXPECT_EQ(window.Pixel(2, 4), 0x0000FFu);
  EXPECT_EQ(window.Pixel(5, 4), 0xFFFFFFu);
  EXPECT_EQ(window.Pixel(1, 1), 0x112233u);
  EXPECT_EQ(window.Pixel(6, 1), 0x112233u);
  EXPECT_EQ(window.Pixel(2, 5), 0x112233u);
  // 8 x 8 hanging over the window's top and right edges: only the visible part of
  // the bottom-left source pixel lands, at client (4, 0) .. (7, 3).
  RECT over{104, 46, 112, 54};
  // The rectangle starts at client (4, -4) and each source pixel covers 4 x 4, so the upper source
  // row falls above the window and the right column beyond its edge.
  ASSERT_EQ(primary->Blt(&over, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(window.Pixel(4, 0), 0x0000FFu);
  EXPECT_EQ(window.Pixel(7, 3), 0x0000FFu);
  EXPECT_EQ(window.Pixel(3, 0), 0x112233u);
  EXPECT_EQ(window.Pixel(7, 4), 0x112233u);
}

TEST_F(DisplayTest, UnstretchedBlitsLandPixelForPixelAndClipped) {
  MemoryWindow window(8, 6, 0x112233, 100, 50);
  Open(&window);
  IDirectDrawSurface7* primary = PrimaryOn(&window);
  // A 4 x 4 source whose pixel (x, y) is 0x0000yx.
  IDirectDrawSurface7* source = Filled(4, 4, [](int x, int y) { return static_cast<uint32_t>(y << 4 | x); });

  struct Case {
    const char* what;
    RECT from, dest;          // dest in screen coordinates
    int clientX, clientY;     // where the first visible pixel lands
    // With the destination at screen (99, 48) the client start is (-1, -2), so one column and two
    // rows are cut off and source pixel (1, 2), value 0x21, comes first.
    uint32_t first;           // and which source pixel it is
    int visibleWidth, visibleHeight;
  } const cases[] = {
      {"inside", {0, 0, 4, 4}, {101, 51, 105, 55}, 1, 1, 0x00, 4, 4},
      {"part of the source", {1, 2, 3, 4}, {104, 50, 106, 52}, 4, 0, 0x21, 2, 2},
      {"over the top-left edges", {0, 0, 4, 4}, {99, 48, 103, 52}, 0, 0, 0x21, 3, 2},
      {"over the bottom-right edges", {0, 0, 4, 4}, {106, 54, 110, 58}, 6, 4, 0x00, 2, 2},
  };
  for (const Case& c : cases) {
    // Puts the background back, so pixels from the previous case cannot be mistaken for this
    // one's.
    window.Resize(8, 6, 0x112233);
    RECT from = c.from, dest = c.dest;
    ASSERT_EQ(primary->Blt(&dest, source, &from, DDBLT_WAIT, nullptr), DD_OK) << c.what;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const int dx = x - c.clientX, dy = y - c.clientY;
        const bool landed = dx >= 0 && dy >= 0 && dx < c.visibleWidth && dy < c.visibleHeight;
        // Column and row sit in separate hex digits and stay below 4, so adding offsets never
        // carries: first 0x21 at dx 2, dy 1 gives 0x33, source pixel (3, 3).
        const uint32_t expected = landed ? c.first + static_cast<uint32_t>(dy << 4 | dx) : 0x112233u;
        ASSERT_EQ(window.Pixel(x, y), expected) << c.what << " at " << x << "," << y;
      }
  }
}

TEST_F(DisplayTest, SixteenBitPixelsAreShownWidened) {
  DisplayMode mode;
  mode.format = DisplayPixelFormat(DisplayFormat::Rgb565);
  SetDisplayMode(mode);
  MemoryWindow window(4, 4);
  Open(&window);
  IDirectDrawSurface7* primary = PrimaryOn(&window);
  IDirectDrawSurface7* source = Offscreen(4, 4);
  Paint(source, 0xF800 | (0x10 << 5) | 0x01);  // red 31, green 16, blue 1
  ASSERT_EQ(primary->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Each channel's bits are repeated to fill 8: red 31 becomes 0xFF, green 16 of 6 bits becomes 64
  // + 1 = 0x41, blue 1 of 5 bits becomes 0x08.
  EXPECT_EQ(window.Pixel(3, 3), 0xFF4108u);
  // A colour fill on the primary must reach the window just as a blit does.
  Paint(primary, 0);
  EXPECT_EQ(window.Pixel(3, 3), 0u);
}

TEST_F(DisplayTest, StretchBetweenSurfacesSamplesTheNearestPixel) {
  MemoryWindow window(4, 4);
  Open(&window);
  IDirectDrawSurface7* small = Offscreen(3, 1);
  IDirectDrawSurface7* wide = Offscreen(6, 2);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  ASSERT_EQ(small->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  const uint32_t values[3] = {1, 2, 3};
  // The surface has a single row, so the pitch plays no part in this copy.
  std::memcpy(desc.lpSurface, values, sizeof(values));
  small->Unlock(nullptr);
  ASSERT_EQ(wide->Blt(nullptr, small, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  ASSERT_EQ(wide->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  for (int row = 0; row < 2; ++row) {
    uint32_t got[6];
    std::memcpy(got, static_cast<uint8_t*>(desc.lpSurface) + row * desc.lPitch, sizeof(got));
    EXPECT_EQ(std::vector<uint32_t>(got, got + 6), (std::vector<uint32_t>{1, 1, 2, 2, 3, 3}));
  }
  wide->Unlock(nullptr);
  // One pixel wider than the 6 x 2 surface. An off-screen target without a clipper refuses the
  // blit instead of cutting it, unlike the clipped primary.
  RECT outside{0, 0, 7, 2};
  EXPECT_EQ(wide->Blt(&outside, small, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  // Left equals right, so the source has no width.
  RECT empty{2, 0, 2, 1};
  EXPECT_EQ(wide->Blt(nullptr, small, &empty, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
}

TEST_F(DisplayTest, LostSurfacesFailUntilRestored) {
  MemoryWindow window(4, 4);
  Open(&window);
  IDirectDrawSurface7* a = Offscreen(4, 4);
  IDirectDrawSurface7* b = Offscreen(4, 4);
  // A non-zero fill, so that reading 0 after the restore proves the contents were dropped.
  Paint(a, 0x123456);
  LoseAllSurfaces();
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  EXPECT_EQ(a->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(a->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
  // Loss strikes the surfaces that exist at that moment; the object can still create usable ones
  // before anything is restored.
  IDirectDrawSurface7* fresh = Offscreen(4, 4);
  EXPECT_EQ(fresh->IsLost(), DD_OK) << "made after the loss";
  EXPECT_EQ(m_ddraw->RestoreAllSurfaces(), DD_OK);
  EXPECT_EQ(a->IsLost(), DD_OK);
  ASSERT_EQ(a->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(*static_cast<uint32_t*>(desc.lpSurface), 0u) << "contents are not kept";
  a->Unlock(nullptr);
}

TEST_F(DisplayTest, CreationsFollowTheMemoryOnOfferAndProvokedFailures) {
  MemoryWindow window(4, 4);
  DisplayMode mode;
  mode.memoryCaps = DDSCAPS_LOCALVIDMEM;
  mode.failCaps = DDSCAPS_PRIMARYSURFACE;
  SetDisplayMode(mode);
  Open(&window);
  DDCAPS caps{};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(m_ddraw->GetCaps(&caps, nullptr), DD_OK);
  EXPECT_TRUE(caps.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM);
  EXPECT_FALSE(caps.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM);
  IDirectDrawSurface7* surface;
  EXPECT_EQ(Create(DDSCAPS_PRIMARYSURFACE, 0, 0, &surface), DDERR_OUTOFVIDEOMEMORY);
  // Video memory is on offer, but only the local kind, so asking for the non-local kind fails.
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM, 8, 8, &surface),
            DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, 8, 8, &surface), DD_OK);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN, 0, 8, &surface), DDERR_INVALIDPARAMS);
  // System and video memory exclude each other, so the combination itself is rejected.
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY, 8, 8, &surface),
            DDERR_INVALIDCAPS);
  const auto log = TakeSurfaceCreations();
  // Failed creations are logged too, in call order, so index 2 is the one that succeeded.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2].width, 8);
  EXPECT_EQ(log[2].result, DD_OK);
  EXPECT_TRUE(TakeSurfaceCreations().empty());

  mode.present = false;
  SetDisplayMode(mode);
  // Starts as a non-null pointer so the null check below shows that the failed call cleared it.
  void* object = &mode;
  EXPECT_EQ(DirectDrawCreateEx(nullptr, &object, IID_IDirectDraw7, nullptr), DDERR_NODIRECTDRAWHW);
  EXPECT_EQ(object, nullptr);
}

TEST_F(DisplayTest, PrimaryWithoutClipperOrWindowShowsNothing) {
  MemoryWindow window(4, 4, 0x777777);
  Open(&window);
  IDirectDrawSurface7* primary;
  ASSERT_EQ(Create(DDSCAPS_PRIMARYSURFACE, 0, 0, &primary), DD_OK);
  IDirectDrawSurface7* source = Offscreen(4, 4);
  EXPECT_EQ(primary->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // The blit reports success although there is no window to draw in, so the put count is the only
  // sign that nothing was shown.
  EXPECT_EQ(window.PutCount(), 0);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_UNSUPPORTED);
  ASSERT_EQ(m_ddraw->CreateClipper(0, &m_clipper, nullptr), DD_OK);
  m_clipper->SetHWnd(0, &window);
  primary->SetClipper(m_clipper);
  // The clipper still names this window, but a window that is no longer alive must receive
  // nothing, and the blit still succeeds.
  window.SetAlive(false);
  EXPECT_EQ(primary->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(window.PutCount(), 0);
}

}  // namespace
