/*
 * Holds the process-wide simulated display: the current mode, a count of surface losses and a log
 * of surface creations. Devices copy the mode when they create surfaces and log the outcome here,
 * while the public functions set the mode, raise the loss count and collect the log.
 * DirectDrawCreateEx is the way in and makes a device only while the mode says a display is
 * present.
 */
#include "platform/display.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "display_device.h"
#include "display_state.h"

// Our own value: only this layer compares it.
const IID IID_IDirectDraw7 = {0x4C554D4F, 0x0007, 0x4444, {0x44, 0x52, 0x41, 0x57, 0x00, 0x00, 0x00, 0x07}};

namespace {

constexpr size_t kCreationLogLength = 256;

struct DisplayState {
  std::mutex lock;  // guards mode and creations
  DisplayMode mode;
  std::deque<SurfaceCreation> creations;
  // Atomic, so it is read and raised without taking lock.
  std::atomic<uint64_t> losses{0};
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

bool SameIid(const IID& a, const IID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

}  // namespace

namespace display {

DisplayMode CurrentMode() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().mode;
}

uint64_t LossCount() { return State().losses.load(); }

void LogCreation(const SurfaceCreation& creation) {
  DisplayState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.creations.push_back(creation);
  // Drops the oldest entry beyond 256, so the log stays bounded when nobody takes it.
  if (state.creations.size() > kCreationLogLength) state.creations.pop_front();
}

}  // namespace display

// Starts from the 32-bit layout and changes only what differs, so Rgb24 keeps the same masks.
// Rgb555 reports 16 bits although its masks cover 15 (0x7FFF together).
DDPIXELFORMAT DisplayPixelFormat(DisplayFormat format) {
  DDPIXELFORMAT pixel{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF};
  switch (format) {
    case DisplayFormat::Rgb32: break;
    case DisplayFormat::Rgb24: pixel.dwRGBBitCount = 24; break;
    case DisplayFormat::Rgb565:
      pixel.dwRGBBitCount = 16;
      pixel.dwRBitMask = 0xF800;
      pixel.dwGBitMask = 0x07E0;
      pixel.dwBBitMask = 0x001F;
      break;
    case DisplayFormat::Rgb555:
      pixel.dwRGBBitCount = 16;
      pixel.dwRBitMask = 0x7C00;
      pixel.dwGBitMask = 0x03E0;
      pixel.dwBBitMask = 0x001F;
      break;
    case DisplayFormat::Palette8:
      pixel.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
      pixel.dwRGBBitCount = 8;
      pixel.dwRBitMask = pixel.dwGBitMask = pixel.dwBBitMask = 0;
      break;
  }
  return pixel;
}

void SetDisplayMode(const DisplayMode& mode) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().mode = mode;
}

DisplayMode GetDisplayMode() { return display::CurrentMode(); }

void LoseAllSurfaces() { ++State().losses; }

// Copies and clears under one lock, so a creation logged by another thread is either in this
// result or left for the next call.
std::vector<SurfaceCreation> TakeSurfaceCreations() {
  DisplayState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::vector<SurfaceCreation> taken(state.creations.begin(), state.creations.end());
  state.creations.clear();
  return taken;
}

// The result is nulled before the other checks, so a failed call leaves no stale pointer. The
// device is converted to IDirectDraw7 before it becomes a void pointer, because the caller reads
// it back as that type.
HRESULT DirectDrawCreateEx(const GUID* device, void** object, const IID& iid, void* outer) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (device || outer || !SameIid(iid, IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
  if (!display::CurrentMode().present) return DDERR_NODIRECTDRAWHW;
  *object = static_cast<IDirectDraw7*>(new DisplayDevice());
  return DD_OK;
}
