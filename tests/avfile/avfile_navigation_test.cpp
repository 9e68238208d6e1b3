// Key-frame reading and seeking through the index, on closed and rebuilt files.

#include <gtest/gtest.h>

#include "avfile/avfile.h"
#include "avfile_fixtures.h"

using namespace avtest;

namespace {

// StaggeredFrames turns time stamps back into picture numbers with these two, so FRAME_US has to
// match the 25 pictures per second that SyntheticFrames uses by default.
constexpr uint64_t FIRST_PTS = 5000000;
constexpr uint64_t FRAME_US = 40000;

// Two channels whose groups do not line up: channel 0 has a key frame every 25
// pictures from picture 0, channel 1 from picture 10.
std::vector<Frame> StaggeredFrames(int pictures) {
  std::vector<Frame> frames = SyntheticFrames(0x03, pictures, false, FIRST_PTS);
  for (Frame& frame : frames) {
    if (frame.channel != 1) continue;
    const int picture = static_cast<int>((frame.pts - FIRST_PTS) / FRAME_US);
    // Adding 15 moves the key frames to pictures 10, 35, 60 and so on: 10 + 15 = 25. Only the type
    // changes; payloads keep the sizes they were made with, so a key frame here may be small.
    frame.type = (picture + 15) % 25 == 0 ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
  }
  return frames;
}

std::vector<Frame> KeysOf(const std::vector<Frame>& frames) {
  std::vector<Frame> keys;
  for (const Frame& frame : frames)
    if (frame.type == AVFILE_FRAME_VIDEO_KEY) keys.push_back(frame);
  return keys;
}

// Copies the payload, which the reader keeps only until its next call.
Frame Take(const AVFILE_FRAME& frame) {
  return Frame{frame.pts, frame.type, frame.channel, std::vector<uint8_t>(frame.data, frame.data + frame.length)};
}

// A closed file and the same file as its writer left it before the close (no index).
class NavigationTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    frames = StaggeredFrames(250);
    const std::string closed = folder.Path("closed.264");
    ASSERT_EQ(WriteFrames(closed, frames, 0x03, 0), AVFILE_OK);
    path = closed;
    if (GetParam()) {
      std::vector<uint8_t> bytes = ReadBytes(closed);
      // Ends the file behind the last frame's record, which drops the index and the closing
      // record, so the open has to rebuild the index from the frames.
      bytes.resize(RecordEnds(frames).back());
      path = folder.Path("unclosed.264");
      WriteBytes(path, bytes);
    }
    ASSERT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle), AVFILE_OK);
    AVFILE_FILEINFO info{};
    AVFILE_FEGetFileInfo(handle, &info);
    // Makes sure the parameter really selects the two ways of opening; otherwise both runs could
    // test the same one.
    ASSERT_EQ(info.flags & (AVFILE_INFO_INDEXED | AVFILE_INFO_REBUILT),
              GetParam() ? AVFILE_INFO_REBUILT : AVFILE_INFO_INDEXED);
  }
  void TearDown() override { EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK); }

  // The call takes the time stamp as two halves, low 32 bits first.
  int Seek(uint64_t pts) { return AVFILE_FESeekIFrame(handle, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32)); }
  // Reads up to count frames, fewer if the file ends. The count is tested before the read, so no
  // frame beyond it is consumed and the position stays exact for the next call.
  std::vector<Frame> ReadOn(size_t count) {
    std::vector<Frame> read;
    AVFILE_FRAME frame{};
    while (read.size() < count && AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK) read.push_back(Take(frame));
    return read;
  }

  TempFolder folder;
  std::vector<Frame> frames;
  std::string path;
  int handle = 0;
};

}  // namespace

TEST_P(NavigationTest, ForwardKeyFramesWalkTheIndexInFileOrder) {
  std::vector<Frame> keys;
  AVFILE_FRAME frame{};
  while (AVFILE_FEForwardIFrame(handle, &frame, nullptr) == AVFILE_OK) keys.push_back(Take(frame));
  EXPECT_EQ(keys, KeysOf(frames));
  // The end is reported again on a repeated call.
  EXPECT_EQ(AVFILE_FEForwardIFrame(handle, &frame, nullptr), AVFILE_END);
}

TEST_P(NavigationTest, BackwardKeyFramesWalkBackFromTheEndToTheStart) {
  // Reading all frames puts the position at the end, where the walk back has to begin.
  EXPECT_EQ(ReadOn(SIZE_MAX).size(), frames.size());
  std::vector<Frame> keys = KeysOf(frames);
  std::reverse(keys.begin(), keys.end());
  std::vector<Frame> walked;
  AVFILE_FRAME frame{};
  while (AVFILE_FEBackwardIFrame(handle, &frame, nullptr) == AVFILE_OK) walked.push_back(Take(frame));
  EXPECT_EQ(walked, keys);
  EXPECT_EQ(AVFILE_FEBackwardIFrame(handle, &frame, nullptr), AVFILE_END) << "nothing before the first key frame";
  // Going on forward continues behind the key frame returned last.
  ASSERT_EQ(AVFILE_FEForwardIFrame(handle, &frame, nullptr), AVFILE_OK);
  // The walk back stopped at channel 0's key frame of picture 0, so the next one forward is
  // channel 1's first, at picture 10.
  EXPECT_EQ(frame.pts, FIRST_PTS + 10 * FRAME_US);
  EXPECT_EQ(frame.channel, 1);
  // In the file channel 0's picture 11 comes before channel 1's, but it is passed over: after the
  // jump channel 0 has not had a key frame yet.
  const Frame next = ReadOn(1).at(0);
  EXPECT_EQ(next.channel, 1) << "channel 0 waits for its next key frame";
  EXPECT_EQ(next.pts, FIRST_PTS + 11 * FRAME_US);
}

TEST_P(NavigationTest, SeekLandsOnTheKeyFrameAtOrBeforeTheTarget) {
  struct Case {
    uint64_t target;
    uint64_t keyPts;
    int keyChannel;
  };
  // Key frames lie at pictures 0, 25, ... 225 on channel 0 and 10, 35, ... 235 on channel 1, so
  // the latest before picture 59 is 50.
  const Case cases[] = {
      {FIRST_PTS + 50 * FRAME_US, FIRST_PTS + 50 * FRAME_US, 0},        // a key frame's own time stamp
      {FIRST_PTS + 60 * FRAME_US, FIRST_PTS + 60 * FRAME_US, 1},        // channel 1's
      {FIRST_PTS + 59 * FRAME_US, FIRST_PTS + 50 * FRAME_US, 0},        // between: the latest before
      {FIRST_PTS + 30000000, FIRST_PTS + 235 * FRAME_US, 1},            // past the end: the last
      {0, FIRST_PTS, 0},                                                // before the start: the first
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.target);
    ASSERT_EQ(Seek(test.target), AVFILE_OK);
    // Enough for both channels to start: from picture 50, channel 0 runs alone for 10 frames, then
    // channel 1 joins at 60. From picture 235 just 15 frames are left, all of channel 1.
    const std::vector<Frame> read = ReadOn(60);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read[0].type, AVFILE_FRAME_VIDEO_KEY);
    EXPECT_EQ(read[0].pts, test.keyPts);
    EXPECT_EQ(read[0].channel, test.keyChannel);
    // Each channel starts with a key frame and then goes on picture by picture.
    uint64_t last[2] = {0, 0};
    for (const Frame& frame : read) {
      // A last time stamp of 0 means the channel has not been seen; this works because the stamps
      // start at FIRST_PTS.
      if (!last[frame.channel]) EXPECT_EQ(frame.type, AVFILE_FRAME_VIDEO_KEY) << "channel " << frame.channel;
      else EXPECT_EQ(frame.pts, last[frame.channel] + FRAME_US);
      last[frame.channel] = frame.pts;
    }
  }
}

TEST_P(NavigationTest, BackwardAfterASeekStepsBeforeTheKeyFrameSoughtTo) {
  // The seek returns no frame but counts as standing at picture 50's key frame, so the steps back
  // give 35 on channel 1 and then 25 on channel 0.
  ASSERT_EQ(Seek(FIRST_PTS + 50 * FRAME_US), AVFILE_OK);
  AVFILE_FRAME frame{};
  ASSERT_EQ(AVFILE_FEBackwardIFrame(handle, &frame, nullptr), AVFILE_OK);
  EXPECT_EQ(frame.pts, FIRST_PTS + 35 * FRAME_US);
  EXPECT_EQ(frame.channel, 1);
  ASSERT_EQ(AVFILE_FEBackwardIFrame(handle, &frame, nullptr), AVFILE_OK);
  EXPECT_EQ(frame.pts, FIRST_PTS + 25 * FRAME_US);
  EXPECT_EQ(frame.channel, 0);
}

INSTANTIATE_TEST_SUITE_P(ClosedAndUnclosed, NavigationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Rebuilt" : "Indexed"; });

TEST(AvFileSeek, AFileWithoutKeyFramesHasNothingToSeekTo) {
  TempFolder folder;
  const std::string path = folder.Path("empty.264");
  // No frames at all, but closed normally, with channels 0 and 2 declared.
  ASSERT_EQ(WriteFrames(path, {}, 0x05, 0), AVFILE_OK);
  int handle = 0;
  ASSERT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle), AVFILE_OK);
  AVFILE_FILEINFO info{};
  AVFILE_FEGetFileInfo(handle, &info);
  EXPECT_EQ(info.channelMask, 0x05) << "an empty recording keeps its declared channels";
  EXPECT_EQ(info.durationMs, 0u);
  // Seeking reports that nothing was found, while reading and stepping back report the end of the
  // file.
  EXPECT_EQ(AVFILE_FESeekIFrame(handle, 0, 0), AVFILE_E_NOTFOUND);
  AVFILE_FRAME frame{};
  EXPECT_EQ(AVFILE_FEReadFrame(handle, &frame, nullptr), AVFILE_END);
  EXPECT_EQ(AVFILE_FEBackwardIFrame(handle, &frame, nullptr), AVFILE_END);
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
}
