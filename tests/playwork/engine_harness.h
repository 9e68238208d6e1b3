#pragma once

// An engine on memory windows for the play worker's tests, and the small helpers they share.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/decode.h"
#include "lumo/frame_formats.h"
#include "platform/clock.h"
#include "platform/memory_window.h"
#include "stream_fixture.h"

namespace playwork_test {

constexpr uint64_t FRAME_US = 40000;  // 25 pictures per second

// Polls until condition holds; false when it has not after seconds of real time.
inline bool WaitUntil(const std::function<bool()>& condition, double seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Hands one access unit to a channel as InputData does.
inline int Feed(CLumo_Decode* engine, int index, const AccessUnit& unit, uint64_t pts) {
  return engine->InputData(index, static_cast<int>(unit.key ? FRAME_CODE_VIDEO_KEY : FRAME_CODE_VIDEO),
                           unit.bytes.data(), static_cast<int>(unit.bytes.size()), static_cast<uint32_t>(pts),
                           static_cast<uint32_t>(pts >> 32));
}

// Hands one access unit over as the reader and the network threads do: again while the
// channel answers busy (99). The result of the last hand-over.
inline int FeedWhenRoom(CLumo_Decode* engine, int index, const AccessUnit& unit, uint64_t pts) {
  for (;;) {
    const int result = Feed(engine, index, unit, pts);
    if (result != 99) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The grey level of a window's pixel (the mean of its three channels).
inline int GreyAt(const MemoryWindow& window, int x, int y) {
  const uint32_t pixel = window.Pixel(x, y);
  return static_cast<int>(((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) / 3);
}

class EngineHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = static_cast<CDecode*>(CreateDecode());
    ASSERT_NE(engine, nullptr);
    engine->Init(0);
  }
  // The engine goes first: its workers draw into the windows and sleep on the clocks.
  void TearDown() override {
    engine->CloseAll();
    engine->SetHold(0);
    engine->Release();
  }

  // A window that lives until the engine is gone.
  MemoryWindow& NewWindow(int width = 68, int height = 68, uint32_t fill = 0) {
    m_windows.push_back(std::make_unique<MemoryWindow>(width, height, fill));
    return *m_windows.back();
  }
  // Gives the engine a new clock to pace by, which lives until the engine is gone.
  template <class ClockType>
  ClockType& UseClock() {
    auto clock = std::make_unique<ClockType>();
    ClockType& used = *clock;
    m_clocks.push_back(std::move(clock));
    engine->UseClock(used);
    return used;
  }

  // A channel on window, restarted by a stream header of the given type (1 live,
  // 2 and 3 remote playback).
  int OpenStream(MemoryWindow& window, int headerType, bool h265) {
    const int index = engine->OpenChannel(&window, 0);
    EXPECT_GE(index, 0);
    uint8_t header[40] = {};
    header[4] = h265 ? 4 : 0;
    EXPECT_EQ(engine->InputData(index, headerType, header, sizeof header, 0, 0), 0);
    return index;
  }
  int OpenLive(MemoryWindow& window, bool h265) { return OpenStream(window, STREAM_HEADER_LIVE, h265); }
  int OpenRemote(MemoryWindow& window, bool h265) {
    return OpenStream(window, h265 ? STREAM_HEADER_PLAYBACK_H265 : STREAM_HEADER_PLAYBACK_H264, h265);
  }
  PlayWorker& Work(int index) { return engine->ChannelAt(index)->work; }

  CDecode* engine = nullptr;

 private:
  std::vector<std::unique_ptr<MemoryWindow>> m_windows;
  std::vector<std::unique_ptr<lumo::Clock>> m_clocks;
};

}  // namespace playwork_test
