#pragma once

// The process-wide state of the display layer, for its own objects: the mode, the
// count of display-wide surface losses and the creation log. Any thread.

#include <cstdint>

#include "platform/display.h"

namespace display {

DisplayMode CurrentMode();
// Grows by one at each LoseAllSurfaces; a surface made or restored at another count is lost.
uint64_t LossCount();
void LogCreation(const SurfaceCreation& creation);

}  // namespace display
