// The file reader through the engine's operations, on container files made from real
// H.264 streams. The engine here records every hand-over instead of playing it, so
// the reader runs as fast as it can read and the tests see exactly what it handed on;
// "nothing more came" is checked once the reader has gone idle (a pass that handed
// nothing over), never after a sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "avfile_fixtures.h"
#include "engine/decode.h"
#include "engine/file_reader.h"
#include "engine/play_shared.h"
#include "jobs/job_runner.h"
#include "platform/memory_window.h"

using namespace avtest;

namespace {

constexpr uint64_t S = 1000000000;  // the first time stamp of the fixtures
// Time stamps count microseconds, so second n of a fixture begins at S + n * SECOND; second 30 is
// 1030000000.
constexpr uint64_t SECOND = 1000000;
constexpr auto WAIT = std::chrono::seconds(60);  // generous: the machine may be loaded

// One InputData call as the tests see it. index is the engine's channel, which equals the file's
// channel number only while a single file is opened in order from 0.
struct HandOver {
  int index;
  int code;
  int length;
  uint64_t pts;
  // Memberwise equality lets whole sequences be compared with one EXPECT_EQ. Of a frame's bytes
  // only the length takes part, so two frames of equal size, code and time on one channel count as
  // the same.
  bool operator==(const HandOver&) const = default;
};

class RecordingDecode : public CDecode {
 public:
  RecordingDecode() : CDecode(std::make_unique<JobRunner>()) {}
  // Runs on the reader's thread and lists the call, then decides its result: 0 takes the frame, 99
  // tells the reader that the channel is busy. A refused call stays in the list, so a frame
  // offered again appears there again.
  int InputData(int index, int type, const void* data, int len, uint32_t ptsLow, uint32_t ptsHigh) override {
    // The action is moved out under the lock but run after it is released. An action that came
    // back into a method of this class on the same thread would otherwise lock m_lock twice, which
    // std::mutex does not allow.
    std::function<void()> onHandOver;
    int result = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined. A high half of 1 and a low half of 5 give 4294967301.
      const uint64_t pts = static_cast<uint64_t>(ptsHigh) << 32 | ptsLow;
      // ADD_FAILURE marks the test as failed without leaving the function; the ASSERT macros
      // cannot be used here because they return void.
      if (!data) ADD_FAILURE() << "a hand-over without its bytes";
      m_handed.push_back({index, type, len, pts});
      // Only the chosen frame on the chosen channel uses up the count. With m_busyTimes at 3, its
      // first three offers return 99 and the fourth returns 0, which makes four entries in the
      // list.
      if (m_busyTimes > 0 && index == m_busyChannel && pts == m_busyPts) {
        --m_busyTimes;
        result = 99;
      }
      // The list grows by one entry per call under the lock, so its size meets m_actAt at one call
      // at most. The initial 0 never matches, as the list already holds this call's entry.
      if (m_handed.size() == m_actAt) onHandOver = std::move(m_action);
    }
    // Waiting tests are woken before the action runs, so a test can see the count reached while
    // the action is still under way.
    m_handedChanged.notify_all();
    if (onHandOver) onHandOver();  // on the reader's thread, as a host command meanwhile
    return result;
  }
  // Notes how many frames had been handed over at this moment, then lets the engine do the real
  // work. The lock covers just the note, so the engine's own code does not run under m_lock.
  void RepositionToShown(FileReader* reader, uint64_t targets[8]) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_emptiedAt.push_back(m_handed.size());
    }
    CDecode::RepositionToShown(reader, targets);
  }
  // Returns a copy, so a test can compare and index it while the reader's thread goes on adding.
  std::vector<HandOver> Handed() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handed;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handed.size();
  }
  // Waits (bounded) until the reader handed over at least count frames.
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition is tested before waiting, so a count reached earlier returns at once and no
    // wake-up can be missed. After the time limit the result is whether the count is reached by
    // then.
    return m_handedChanged.wait_for(lock, WAIT, [&] { return m_handed.size() >= count; });
  }
  // The hand-overs after which reading started over from the pictures shown.
  std::vector<size_t> EmptiedAt() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_emptiedAt;
  }
  // channel is the engine's number. One frame can be busy at a time, as a second call replaces the
  // first; call it before reading starts, or the frame may already have been taken.
  void BusyFor(int channel, uint64_t pts, int times) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_busyChannel = channel;
    m_busyPts = pts;
    m_busyTimes = times;
  }
  // action runs once, right after the count-th hand-over.
  void AfterHandOver(size_t count, std::function<void()> action) {
    // Set this before count frames have come. Once the list is that long its size can no longer
    // equal count, and the action would not run.
    std::lock_guard<std::mutex> lock(m_lock);
    m_actAt = count;
    m_action = std::move(action);
  }

 private:
  std::mutex m_lock;  // guards everything below; the reader thread and the test thread
  std::condition_variable m_handedChanged;
  std::vector<HandOver> m_handed;
  std::vector<size_t> m_emptiedAt;
  int m_busyChannel = -1;
  uint64_t m_busyPts = 0;
  int m_busyTimes = 0;
  size_t m_actAt = 0;
  std::function<void()> m_action;
};

// Translates a container frame type into the code the engine passes to InputData. Whatever is
// neither kind of picture becomes the sound code.
int CodeOf(int type) {
  return static_cast<int>(type == AVFILE_FRAME_VIDEO_KEY ? FRAME_CODE_VIDEO_KEY
                          : type == AVFILE_FRAME_VIDEO   ? FRAME_CODE_VIDEO
                                                         : FRAME_CODE_AUDIO);
}

// Turns frames read straight from the file into the calls the reader should make, keeping their
// order. The file's channel number is used as the engine's index, so tests where the two differ
// must rewrite index afterwards.
std::vector<HandOver> AsHandOvers(const std::vector<Frame>& frames, bool withSound = true) {
  std::vector<HandOver> out;
  for (const Frame& f : frames)
    if (withSound || f.type != AVFILE_FRAME_AUDIO)
      out.push_back({f.channel, CodeOf(f.type), static_cast<int>(f.bytes.size()), f.pts});
  return out;
}

// The frames of one file channel.
std::vector<Frame> OfChannel(const std::vector<Frame>& frames, int channel) {
  std::vector<Frame> out;
  for (const Frame& f : frames)
    if (f.channel == channel) out.push_back(f);
  return out;
}

// Fixtures made once: channels 0..3 of a 40 s stream with sound on channel 0, and
// channels 0 and 4 of a 10 s stream.
struct Recordings {
  // Must stay the first member: the paths below are initialised from it, and members are
  // initialised in the order of declaration.
  TempFolder folder;
  std::string fourChannels = folder.Path("four.264");
  std::string channelsZeroAndFour = folder.Path("zero-four.264");
  Recordings() {
    const std::string first = "--first-pts";
    const std::string origin = std::to_string(S);
    const std::string long40 = FixtureStream(false, 40), short10 = FixtureStream(false, 10);
    // The pictures run at 25 a second, so each channel holds 1000 of them, and the 1000 sound
    // frames bring the file to 5000. The start date lies 30 seconds before a new year.
    MakeContainer(fourChannels, {first, origin, "--start", "2019-12-31 23:59:30", "0=" + long40, "1=" + long40,
                                 "2=" + long40, "3=" + long40, "--voice", "0=" + FixtureVoice(1000)});
    MakeContainer(channelsZeroAndFour, {first, origin, "0=" + short10, "4=" + short10});
  }
};

// The files are built at the first call and shared by the tests that follow in the same process,
// so tests must not change them; the one that needs a damaged file writes its own copy.
Recordings& TheRecordings() {
  static Recordings recordings;
  return recordings;
}

// Gives each test a fresh engine with an empty channel table, so the first channel opened has
// number 0 and the list of hand-overs starts empty.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new RecordingDecode();
    engine->Init(0);
  }
  void TearDown() override {
    // Files are closed before the engine is released, because their reader threads hand frames to
    // this engine. The check in between makes every test fail that leaves a file open.
    engine->CloseAll();
    EXPECT_EQ(engine->OpenFiles(), 0);
    engine->Release();
  }
  bool WaitForCount(size_t count) { return engine->WaitForCount(count); }
  // Waits (bounded) until the reader of channel index has nothing more to hand over.
  bool WaitUntilIdle(int index = 0) { return Reader(index) && Reader(index)->WaitUntilIdle(WAIT); }
  // The reader of the file that channel index plays.
  FileReader* Reader(int index = 0) {
    // The pointer belongs to the engine and goes stale when the file is closed, so ask again after
    // a close instead of keeping it.
    CDecodeChan* channel = engine->ChannelAt(index);
    return channel ? channel->reader : nullptr;
  }
  // Opens file channels 0, 1, 2 ... as the player does, until one is missing.
  int OpenChannels(const std::string& path, int count) {
    int opened = 0;
    while (opened < count && engine->OpenFileChannel(&window, path.c_str(), opened, 0, 0) == opened) ++opened;
    return opened;
  }
  // Channel 0 paused, the reader started: the next commands take effect before the first frame.
  void StartPaused() {
    // The pause must come before the start, or the reader could hand over frames before the test
    // has given its speed, direction or jump.
    engine->Control(0, CONTROL_PAUSE, 1);
    engine->Control(0, CONTROL_READ, 0);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(Reader()->IsRunning());
  }

  RecordingDecode* engine = nullptr;
  MemoryWindow window{352, 288};
};

}  // namespace

TEST_F(ReaderTest, EveryFrameGoesToTheChannelOfItsFileChannelInFileOrder) {
  const std::string& path = TheRecordings().fourChannels;
  // Asking for nine makes five attempts: file channels 0 to 3 open and the attempt on 4 ends the
  // loop.
  ASSERT_EQ(OpenChannels(path, 9), 4) << "file channel 4 is not in the file";
  FileInfo info{};
  engine->GetFileInfo(0, &info);
  EXPECT_EQ(info.durationSec, 40);
  // The year is counted from 2000, so 2019 reads 19.
  EXPECT_EQ(info.startYear, 19);
  EXPECT_EQ(info.startSecond, 30);
  // One bit per file channel: bits 0 to 3 set give 0x0F.
  EXPECT_EQ(info.channelMask, 0x0F);
  EXPECT_EQ(info.isH265, 0);
  EXPECT_EQ(engine->ChannelAt(4), nullptr) << "the failed open closed its channel again";

  const std::vector<HandOver> expected = AsHandOvers(ReadAll(path));
  // Guards the fixture itself: four channels of 1000 pictures and 1000 sound frames, 5000 in all.
  // Without it a short or empty file could match trivially.
  ASSERT_EQ(expected.size(), 4u * 1000 + 1000);
  engine->Control(0, CONTROL_READ, 0);
  ASSERT_TRUE(WaitForCount(expected.size()));
  // At the end the reader idles: nothing more, nothing reported, the thread still there.
  ASSERT_TRUE(WaitUntilIdle());
  // Compared after the reader went idle, so an extra frame at the end fails as surely as a missing
  // one.
  EXPECT_EQ(engine->Handed(), expected);
  EXPECT_TRUE(Reader()->IsRunning());
  EXPECT_EQ(Reader()->m_startPts.load(), S);
}

TEST_F(ReaderTest, FastPlayOfAFileWithChannelsAboveThreeReadsKeyFramesOnly) {
  const std::string& path = TheRecordings().channelsZeroAndFour;
  ASSERT_EQ(OpenChannels(path, 9), 1) << "the player stops at the missing channel 1";
  StartPaused();
  engine->Control(0, CONTROL_READ_SPEED, 3);
  engine->Control(0, CONTROL_PAUSE, 0);
  std::vector<Frame> keys;
  for (const Frame& frame : OfChannel(ReadAll(path), 0))
    if (frame.type == AVFILE_FRAME_VIDEO_KEY) keys.push_back(frame);
  // One key frame a second over 10 seconds, counted on channel 0 alone.
  ASSERT_EQ(keys.size(), 10u) << "channel 4 has no engine channel";
  ASSERT_TRUE(WaitForCount(keys.size()));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), AsHandOvers(keys));
}

// A speed that comes while the first frames are queued and nothing is shown yet: the
// queues are emptied and reading starts again from the file's start at the new speed,
// so the first key frame is not lost and nothing read at the old speed stays queued.
TEST_F(ReaderTest, ASpeedBeforeAnythingIsShownEmptiesTheQueuesAndReadsAgainFromTheStart) {
  const std::string& path = TheRecordings().channelsZeroAndFour;
  ASSERT_EQ(OpenChannels(path, 1), 1);
  const std::vector<Frame> channelZero = OfChannel(ReadAll(path), 0);
  std::vector<Frame> keys;
  for (const Frame& frame : channelZero)
    if (frame.type == AVFILE_FRAME_VIDEO_KEY) keys.push_back(frame);
  constexpr size_t HANDED_FIRST = 3;
  // The command arrives inside the third InputData call, on the reader's own thread, so the moment
  // is exact and does not depend on timing.
  engine->AfterHandOver(HANDED_FIRST, [this] { engine->Control(0, CONTROL_READ_SPEED, 3); });
  engine->Control(0, CONTROL_READ, 0);
  // The full list is the first three frames at normal speed and then the ten key frames from the
  // file's start, 13 hand-overs.
  std::vector<HandOver> expected = AsHandOvers({channelZero.begin(), channelZero.begin() + HANDED_FIRST});
  const std::vector<HandOver> again = AsHandOvers(keys);
  expected.insert(expected.end(), again.begin(), again.end());
  ASSERT_TRUE(WaitForCount(expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), expected);
  // The braces make a list with the single element 3, not a list of three zeros.
  EXPECT_EQ(engine->EmptiedAt(), std::vector<size_t>{HANDED_FIRST}) << "emptied once, before reading again";
}

TEST_F(ReaderTest, FastPlayOfFourChannelsReadsEveryPictureAndNoSound) {
  const std::string& path = TheRecordings().fourChannels;
  ASSERT_EQ(OpenChannels(path, 4), 4);
  StartPaused();
  // The same speed as for the file with channels 0 and 4, but here the pictures between the key
  // frames are expected too.
  engine->Control(0, CONTROL_READ_SPEED, 3);
  engine->Control(0, CONTROL_PAUSE, 0);
  // Leaving out the sound takes the 5000 frames down to 4000.
  const std::vector<HandOver> expected = AsHandOvers(ReadAll(path), false);
  ASSERT_TRUE(WaitForCount(expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), expected);
}

TEST_F(ReaderTest, AJumpGoesToTheFirstTimeStampPlusTheSeconds) {
  const std::string& path = TheRecordings().fourChannels;
  ASSERT_EQ(OpenChannels(path, 4), 4);
  StartPaused();
  engine->Control(0, CONTROL_SEEK, 30);  // lifts the pause
  const std::vector<Frame> all = ReadAll(path);
  // The first frame in file order with exactly this time stamp; everything stored from there on is
  // expected, sound included.
  const auto from = std::find_if(all.begin(), all.end(), [](const Frame& f) { return f.pts == S + 30 * SECOND; });
  ASSERT_NE(from, all.end());
  const std::vector<HandOver> expected = AsHandOvers(std::vector<Frame>(from, all.end()));
  ASSERT_TRUE(WaitForCount(expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  const std::vector<HandOver> handed = engine->Handed();
  ASSERT_FALSE(handed.empty());
  // The length is taken from the result itself, so this line checks channel, code and time; the
  // comparison of the whole list below covers the length.
  EXPECT_EQ(handed[0], (HandOver{0, static_cast<int>(FRAME_CODE_VIDEO_KEY), handed[0].length, S + 30 * SECOND}));
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(Reader()->m_paused.load(), 0);
}

TEST_F(ReaderTest, ReversePlayShowsTheGroupsLastFirstAndRepeatsTheFirstOnesAtTheStart) {
  const std::string& path = TheRecordings().fourChannels;
  ASSERT_EQ(OpenChannels(path, 4), 4);
  StartPaused();
  engine->Control(0, CONTROL_BACKWARD, 1);
  // Reading backwards from second 3 begins with the group before it, so the groups come as seconds
  // 2, 1 and 0, each played forward inside.
  engine->Control(0, CONTROL_SEEK, 3);  // from second 3, unpaused
  std::vector<Frame> pictures;
  for (const Frame& frame : ReadAll(path))
    if (frame.type != AVFILE_FRAME_AUDIO) pictures.push_back(frame);
  const auto group = [&](int second) {  // one group of every channel, in file order
    std::vector<Frame> out;
    for (const Frame& f : pictures)
      if (f.pts >= S + second * SECOND && f.pts < S + (second + 1) * SECOND) out.push_back(f);
    return AsHandOvers(out);
  };
  std::vector<HandOver> expected = group(2);
  for (int second : {1, 0}) {
    const std::vector<HandOver> earlier = group(second);
    expected.insert(expected.end(), earlier.begin(), earlier.end());
  }
  // 25 pictures a second on four channels make 100 per group and 300 for the three groups.
  ASSERT_EQ(expected.size(), 3u * 100);
  // Forty more than the three groups, so that the repeats at the file's start are seen as well.
  // Waiting for idleness would not do here, because the reader keeps handing frames over.
  ASSERT_TRUE(WaitForCount(expected.size() + 40));
  const std::vector<HandOver> handed = engine->Handed();
  // Only the first 300 are compared exactly; how many repeats follow depends on when the list was
  // copied.
  EXPECT_EQ(std::vector<HandOver>(handed.begin(), handed.begin() + expected.size()), expected);
  // At the start the first key frames come again and again, and the reader goes on.
  for (size_t i = expected.size(); i < handed.size(); ++i) {
    EXPECT_EQ(handed[i].code, static_cast<int>(FRAME_CODE_VIDEO_KEY));
    EXPECT_LE(handed[i].pts, S + SECOND);
  }
  EXPECT_TRUE(Reader()->IsRunning());
}

TEST_F(ReaderTest, FastReversePlayHandsTheKeyFramesOverBackwards) {
  const std::string& path = TheRecordings().channelsZeroAndFour;
  ASSERT_EQ(OpenChannels(path, 1), 1);
  StartPaused();
  engine->Control(0, CONTROL_BACKWARD, 5);
  engine->Control(0, CONTROL_SEEK, 5);
  std::vector<Frame> keys;
  for (const Frame& frame : OfChannel(ReadAll(path), 0))
    if (frame.type == AVFILE_FRAME_VIDEO_KEY && frame.pts < S + 5 * SECOND) keys.push_back(frame);
  std::reverse(keys.begin(), keys.end());
  ASSERT_EQ(keys.size(), 5u);
  ASSERT_TRUE(WaitForCount(keys.size()));
  // In contrast to reverse play at speed 1 on four channels, this reader does go idle at the start
  // of the file, so the list can be compared whole.
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), AsHandOvers(keys)) << "and at the start it waits";
}

TEST_F(ReaderTest, AChannelThatIsBusyGetsTheSameFrameAgainUntilItTakesIt) {
  const std::string& path = TheRecordings().channelsZeroAndFour;
  ASSERT_EQ(OpenChannels(path, 1), 1);
  std::vector<HandOver> expected = AsHandOvers(OfChannel(ReadAll(path), 0));
  // A copy and not a reference, because the insert below moves the elements of expected.
  const HandOver busy = expected[37];
  engine->BusyFor(busy.index, busy.pts, 3);
  // Three refused offers go in front of the one that is taken, so entries 37 to 40 are equal and
  // the 250 frames become 253 hand-overs. The frames after it must not overtake it.
  expected.insert(expected.begin() + 37, 3, busy);
  engine->Control(0, CONTROL_READ, 0);
  ASSERT_TRUE(WaitForCount(expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), expected);
}

// OpenFile plays the file's first channel in its window and starts the reader; the
// file's record is complete, so that channels of it can be opened next.
TEST_F(ReaderTest, OpenFilePlaysTheFirstChannelAndStartsTheReader) {
  const std::string& path = TheRecordings().channelsZeroAndFour;
  EXPECT_EQ(engine->OpenFile(&window, path.c_str()), 0);
  FileInfo info{};
  engine->GetFileInfo(0, &info);
  EXPECT_EQ(info.durationSec, 10);
  // Bits 0 and 4 stand for the file's two channels.
  EXPECT_EQ(info.channelMask, 0x11);
  std::vector<Frame> first;
  for (const Frame& frame : ReadAll(path))
    if (frame.channel == 0) first.push_back(frame);
  const std::vector<HandOver> expected = AsHandOvers(first);
  ASSERT_TRUE(WaitForCount(expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), expected) << "file channel 4 has no engine channel";
  // File channel 4 gets the next free engine number, 1, so the two numberings differ from here on.
  EXPECT_EQ(engine->OpenFileChannel(&window, path.c_str(), 4, 0, 0), 1) << "the mask was filled";
  EXPECT_EQ(engine->OpenFiles(), 1) << "the path a reader plays is not opened twice";
  EXPECT_EQ(Reader(1), Reader(0));
  // Ends the file for both channels that play it, not just for the one OpenFile made.
  engine->CloseFile();
  EXPECT_EQ(engine->OpenFiles(), 0);
  EXPECT_EQ(Reader(0), nullptr);
}

TEST_F(ReaderTest, OpenFailuresPrintTheLibraryCodeAndCloseTheChannel) {
  TempFolder folder;
  // A thousand equal bytes are no container, so the file exists but is refused for its format,
  // while the other case fails at opening.
  WriteBytes(folder.Path("noise.264"), std::vector<uint8_t>(1000, 0x33));
  struct Case {
    std::string path;
    int code;
  };
  // Each way of opening must return the library's code and print the message exactly once. The
  // output is captured anew around each call, so a second line or a missing one shows up at the
  // call that caused it.
  for (const Case& test : {Case{folder.Path("missing.264"), AVFILE_E_OPEN}, Case{folder.Path("noise.264"), AVFILE_E_FORMAT}}) {
    const std::string message = "AVFILE_FEOpenFile failed, ret=" + std::to_string(test.code) + ".\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine->OpenFileChannel(&window, test.path.c_str(), 0, 0, 0), test.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_EQ(engine->ChannelAt(0), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine->OpenFile(&window, test.path.c_str()), test.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_EQ(engine->ChannelAt(0), nullptr);
    FileInfo info{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine->QueryFileInfo(test.path.c_str(), &info), test.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_EQ(engine->OpenFiles(), 0);
  }
}

TEST_F(ReaderTest, QueryFileInfoFillsTheEndTimeThroughLocalTime) {
  const char* zone = std::getenv("TZ");
  // Copied at once, since setenv may invalidate the pointer getenv returned. zone itself still
  // tells an unset variable from an empty one when it is restored.
  const std::string savedZone = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take over the changed TZ; without it local time could still follow the
  // earlier zone.
  tzset();
  TempFolder folder;
  const std::string path = folder.Path("45s.264");
  // 1125 frames at 25 a second are 45 seconds.
  ASSERT_EQ(WriteFrames(path, SyntheticFrames(0x01, 1125, false), 0x01, 0), AVFILE_OK);  // 45 s from 2019-12-31 23:59:30
  FileInfo info{};
  EXPECT_EQ(engine->QueryFileInfo(path.c_str(), &info), 0);
  if (zone) setenv("TZ", savedZone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(info.durationSec, 45);
  const uint8_t start[6] = {info.startYear, info.startMonth, info.startDay, info.startHour, info.startMinute, info.startSecond};
  const uint8_t end[6] = {info.endYear, info.endMonth, info.endDay, info.endHour, info.endMinute, info.endSecond};
  EXPECT_EQ(std::vector<uint8_t>(start, start + 6), (std::vector<uint8_t>{19, 12, 31, 23, 59, 30}));
  // 23:59:30 plus 45 seconds is 00:00:15 on the next day, so the carry runs through every field up
  // to the year.
  EXPECT_EQ(std::vector<uint8_t>(end, end + 6), (std::vector<uint8_t>{20, 1, 1, 0, 0, 15}));
  EXPECT_EQ(info.channelMask, 1);
  EXPECT_EQ(engine->OpenFiles(), 0) << "the query used a handle of its own";
}

TEST_F(ReaderTest, ARecordingCutShortPlaysEveryCompleteFrame) {
  TempFolder folder;
  std::vector<uint8_t> bytes = ReadBytes(TheRecordings().fourChannels);
  // The cut falls at two thirds of the bytes, wherever that lies in a frame.
  bytes.resize(bytes.size() * 2 / 3);
  const std::string path = folder.Path("cut.264");
  WriteBytes(path, bytes);
  // Read from the cut file, not the whole one, so the expectation ends at the last frame that can
  // still be read.
  const std::vector<HandOver> expected = AsHandOvers(ReadAll(path));
  // Keeps the test from passing on a nearly empty list; the whole file has 5000 frames.
  ASSERT_GT(expected.size(), 2000u);
  ASSERT_EQ(OpenChannels(path, 4), 4);
  engine->Control(0, CONTROL_READ, 0);
  ASSERT_TRUE(WaitForCount(expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), expected);
}

// Position frames are no pictures or sound: a recording with them plays exactly as the
// same recording without, from the start and after a jump.
TEST_F(ReaderTest, ARecordingWithPositionsPlaysAsWithout) {
  TempFolder folder;
  const std::string plain = folder.Path("plain.264"), withGps = folder.Path("gps.264");
  const std::string short10 = FixtureStream(false, 10);
  const std::vector<std::string> inputs = {"--first-pts", std::to_string(S), "0=" + short10, "1=" + short10,
                                           "--voice", "0=" + FixtureVoice(250)};
  MakeContainer(plain, inputs);
  std::vector<std::string> gpsInputs = inputs;
  // The only difference between the two files, so a difference in what is handed over must come
  // from the position frames.
  gpsInputs.insert(gpsInputs.end(), {"--gps", "loop"});
  MakeContainer(withGps, gpsInputs);
  // Taken from the file without positions, while the one with them is played.
  const std::vector<HandOver> expected = AsHandOvers(ReadAll(plain));
  // Two channels of 250 pictures and 250 sound frames, 750 in all.
  ASSERT_EQ(expected.size(), 2u * 250 + 250);
  ASSERT_EQ(OpenChannels(withGps, 2), 2);
  engine->Control(0, CONTROL_READ, 0);
  ASSERT_TRUE(WaitForCount(expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(engine->Handed(), expected);

  // Closing everything empties the channel table, so the same file opens again as channels 0 and
  // 1. The recorded list is kept.
  engine->CloseAll();
  ASSERT_EQ(OpenChannels(withGps, 2), 2);
  StartPaused();
  engine->Control(0, CONTROL_SEEK, 5);
  const auto from =
      std::find_if(expected.begin(), expected.end(), [](const HandOver& h) { return h.pts == S + 5 * SECOND; });
  ASSERT_NE(from, expected.end());
  const std::vector<HandOver> afterJump(from, expected.end());
  const size_t before = engine->Count();
  ASSERT_TRUE(WaitForCount(before + afterJump.size()));
  ASSERT_TRUE(WaitUntilIdle());
  const std::vector<HandOver> handed = engine->Handed();
  EXPECT_EQ(std::vector<HandOver>(handed.begin() + static_cast<long>(before), handed.end()), afterJump);
}

// Files play side by side: each open path has a reader of its own, its channels' commands
// reach only it, and opening a path again joins its reader.
TEST_F(ReaderTest, SeveralFilesPlayEachOnItsOwnReader) {
  const std::string &four = TheRecordings().fourChannels, &zeroFour = TheRecordings().channelsZeroAndFour;
  ASSERT_EQ(OpenChannels(four, 2), 2);
  ASSERT_EQ(engine->OpenFileChannel(&window, zeroFour.c_str(), 0, 0, 0), 2) << "a second file into a table that plays";
  ASSERT_EQ(engine->OpenFileChannel(&window, zeroFour.c_str(), 0, 0, 0), 3) << "one file channel in two windows";
  EXPECT_EQ(engine->OpenFiles(), 2);
  EXPECT_NE(Reader(0), Reader(2));
  EXPECT_EQ(Reader(2), Reader(3));
  FileInfo info{};
  engine->GetFileInfo(1, &info);
  EXPECT_EQ(info.durationSec, 40);
  engine->GetFileInfo(3, &info);
  EXPECT_EQ(info.durationSec, 10);
  // This command returns the file's channel number for an engine channel: 1 for engine channel 1,
  // but 0 for engine channel 3.
  EXPECT_EQ(engine->Control(1, CONTROL_FILE_CHANNEL, 0), 1);
  EXPECT_EQ(engine->Control(3, CONTROL_FILE_CHANNEL, 0), 0) << "the second file's own channel number";

  // The second reader has not been started, so the jump has to wait in it until the read command
  // further down.
  engine->Control(2, CONTROL_SEEK, 5);
  EXPECT_EQ(Reader(0)->m_seekRequest.load(), 0) << "another file's reader is not told";
  engine->Control(0, CONTROL_READ, 0);
  const std::vector<HandOver> firstFile = AsHandOvers(OfChannel(ReadAll(four), 0));
  ASSERT_TRUE(WaitForCount(firstFile.size()));
  EXPECT_FALSE(Reader(2)->IsRunning()) << "only the file whose channel was told reads";
  for (const HandOver& handed : engine->Handed()) EXPECT_LT(handed.index, 2);

  std::vector<Frame> fromFive;
  for (const Frame& f : OfChannel(ReadAll(zeroFour), 0))
    if (f.pts >= S + 5 * SECOND) fromFive.push_back(f);
  // The first reader must have finished before the count is taken, or its late frames would be
  // mixed into the second file's part.
  ASSERT_TRUE(WaitUntilIdle());
  const size_t before = engine->Count();
  engine->Control(3, CONTROL_READ, 0);
  // Seconds 5 to 9 hold 125 pictures, and both windows get each of them, which makes 250.
  ASSERT_TRUE(WaitForCount(before + 2 * fromFive.size()));
  ASSERT_TRUE(WaitUntilIdle(2));
  std::vector<HandOver> toTwo, toThree;
  const std::vector<HandOver> handed = engine->Handed();
  // Split by window, so the order inside each is checked but not how the two alternate.
  for (size_t n = before; n < handed.size(); ++n) (handed[n].index == 2 ? toTwo : toThree).push_back(handed[n]);
  std::vector<HandOver> expected = AsHandOvers(fromFive);
  // The frames carry the file's channel 0, while the engine plays them as channel 2.
  for (HandOver& h : expected) h.index = 2;
  EXPECT_EQ(toTwo, expected) << "from its own jump to second 5";
  for (HandOver& h : toThree) h.index = 2;
  EXPECT_EQ(toThree, toTwo) << "both windows of the file get its channel 0";

  // Closing one file's channels closes that file only.
  engine->CloseChannel(2);
  // Channel 3 still plays the second file, so its reader stays until that channel is closed too.
  EXPECT_EQ(engine->OpenFiles(), 2);
  engine->CloseChannel(3);
  EXPECT_EQ(engine->OpenFiles(), 1);
  EXPECT_NE(Reader(0), nullptr);
  const int bare = engine->OpenChannel(&window, 0);
  EXPECT_EQ(engine->Control(bare, CONTROL_FILE_CHANNEL, 0), -1) << "a channel without a file";
}

TEST_F(ReaderTest, AFailedOpenClosesTheFileItOpened) {
  // The file itself opens, but it has no channel 5; the result is -1 and not a code of the
  // library.
  EXPECT_EQ(engine->OpenFileChannel(&window, TheRecordings().channelsZeroAndFour.c_str(), 5, 0, 0), -1);
  EXPECT_EQ(engine->ChannelAt(0), nullptr);
  EXPECT_EQ(engine->OpenFiles(), 0) << "the file was opened for that channel alone";
  ASSERT_EQ(engine->OpenFileChannel(&window, TheRecordings().fourChannels.c_str(), 0, 0, 0), 0);
  FileInfo info{};
  engine->GetFileInfo(0, &info);
  EXPECT_EQ(info.durationSec, 40) << "the file asked for plays, not the one before";
}

TEST_F(ReaderTest, BackwardPlayEndsWithItsFile) {
  ASSERT_EQ(OpenChannels(TheRecordings().fourChannels, 1), 1);
  StartPaused();
  engine->Control(0, CONTROL_BACKWARD, 1);
  engine->Control(0, CONTROL_SEEK, 3);
  // Ten hand-overs prove that backward play was really running when the file is closed.
  ASSERT_TRUE(WaitForCount(10));
  engine->CloseAll();
  ASSERT_EQ(OpenChannels(TheRecordings().channelsZeroAndFour, 1), 1);
  // Taken while no reader runs, between the close and the next read command, so it separates the
  // two files exactly.
  const size_t before = engine->Count();
  engine->Control(0, CONTROL_READ, 0);
  const std::vector<HandOver> expected = AsHandOvers(OfChannel(ReadAll(TheRecordings().channelsZeroAndFour), 0));
  ASSERT_TRUE(WaitForCount(before + expected.size()));
  ASSERT_TRUE(WaitUntilIdle());
  const std::vector<HandOver> handed = engine->Handed();
  EXPECT_EQ(std::vector<HandOver>(handed.begin() + static_cast<std::ptrdiff_t>(before), handed.end()), expected)
      << "the new file plays forward from its start";
}
