#pragma once

// Helpers of the renderer tests: a display mode reset around every test, and pictures
// converted and drawn the way the play worker does.

#include <gtest/gtest.h>

#include <vector>

#include "platform/display.h"
#include "reference.h"
#include "render/ddraw_render.h"

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDisplayMode(DisplayMode{});
    TakeSurfaceCreations();
  }
  void TearDown() override { SetDisplayMode(DisplayMode{}); }

  static void SetFormat(const DDPIXELFORMAT& format) {
    DisplayMode mode = GetDisplayMode();
    mode.format = format;
    SetDisplayMode(mode);
  }

  // Converts the picture as the worker does and draws it; Draw's result.
  static int Show(CDDrawRender& renderer, const reference::Planes& picture) {
    std::vector<uint8_t> pixels(static_cast<size_t>(picture.width) * picture.height * 4);
    EXPECT_EQ(renderer.Convert(picture.y.data(), picture.u.data(), picture.v.data(), pixels.data(), picture.width,
                               picture.height),
              1);
    return renderer.Draw(pixels.data(), 0, 0, 1);
  }
};
