// Position frames in container files: the opens that play pictures and sound read a
// file with positions exactly as the same file without them, the positions open reads
// the positions alone, and a frame kind the reader does not know is passed over.

#include <gtest/gtest.h>

#include <string>

#include "avfile/avfile.h"
#include "avfile_fixtures.h"

using namespace avtest;

namespace {

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A position every 25 pictures, at the time of the picture it follows.
std::vector<Frame> WithPositions(const std::vector<Frame>& media, std::vector<Frame>& positions) {
  std::vector<Frame> all;
  int pictures = 0;
  for (const Frame& frame : media) {
    all.push_back(frame);
    if (frame.type == AVFILE_FRAME_AUDIO || pictures++ % 25) continue;
    Frame position;
    position.pts = frame.pts;
    position.type = AVFILE_FRAME_POSITION;
    position.bytes = Text("$GPRMC,position " + std::to_string(positions.size()) + "*00\r\n");
    positions.push_back(position);
    all.push_back(position);
  }
  return all;
}

// Every frame the positions open returns.
std::vector<Frame> ReadPositions(const std::string& path) {
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_POSITIONS;
  int handle = 0;
  EXPECT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, &param, 1, 0, &handle), AVFILE_OK);
  std::vector<Frame> read;
  AVFILE_FRAME frame{};
  while (handle && AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK)
    read.push_back(
        Frame{frame.pts, frame.type, frame.channel, std::vector<uint8_t>(frame.data, frame.data + frame.length)});
  AVFILE_FECloseFile(handle);
  return read;
}

// The figures a file's information gives of its pictures and sound.
void ExpectSameFigures(const AVFILE_FILEINFO& a, const AVFILE_FILEINFO& b) {
  EXPECT_EQ(a.durationMs, b.durationMs);
  EXPECT_EQ(static_cast<uint64_t>(a.firstPts), static_cast<uint64_t>(b.firstPts));  // packed: copied first
  EXPECT_EQ(a.frameCount, b.frameCount);
  EXPECT_EQ(a.keyFrameCount, b.keyFrameCount);
  EXPECT_EQ(a.channelMask, b.channelMask);
  EXPECT_EQ(a.flags & AVFILE_INFO_DAMAGED, 0u);
  EXPECT_EQ(b.flags & AVFILE_INFO_DAMAGED, 0u);
}

class PositionFrames : public ::testing::TestWithParam<bool> {  // true: the writer never closed
 protected:
  void SetUp() override {
    media = SyntheticFrames(0x06, 100);  // channels 1 and 2, so that channel 0 is no channel of the file
    all = WithPositions(media, positions);
    Write("plain.264", media);
    Write("positions.264", all);
  }
  void Write(const std::string& name, const std::vector<Frame>& frames) {
    const std::string path = folder.Path(name);
    ASSERT_EQ(WriteFrames(path, frames, 0x06, 0), AVFILE_OK);
    if (!GetParam()) return;
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(RecordEnds(frames).back());  // the index and the closing record never written
    WriteBytes(path, bytes);
  }

  TempFolder folder;
  std::vector<Frame> media, positions, all;
};

TEST_P(PositionFrames, AFileWithPositionsReadsAsTheSameFileWithout) {
  AVFILE_FILEINFO plain{}, withPositions{};
  EXPECT_EQ(ReadAll(folder.Path("plain.264"), nullptr, &plain), media);
  EXPECT_EQ(ReadAll(folder.Path("positions.264"), nullptr, &withPositions), media);
  ExpectSameFigures(plain, withPositions);
  EXPECT_EQ(withPositions.channelMask, 0x06);
  EXPECT_EQ(!!(withPositions.flags & AVFILE_INFO_REBUILT), GetParam());
  // The key-frame calls and seeks walk the pictures alone.
  for (const std::string name : {"plain.264", "positions.264"}) {
    int handle = 0;
    ASSERT_EQ(AVFILE_FEOpenFile(folder.Path(name).c_str(), 0, nullptr, 0, 0, &handle), AVFILE_OK);
    AVFILE_FRAME frame{};
    int keys = 0;
    while (AVFILE_FEForwardIFrame(handle, &frame, nullptr) == AVFILE_OK) {
      EXPECT_EQ(frame.type, AVFILE_FRAME_VIDEO_KEY);
      ++keys;
    }
    EXPECT_EQ(keys, static_cast<int>(plain.keyFrameCount));
    ASSERT_EQ(AVFILE_FESeekIFrame(handle, static_cast<uint32_t>(media[0].pts + 2000000), 0), AVFILE_OK);
    ASSERT_EQ(AVFILE_FEReadFrame(handle, &frame, nullptr), AVFILE_OK);
    EXPECT_EQ(frame.type, AVFILE_FRAME_VIDEO_KEY);
    AVFILE_FECloseFile(handle);
  }
}

TEST_P(PositionFrames, ThePositionsOpenReadsThePositionsAlone) {
  EXPECT_EQ(ReadPositions(folder.Path("positions.264")), positions);
  EXPECT_TRUE(ReadPositions(folder.Path("plain.264")).empty());
}

TEST_P(PositionFrames, AFrameKindTheReaderDoesNotKnowIsPassedOver) {
  // The first position becomes a kind of a later format version, its checksums sealed.
  const std::string path = folder.Path("positions.264");
  std::vector<uint8_t> bytes = ReadBytes(path);
  const std::vector<uint64_t> ends = RecordEnds(all);
  size_t at = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].type == AVFILE_FRAME_POSITION) {
      at = i ? ends[i - 1] : 64;
      break;
    }
  ASSERT_EQ(bytes[at + 4], AVFILE_FRAME_POSITION);
  bytes[at + 4] = 9;
  SealRecord(bytes, at);
  WriteBytes(path, bytes);
  AVFILE_FILEINFO info{};
  EXPECT_EQ(ReadAll(path, nullptr, &info), media);
  EXPECT_EQ(info.flags & AVFILE_INFO_DAMAGED, 0u);
  EXPECT_EQ(ReadPositions(path), std::vector<Frame>(positions.begin() + 1, positions.end()));
}

INSTANTIATE_TEST_SUITE_P(ClosedAndUnclosed, PositionFrames, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NeverClosed" : "Closed"; });

TEST(PositionFrameWriter, RefusesPositionsOfOtherChannelsAndOverlongOnes) {
  TempFolder folder;
  int handle = 0;
  ASSERT_EQ(AVFILE_FWOpenFile(folder.Path("p.264").c_str(), 0x01, nullptr, 0, 0, &handle), AVFILE_OK);
  std::vector<uint8_t> payload(AVFILE_MAX_POSITION_BYTES + 1, 'x');
  struct Case {
    int channel, length, expected;
  };
  for (const Case& c : {Case{1, 10, AVFILE_E_ARG}, Case{0, AVFILE_MAX_POSITION_BYTES + 1, AVFILE_E_ARG},
                        Case{0, AVFILE_MAX_POSITION_BYTES, AVFILE_OK}, Case{0, 0, AVFILE_OK}}) {
    AVFILE_FRAME frame{};
    frame.type = AVFILE_FRAME_POSITION;
    frame.channel = c.channel;
    frame.length = c.length;
    frame.data = payload.data();
    EXPECT_EQ(AVFILE_FWWriteFrame(handle, &frame), c.expected) << c.channel << "/" << c.length;
  }
  ASSERT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
  EXPECT_EQ(ReadPositions(folder.Path("p.264")).size(), 2u);
}

}  // namespace
