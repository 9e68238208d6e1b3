// Frame-exact playback through the engine's interface, on recordings whose pictures
// show their own number: a jump shows the last picture at or before its target, steps
// go one picture either way at every speed, reordered streams show their pictures in
// presentation order and to the last one, and a change of speed goes on from the
// picture shown. The picture time and snapshots follow the picture on screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "numbered_stream.h"

namespace {

using namespace playwork_test;

constexpr uint64_t FIRST_PTS = 9'000'000;
constexpr int PICTURES = 150;  // 6 s
constexpr int KEY_INTERVAL = 50;  // key frames at 0, 2 and 4 s

// A clock that stands still until the test moves it; the worker's waits look again
// every few real milliseconds, so that nothing is shown before its time comes.
class ManualClock : public lumo::Clock {
 public:
  uint64_t NowMs() override { return m_nowMs; }
  void SleepMs(uint32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs) override {
    if (deadlineMs <= m_nowMs) return;
    ++m_waits;
    changed.wait_for(lock, std::chrono::milliseconds(2));
  }
  void Advance(uint64_t ms) { m_nowMs += ms; }
  // Waits for a time the clock has not reached so far.
  int Waits() const { return m_waits; }

 private:
  std::atomic<uint64_t> m_nowMs{100000};
  std::atomic<int> m_waits{0};
};

struct Stream {
  const char* name;
  Codec codec;
  int bFrames;
};
const Stream STREAMS[] = {
    {"H.264", Codec::H264, 0},
    {"H.264 with 2 B-frames", Codec::H264, 2},
    {"H.265", Codec::H265, 0},
    {"H.265 with 2 B-frames", Codec::H265, 2},
};

class ExactFrame : public EngineHarness {
 protected:
  std::string Recording(const Stream& stream, bool sound = false) {
    return NumberedRecording({.codec = stream.codec, .bFrames = stream.bFrames, .keyInterval = KEY_INTERVAL,
                              .pictures = PICTURES},
                             FIRST_PTS, sound);
  }
  // The file's channel, paused before its reader starts (as the player opens a file).
  void OpenPaused(const std::string& path) {
    window = &NewWindow(64, 64);
    ASSERT_EQ(engine->OpenFileChannel(window, path.c_str(), 0, 0, 0), 0);
    engine->Control(0, CONTROL_PAUSE, 1);
    engine->Control(0, CONTROL_READ, 0);
  }
  void OpenPlaying(const std::string& path) {
    window = &NewWindow(64, 64);
    ASSERT_EQ(engine->OpenFile(window, path.c_str()), 0);
  }
  void Seek(int seconds) {
    engine->Control(0, CONTROL_SEEK, seconds);
    engine->Control(0, CONTROL_POSITION, seconds);
  }
  // The window shows picture, and the engine's picture time, current time stamp and
  // snapshot all say it is that one.
  bool Shows(int picture) {
    if (ShownNumber(*window) != picture) return false;
    if (Work(0).CurrentPts() != FIRST_PTS + static_cast<uint64_t>(picture) * FRAME_US) return false;
    return engine->Control(0, CONTROL_PICTURE_TIME, 0) == picture * static_cast<int>(FRAME_US / 1000);
  }
  int SnapshotShows() {
    const std::string path = TempPath("exact.jpg");
    return engine->Snapshot(0, path.c_str()) == 0 ? SnapshotNumber(path) : -1;
  }
  std::string Describe() {
    return "window shows " + std::to_string(ShownNumber(*window)) + ", time stamp picture " +
           std::to_string((static_cast<int64_t>(Work(0).CurrentPts()) - static_cast<int64_t>(FIRST_PTS)) /
                          static_cast<int64_t>(FRAME_US)) +
           ", picture time " + std::to_string(engine->Control(0, CONTROL_PICTURE_TIME, 0)) + " ms";
  }
  // Asserts that picture is shown, and stays once nothing asked is under way any more.
  void ExpectShown(int picture) {
    ASSERT_TRUE(WaitUntil([&] { return Shows(picture); })) << Describe() << ", wanted " << picture;
    ASSERT_TRUE(WaitUntil([&] { return engine->ChannelSettled(0); })) << Describe();
    ASSERT_TRUE(Shows(picture)) << Describe() << ", wanted " << picture << " to stay";
    EXPECT_EQ(SnapshotShows(), picture);
  }

  MemoryWindow* window = nullptr;
};

TEST_F(ExactFrame, APausedJumpShowsThePictureAtItsTargetAndStepsGoOnFromIt) {
  // Jumps on and between key frames, to the first and to the last second, each followed
  // by a step forward and two back (across the key frame where the jump landed on one).
  const struct {
    int seconds;
    int picture;
  } jumps[] = {{3, 75}, {2, 50}, {1, 25}, {4, 100}, {0, 0}, {5, 125}};
  for (const Stream& stream : STREAMS) {
    SCOPED_TRACE(stream.name);
    OpenPaused(Recording(stream));
    for (const auto& jump : jumps) {
      SCOPED_TRACE("jump to " + std::to_string(jump.seconds) + " s");
      Seek(jump.seconds);
      ExpectShown(jump.picture);
      engine->Control(0, CONTROL_STEP, 0);
      ExpectShown(jump.picture + 1);
      engine->Control(0, CONTROL_STEP, -1);
      ExpectShown(jump.picture);
      engine->Control(0, CONTROL_STEP, -1);
      // The first picture of the file stays, with no error.
      ExpectShown(jump.picture > 0 ? jump.picture - 1 : 0);
    }
    engine->CloseAll();
  }
}

TEST_F(ExactFrame, StepsGoOnePictureEitherWayAtEverySpeed) {
  // From a picture before the key frame at 50: forward across it, back across it.
  const int speeds[] = {0, -3, 1, 2, 5, 6};
  for (const Stream& stream : STREAMS) {
    SCOPED_TRACE(stream.name);
    OpenPaused(Recording(stream));
    Seek(2);
    ExpectShown(50);
    int picture = 50;
    for (const int speed : speeds) {
      SCOPED_TRACE("speed code " + std::to_string(speed));
      engine->Control(0, CONTROL_SPEED, speed);
      engine->Control(0, CONTROL_READ_SPEED, speed);
      for (const int direction : {-1, -1, +1, +1, +1}) {
        engine->Control(0, CONTROL_STEP, direction < 0 ? -1 : 0);
        picture += direction;
        ExpectShown(picture);
      }
    }
    engine->CloseAll();
  }
}

TEST_F(ExactFrame, APlayingJumpShowsThePictureAtItsTargetFirst) {
  ManualClock& clock = UseClock<ManualClock>();
  for (const Stream& stream : STREAMS) {
    SCOPED_TRACE(stream.name);
    OpenPlaying(Recording(stream));
    // The clock stands still: each picture stays until the clock reaches the next one's time.
    ExpectShown(0);
    for (const auto& [seconds, picture] : {std::pair{3, 75}, std::pair{4, 100}, std::pair{1, 25}}) {
      SCOPED_TRACE("jump to " + std::to_string(seconds) + " s");
      Seek(seconds);
      ExpectShown(picture);
      clock.Advance(FRAME_US / 1000);
      ExpectShown(picture + 1);
    }
    engine->CloseAll();
  }
}

TEST_F(ExactFrame, PlayShowsEveryPictureToTheLastInOrder) {
  ManualClock& clock = UseClock<ManualClock>();
  for (const Stream& stream : STREAMS) {
    SCOPED_TRACE(stream.name);
    OpenPlaying(Recording(stream));
    Seek(5);
    ExpectShown(125);
    // One frame interval at a time: each picture in turn, the reordered ones too, up to
    // the last, which the decoder gives only at the end of the file.
    for (int picture = 126; picture < PICTURES; ++picture) {
      clock.Advance(FRAME_US / 1000);
      ASSERT_TRUE(WaitUntil([&] { return Shows(picture); })) << Describe() << ", wanted " << picture;
    }
    clock.Advance(1000);
    ExpectShown(PICTURES - 1);
    engine->CloseAll();
  }
}

TEST_F(ExactFrame, BackAtNormalSpeedTheNextPictureFollowsThePictureShown) {
  ManualClock& clock = UseClock<ManualClock>();
  for (const Stream& stream : STREAMS) {
    SCOPED_TRACE(stream.name);
    OpenPlaying(Recording(stream));
    ExpectShown(0);
    // x32 shows key frames only; queued ones are not shown once the speed is back at normal.
    engine->Control(0, CONTROL_SPEED, 5);
    ASSERT_TRUE(WaitUntil([&] {
      clock.Advance(10);
      return Shows(50);
    })) << Describe();
    engine->Control(0, CONTROL_SPEED, 0);
    ExpectShown(51);
    clock.Advance(FRAME_US / 1000);
    ExpectShown(52);
    engine->CloseAll();
  }
}

}  // namespace

namespace {

TEST_F(ExactFrame, ATurnToBackwardPlayStartsFromThePictureShown) {
  ManualClock& clock = UseClock<ManualClock>();
  for (const Stream& stream : STREAMS) {
    SCOPED_TRACE(stream.name);
    OpenPlaying(Recording(stream));
    Seek(3);
    ExpectShown(75);
    // Backward at x1: the pictures before the one shown, one a frame interval, across
    // the key frame at 50 and not from what was read ahead.
    engine->Control(0, CONTROL_BACKWARD, 1);
    ExpectShown(74);
    // x265 writes open groups: the two pictures before its key frame at 50 are decoded
    // from it and the group before, which backward play does not read together.
    const int lowest = stream.codec == Codec::H265 && stream.bFrames > 0 ? 50 : 45;
    for (int picture = 73; picture >= lowest; --picture) {
      clock.Advance(FRAME_US / 1000);
      ASSERT_TRUE(WaitUntil([&] { return Shows(picture); })) << Describe() << ", wanted " << picture;
    }
    engine->CloseAll();
  }
}

}  // namespace

namespace {

// The unit's stream information for a playback of the recording from beginMs on.
std::vector<uint8_t> PlaybackInfo(uint64_t startPts, uint32_t beginMs) {
  std::vector<uint8_t> info(120, 0);
  const uint32_t words[][2] = {{24, static_cast<uint32_t>(startPts)},
                               {28, static_cast<uint32_t>(startPts >> 32)},
                               {32, 1},
                               {40, beginMs}};
  for (const auto& [offset, value] : words) std::memcpy(info.data() + offset, &value, sizeof value);
  return info;
}

TEST_F(ExactFrame, ARemoteJumpShowsThePictureAtItsTarget) {
  ManualClock& clock = UseClock<ManualClock>();
  // Targets on and between key frames (at 0, 50 and 100); the unit sends from the key
  // frame at or before each, in decoding order.
  const struct {
    uint32_t beginMs;
    int picture;
  } jumps[] = {{3000, 75}, {3030, 75}, {2000, 50}, {4960, 124}, {1000, 25}};
  // The target comes with the position command (as the player jumps: the stream goes on
  // and its time counts from its first frame), or with the unit's stream information of
  // a new stream (whose time counts from its first frame, the key frame).
  for (const bool byHeader : {false, true}) {
    for (const Stream& stream : STREAMS) {
      const std::vector<NumberedUnit> units =
          NumberedStream({.codec = stream.codec, .bFrames = stream.bFrames, .keyInterval = KEY_INTERVAL,
                          .pictures = PICTURES});
      ASSERT_EQ(units.size(), static_cast<size_t>(PICTURES)) << stream.name;
      for (const bool paused : {true, false}) {
        SCOPED_TRACE(std::string(stream.name) + (paused ? ", paused" : ", playing") +
                     (byHeader ? ", by stream information" : ", by position command"));
        window = &NewWindow(64, 64);
        ASSERT_EQ(OpenRemote(*window, stream.codec == Codec::H265), 0);
        const auto feed = [&](size_t from, size_t count) {
          for (size_t n = from; n < std::min(units.size(), from + count); ++n)
            ASSERT_EQ(Feed(engine, 0, units[n].unit, FIRST_PTS + static_cast<uint64_t>(units[n].number) * FRAME_US),
                      0);
        };
        feed(0, 10);
        ASSERT_TRUE(WaitUntil([&] { return ShownNumber(*window) == 0; })) << ShownNumber(*window);
        if (paused) engine->Control(0, CONTROL_PAUSE, 1);
        for (const auto& jump : jumps) {
          SCOPED_TRACE("jump to " + std::to_string(jump.beginMs) + " ms");
          const int key = jump.picture / KEY_INTERVAL * KEY_INTERVAL;
          size_t keyUnit = 0;
          while (units[keyUnit].number != key) ++keyUnit;
          engine->Control(0, CONTROL_POSITION, byHeader ? 0 : static_cast<int>(jump.beginMs));
          if (byHeader) {
            const std::vector<uint8_t> info = PlaybackInfo(FIRST_PTS, jump.beginMs);
            const int header = stream.codec == Codec::H265 ? STREAM_HEADER_PLAYBACK_H265 : STREAM_HEADER_PLAYBACK_H264;
            ASSERT_EQ(engine->InputData(0, header, info.data(), static_cast<int>(info.size()), 0, 0), 0);
          }
          feed(keyUnit, jump.picture - key + 8);
          const int originPicture = byHeader ? key : 0;
          const auto shows = [&](int picture) {
            return ShownNumber(*window) == picture && Work(0).CurrentPts() == FIRST_PTS + picture * FRAME_US &&
                   engine->Control(0, CONTROL_PICTURE_TIME, 0) ==
                       (picture - originPicture) * static_cast<int>(FRAME_US / 1000);
          };
          ASSERT_TRUE(WaitUntil([&] { return shows(jump.picture); }))
              << "shows " << ShownNumber(*window) << ", time stamp " << Work(0).CurrentPts() << ", picture time "
              << engine->Control(0, CONTROL_PICTURE_TIME, 0) << " ms, wanted " << jump.picture;
          // Paused, once no step is wanted; playing, once the worker waits for the next
          // picture's time, which the clock does not reach.
          const int waits = clock.Waits();
          ASSERT_TRUE(WaitUntil([&] {
            return paused ? Work(0).Settled() : clock.Waits() >= waits + 2;
          }));
          EXPECT_TRUE(shows(jump.picture)) << "the picture stays while the clock stands";
          EXPECT_EQ(SnapshotShows(), jump.picture);
          if (paused)
            engine->Control(0, CONTROL_STEP, 0);
          else
            clock.Advance(FRAME_US / 1000);
          EXPECT_TRUE(WaitUntil([&] { return shows(jump.picture + 1); })) << "shows " << ShownNumber(*window);
        }
        engine->CloseChannel(0);
      }
    }
  }
}

}  // namespace

namespace {

// A clock that moves only when the worker waits for a picture's time, straight to that
// time: reading and decoding take none of it, so what it shows is the pacing alone.
class WaitingClock : public lumo::Clock {
 public:
  uint64_t NowMs() override { return m_nowMs; }
  void SleepMs(uint32_t ms) override { m_nowMs += ms; }
  void WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, uint64_t deadlineMs) override {
    if (deadlineMs > m_nowMs) m_nowMs = deadlineMs;
  }

 private:
  std::atomic<uint64_t> m_nowMs{100000};
};

// A window that notes, as each new picture is drawn into it, the clock's time and the
// picture's number: when it was shown, exactly, whatever the machine's load.
class DrawnPictures : public MemoryWindow {
 public:
  explicit DrawnPictures(lumo::Clock& clock) : MemoryWindow(64, 64), m_clock(clock) {}
  void PutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) override {
    MemoryWindow::PutPixels(x, y, pixels, width, height, pitch);
    const int number = ShownNumber(*this);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_drawn.empty() || m_drawn.back().second != number) m_drawn.emplace_back(m_clock.NowMs(), number);
  }
  // (clock ms, picture number) of each picture drawn, in order.
  std::vector<std::pair<uint64_t, int>> Drawn() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_drawn;
  }
  void Forget() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_drawn.clear();
  }

 private:
  lumo::Clock& m_clock;
  std::mutex m_lock;  // guards m_drawn; the worker's thread and the test's
  std::vector<std::pair<uint64_t, int>> m_drawn;
};

TEST_F(ExactFrame, BackwardPlayRunsAtItsFactorOnThePicturesShown) {
  constexpr int SECONDS = 40;
  WaitingClock& clock = UseClock<WaitingClock>();
  // Groups of 1 s (the recorders' own) and of 4 s; backward codes 2..7 are x2..x64,
  // from x16 on key frames only.
  for (const int keyInterval : {25, 100}) {
    const std::string path = NumberedRecording(
        {.codec = Codec::H264, .keyInterval = keyInterval, .pictures = SECONDS * 25}, FIRST_PTS);
    for (int code = 2; code <= 7; ++code) {
      const int64_t factor = int64_t{1} << (code - 1);
      SCOPED_TRACE("groups of " + std::to_string(keyInterval / 25) + " s, backward x" + std::to_string(factor));
      DrawnPictures drawn(clock);
      window = &drawn;
      ASSERT_EQ(engine->OpenFileChannel(window, path.c_str(), 0, 0, 0), 0);
      engine->Control(0, CONTROL_PAUSE, 1);
      engine->Control(0, CONTROL_READ, 0);
      Seek(SECONDS - 2);
      ExpectShown((SECONDS - 2) * 25);
      drawn.Forget();
      engine->Control(0, CONTROL_BACKWARD, code);
      engine->Control(0, CONTROL_PAUSE, 0);
      // Until a picture of the first 6 s is shown.
      ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::pair<uint64_t, int>> pictures = drawn.Drawn();
        return !pictures.empty() && pictures.back().second <= 6 * 25;
      })) << Describe();
      std::vector<std::pair<uint64_t, int>> pictures = drawn.Drawn();
      engine->CloseAll();
      pictures.erase(std::find_if(pictures.begin(), pictures.end(), [](const auto& picture) { return picture.second <= 6 * 25; }) + 1,
                     pictures.end());
      ASSERT_GE(pictures.size(), 3u);
      // From the first picture after the turn's on, each shown when the stream time
      // since the picture before it, divided by the factor, has passed on the clock (to
      // the millisecond the clock counts in).
      const auto& [firstMs, firstNumber] = pictures[1];
      int offTime = 0;
      for (size_t n = 2; n < pictures.size(); ++n) {
        const int64_t shownMs = static_cast<int64_t>(pictures[n].first - pictures[n - 1].first);
        const int64_t dueMs = (pictures[n - 1].second - pictures[n].second) * static_cast<int64_t>(FRAME_US / 1000) / factor;
        if (std::llabs(shownMs - dueMs) > 1 && ++offTime <= 3)
          ADD_FAILURE() << "picture " << pictures[n].second << " shown " << shownMs << " ms after picture "
                        << pictures[n - 1].second << ", due after " << dueMs << " ms";
      }
      const auto& [lastMs, lastNumber] = pictures.back();
      std::printf("backward x%-2d groups of %d s: %4zu pictures shown, achieved x%.2f\n", static_cast<int>(factor),
                  keyInterval / 25, pictures.size(),
                  static_cast<double>(firstNumber - lastNumber) * (FRAME_US / 1000) / static_cast<double>(lastMs - firstMs));
      EXPECT_EQ(offTime, 0) << "pictures shown off their time";
    }
  }
}

}  // namespace
