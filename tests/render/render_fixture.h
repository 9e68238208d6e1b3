#pragma once

// Helpers of the renderer tests: a display mode reset around every test, and pictures
// converted and drawn the way the play worker does.

#include <gtest/gtest.h>


#include "platform/display.h"
#include "reference.h"
#include "render/ddraw_render.h"

// The planes as the renderer takes them.
inline YuvPicture View(const reference::Planes& p) {
  return YuvPicture{p.y.data(), p.u.data(), p.v.data(), p.width, p.width / 2, p.width, p.height};
}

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

  // Draws the picture as the worker does; Draw's result.
  static int Show(CDDrawRender& renderer, const reference::Planes& picture) { return renderer.Draw(View(picture)); }
};
