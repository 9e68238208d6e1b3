// A simulated unit that stalls for a while and then sends again (--stall-after with
// --stall-for), shorter than the library's loss time: the live connection survives,
// the frames sent meanwhile are lost (their time stamps jump over the stall) and the
// frames that follow arrive on the same handle.

#include <gtest/gtest.h>

#include <vector>

#include "unit_sim_fixture.h"
#include "vanlink/vanlink.h"

using vltest::Collector;
using vltest::Delivered;
using vltest::LibraryScope;
using vltest::SimulatedUnit;
using vltest::UniqueLoopback;

namespace {

// The frames after the first gap of at least gapUs between video time stamps; 0 when
// there is no such gap.
size_t FramesAfterGap(const std::vector<Delivered>& frames, uint64_t gapUs) {
  uint64_t last = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].type != VANLINK_FRAME_VIDEO_KEY && frames[i].type != VANLINK_FRAME_VIDEO) continue;
    if (last && frames[i].pts >= last + gapUs) return frames.size() - i;
    last = frames[i].pts;
  }
  return 0;
}

}  // namespace

TEST(UnitStall, AShortStallEndsAndTheSameConnectionSendsAgain) {
  LibraryScope library;
  const std::string address = UniqueLoopback(40);
  SimulatedUnit unit({"--listen", address, "--stall-after", "1", "--stall-for", "2"});
  ASSERT_TRUE(unit.Ready());
  Collector collector;
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode(address.c_str(), 6688, 0, 0, 1, 0, "", "", &handle), VANLINK_OK);
  VANLINK_SetRealDataCallBack(handle, Collector::Live, &collector);
  ASSERT_EQ(VANLINK_StartRealPlay(handle, 0), VANLINK_OK);
  EXPECT_TRUE(collector.WaitFor([](auto& frames, auto&) { return FramesAfterGap(frames, 1500000) >= 10; }, 20000))
      << collector.FrameCount() << " frames, none after a stall";
  VANLINK_SetRealDataCallBack(handle, nullptr, nullptr);
  VANLINK_StopRealPlay(handle);
  VANLINK_CloseRealPlay(handle);
}
