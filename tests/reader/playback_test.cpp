// Recorded files played through the whole engine, as the player plays them: the file's
// channels opened into consecutive windows, the reader started, every picture decoded,
// paced by its time stamp and drawn into its channel's own window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avfile_fixtures.h"
#include "engine/file_reader.h"
#include "engine_harness.h"

namespace {

using playwork_test::AccessUnit;
using playwork_test::EngineHarness;
using playwork_test::FRAME_US;
using playwork_test::GreyAt;
using playwork_test::WaitUntil;

constexpr uint64_t FIRST_PTS = 7000000;
constexpr int PICTURES = 25;
constexpr uint32_t FLAT_COLOURS[] = {0xFF0000, 0x00FF00, 0x0000FF};  // channels 1, 2, 3

// Channel 0 is a grey ramp (picture n has its own level, so the window tells which
// picture it shows); channels 1 to 3 are flat red, green and blue.
const std::string& FourChannelRecording() {
  static const std::string path = [] {
    std::vector<std::vector<AccessUnit>> channels{playwork_test::RampStream(false)};
    for (const char* colour : {"red", "lime", "blue"})
      channels.push_back(
          playwork_test::MakeStream({.source = std::string("color=c=") + colour + ":size=64x64:rate=25:duration=1"}));
    std::vector<avtest::Frame> frames;
    for (int picture = 0; picture < PICTURES; ++picture)
      for (int channel = 0; channel < 4; ++channel) {
        const AccessUnit& unit = channels[channel].at(picture);
        frames.push_back({FIRST_PTS + picture * FRAME_US, unit.key ? 0 : 1, channel, unit.bytes});
      }
    const std::string file = playwork_test::TempPath("four_channels.264");
    EXPECT_EQ(avtest::WriteFrames(file, frames, 0x0F, 0), 0);
    return file;
  }();
  return path;
}

// The colour a window shows at its centre, reduced to which of red, green, blue dominates.
uint32_t DominantColour(const MemoryWindow& window) {
  const uint32_t pixel = window.Pixel(34, 34);
  const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
  if (r > 150 && g < 90 && b < 90) return 0xFF0000;
  if (g > 150 && r < 90 && b < 90) return 0x00FF00;
  if (b > 150 && r < 90 && g < 90) return 0x0000FF;
  return pixel;
}

class PlaybackTest : public EngineHarness {
 protected:
  // Opens the file's four channels into four windows as the player does; the reader
  // starts with Control 4 once every channel has its speed.
  // The simulated clock makes the waits exact and the test fast; the real one lets a
  // poll see the pictures go by.
  void Play(int speed, bool simulatedClock = true) {
    if (simulatedClock) clock = &UseClock<lumo::SimulatedClock>();
    for (int channel = 0; channel < 4; ++channel) {
      windows[channel] = &NewWindow();
      ASSERT_EQ(engine->OpenFileChannel(windows[channel], FourChannelRecording().c_str(), channel, 0, 0), channel);
      engine->Control(channel, CONTROL_SPEED, speed);
    }
    if (clock) startMs = clock->NowMs();
    engine->Control(0, CONTROL_READ, 0);
    engine->Control(0, CONTROL_READ_SPEED, speed);
  }
  bool ShowsLastPicture() const {
    return playwork_test::NearestRampPicture(GreyAt(*windows[0], 34, 34)) == PICTURES - 1;
  }
  // Simulated milliseconds the reader's hand-overs waited to reach the last picture.
  uint64_t PacedMs() const { return clock->NowMs() - startMs; }

  MemoryWindow* windows[4] = {};
  lumo::SimulatedClock* clock = nullptr;
  uint64_t startMs = 0;
};

}  // namespace

TEST_F(PlaybackTest, EachChannelShowsItsOwnPicturesPacedByTheirTimeStamps) {
  struct Case {
    int speed;
    uint64_t expectedMs;  // the span of the time stamps at that speed
  } cases[] = {
      {0, 960},
      {2, 240},
      {-1, 1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("speed code " + std::to_string(c.speed));
    Play(c.speed);
    ASSERT_TRUE(WaitUntil([&] { return ShowsLastPicture(); }));
    for (int channel = 1; channel < 4; ++channel)
      EXPECT_TRUE(WaitUntil([&] { return DominantColour(*windows[channel]) == FLAT_COLOURS[channel - 1]; }))
          << "window " << channel << " shows " << std::hex << windows[channel]->Pixel(34, 34);
    // Four channels share one clock: the waits add up to the time stamps' span at that speed.
    EXPECT_NEAR(static_cast<double>(PacedMs()), static_cast<double>(c.expectedMs), 0.1 * c.expectedMs + 50);
    EXPECT_EQ(engine->GetPlayTime(0), 0) << "less than one second played";
    engine->CloseAll();
  }
}

TEST_F(PlaybackTest, TheEndOfTheFileLeavesTheLastPictureAndTheReaderIdling) {
  Play(0);
  ASSERT_TRUE(WaitUntil([&] { return ShowsLastPicture(); }));
  const uint64_t pacedAtEnd = PacedMs();
  // The reader goes on passing over the file's end, handing nothing over.
  ASSERT_TRUE(engine->ChannelAt(0)->reader->WaitUntilIdle(std::chrono::seconds(60)));
  EXPECT_EQ(PacedMs(), pacedAtEnd) << "nothing more is paced: the reader only polls for frames";
  EXPECT_TRUE(ShowsLastPicture()) << "the last picture stays";
  EXPECT_TRUE(engine->ChannelAt(0)->reader->IsRunning()) << "the reader idles at the end, polling";
  EXPECT_TRUE(engine->ChannelAt(0)->reader->IsFileOpen());
}

TEST_F(PlaybackTest, AJumpBackToTheStartPlaysTheFileAgain) {
  Play(0, false);
  ASSERT_TRUE(WaitUntil([&] { return ShowsLastPicture(); }));
  engine->Control(0, CONTROL_SEEK, 0);
  for (int channel = 0; channel < 4; ++channel) engine->Control(channel, CONTROL_POSITION, 0);
  EXPECT_TRUE(WaitUntil([&] { return playwork_test::NearestRampPicture(GreyAt(*windows[0], 34, 34)) < 5; }))
      << "the first pictures are shown again";
  EXPECT_TRUE(WaitUntil([&] { return ShowsLastPicture(); }));
}
