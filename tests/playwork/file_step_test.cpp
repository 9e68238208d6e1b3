// Single steps of a paused recorded file through the whole engine: forward shows the
// next picture of each channel, back the one before (decoded from the key frame before
// it, also across a key frame), and a jump of a paused file shows where it landed.
// The pictures are a grey ramp, so a window tells which picture it shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avfile_fixtures.h"
#include "engine_harness.h"

namespace {

using playwork_test::AccessUnit;
using playwork_test::EngineHarness;
using playwork_test::FRAME_US;
using playwork_test::GreyAt;
using playwork_test::NearestRampPicture;
using playwork_test::WaitUntil;

constexpr uint64_t FIRST_PTS = 3000000;
constexpr int PICTURES = 25;
constexpr int KEY_INTERVAL = 5;  // key frames at pictures 0, 5, 10, 15, 20
constexpr int CHANNELS = 2;

// Two channels of the same ramp, in file order picture by picture, the ramp repeated
// `repeats` times (a second each).
std::string MakeRampRecording(int repeats) {
  const std::vector<AccessUnit> ramp =
      playwork_test::MakeStream({.source = "color=c=black:s=64x64:r=25:d=1",
                                 .filter = "format=yuv420p,geq=lum='20+8*N':cb=128:cr=128",
                                 .keyInterval = KEY_INTERVAL});
  EXPECT_EQ(ramp.size(), static_cast<size_t>(PICTURES));
  std::vector<avtest::Frame> frames;
  for (size_t picture = 0; picture < ramp.size() * repeats; ++picture)
    for (int channel = 0; channel < CHANNELS; ++channel) {
      const AccessUnit& unit = ramp[picture % ramp.size()];
      frames.push_back({FIRST_PTS + picture * FRAME_US, unit.key ? 0 : 1, channel, unit.bytes});
    }
  const std::string file = playwork_test::TempPath("ramp_steps_" + std::to_string(repeats) + ".264");
  EXPECT_EQ(avtest::WriteFrames(file, frames, 0x03, 0), 0);
  return file;
}

const std::string& RampRecording() {
  static const std::string path = MakeRampRecording(1);
  return path;
}

const std::string& LongRampRecording() {
  static const std::string path = MakeRampRecording(3);
  return path;
}

class FileStep : public EngineHarness {
 protected:
  // The file's channels opened as the player opens them, paused before the reader starts.
  void OpenPaused(const std::string& path = RampRecording()) {
    for (int channel = 0; channel < CHANNELS; ++channel) {
      windows[channel] = &NewWindow();
      ASSERT_EQ(engine->OpenFileChannel(windows[channel], path.c_str(), channel, 0, 0), channel);
      engine->Control(channel, CONTROL_PAUSE, 1);
    }
    engine->Control(0, CONTROL_READ, 0);
  }
  int Shown(int channel) const { return NearestRampPicture(GreyAt(*windows[channel], 34, 34)); }
  // Every window shows picture, and the engine knows it as the current one.
  bool AllShow(int picture) const {
    for (int channel = 0; channel < CHANNELS; ++channel)
      if (Shown(channel) != picture ||
          engine->ChannelAt(channel)->work.CurrentPts() != FIRST_PTS + static_cast<uint64_t>(picture) * FRAME_US)
        return false;
    return true;
  }
  // No channel has a step or step back under way, nor its file's reader.
  bool AllSettled() const {
    for (int channel = 0; channel < CHANNELS; ++channel)
      if (!engine->ChannelSettled(channel)) return false;
    return true;
  }
  void StepForward() {
    for (int channel = 0; channel < CHANNELS; ++channel) engine->Control(channel, CONTROL_STEP, 0);
  }
  void StepBack() { engine->Control(0, CONTROL_STEP, -1); }  // once for the file

  MemoryWindow* windows[CHANNELS] = {};
};

}  // namespace

TEST_F(FileStep, StepsForwardAndBackShowTheNeighbouringPictures) {
  OpenPaused();
  // Forward over the key frame at 5, back over it again, back at the first picture
  // (which stays), then forward from where the steps back left off.
  const struct {
    int direction;
    int picture;  // shown afterwards
  } steps[] = {
      {+1, 0}, {+1, 1}, {+1, 2}, {+1, 3}, {+1, 4}, {+1, 5}, {+1, 6}, {+1, 7}, {-1, 6}, {-1, 5}, {-1, 4},
      {-1, 3}, {+1, 4}, {+1, 5}, {-1, 4}, {-1, 3}, {-1, 2}, {-1, 1}, {-1, 0}, {-1, 0}, {+1, 1}, {+1, 2},
  };
  int number = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(number++) + " to picture " + std::to_string(step.picture));
    step.direction > 0 ? StepForward() : StepBack();
    ASSERT_TRUE(WaitUntil([&] { return AllShow(step.picture); }))
        << "window 0 shows " << Shown(0) << ", window 1 " << Shown(1);
    // The step is one picture: nothing else follows while paused.
    ASSERT_TRUE(WaitUntil([&] { return AllSettled(); }));
    ASSERT_TRUE(AllShow(step.picture));
  }
  // Resumed, the file plays on to its end from there.
  for (int channel = 0; channel < CHANNELS; ++channel) engine->Control(channel, CONTROL_PAUSE, 0);
  EXPECT_TRUE(WaitUntil([&] { return AllShow(PICTURES - 1); }));
}

TEST_F(FileStep, StepsBackInARowEachGoOnePicture) {
  OpenPaused();
  for (int i = 0; i < 13; ++i) StepForward();
  ASSERT_TRUE(WaitUntil([&] { return AllShow(12); }));
  // Three asked at once: each waits for the one before.
  for (int i = 0; i < 3; ++i) StepBack();
  EXPECT_TRUE(WaitUntil([&] { return AllShow(9); })) << "shows " << Shown(0);
}

TEST_F(FileStep, AJumpOfAPausedFileShowsWhereItLanded) {
  OpenPaused();
  for (int i = 0; i < 18; ++i) StepForward();
  ASSERT_TRUE(WaitUntil([&] { return AllShow(17); }));
  engine->Control(0, CONTROL_SEEK, 0);
  for (int channel = 0; channel < CHANNELS; ++channel) engine->Control(channel, CONTROL_POSITION, 0);
  EXPECT_TRUE(WaitUntil([&] { return AllShow(0); })) << "shows " << Shown(0);
  // Still paused: the next step shows the picture after it.
  StepForward();
  EXPECT_TRUE(WaitUntil([&] { return AllShow(1); }));
}

TEST_F(FileStep, StepsOfAPlayingOrEmptyChannelChangeNothing) {
  // A paused file that has shown nothing yet has nothing to go back from.
  OpenPaused();
  StepBack();
  const int live = OpenLive(NewWindow(), false);
  EXPECT_EQ(engine->Control(live, CONTROL_STEP, 0), 0);
  EXPECT_EQ(engine->Control(live, CONTROL_STEP, -1), 0);
  EXPECT_EQ(engine->Control(77, CONTROL_STEP, -1), 0);
  StepForward();
  EXPECT_TRUE(WaitUntil([&] { return AllShow(0); }))
      << "shows " << Shown(0) << " at " << engine->ChannelAt(0)->work.CurrentPts();
}

TEST_F(FileStep, AJumpBeforeTheFirstPictureCountsFromTheFilesStart) {
  OpenPaused(LongRampRecording());
  engine->Control(0, CONTROL_SEEK, 2);
  for (int channel = 0; channel < CHANNELS; ++channel) engine->Control(channel, CONTROL_POSITION, 2);
  // Picture 50 (the ramp's first again) at two seconds, shown though paused.
  ASSERT_TRUE(WaitUntil([&] {
    return engine->ChannelAt(0)->work.CurrentPts() == FIRST_PTS + 50 * FRAME_US && Shown(0) == 0;
  }));
  EXPECT_EQ(engine->GetPlayTime(0), 2);
}
