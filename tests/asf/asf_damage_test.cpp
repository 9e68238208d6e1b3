// Truncated, damaged and unfinished files: refused, or read up to (and past) the
// damage; never a crash or an overrun (the sanitizer build runs these too).

#include <gtest/gtest.h>

#include <random>

#include "asf_fixtures.h"

namespace {

class AsfDamage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new TempFolder;
    recording = MakeRecording(*folder, MakeH264Stream(*folder, "in.h264", 2, 25));
    original = ReadBytes(recording);
    ASF_READER r = nullptr;
    ASF_CreateReader(&r, recording.c_str());
    frames = ReadAllFrames(r);
    ASF_DestroyReader(r);
  }
  static void TearDownTestSuite() { delete folder; }

  // Opens path; when it opens, reads every frame (and seeks once) and returns them.
  static std::vector<ReadFrameCopy> ReadDamaged(const std::string& path, int* result) {
    ASF_READER r = nullptr;
    *result = ASF_CreateReader(&r, path.c_str());
    if (*result != ASF_OK) {
      EXPECT_EQ(r, nullptr);
      return {};
    }
    ASF_FILEINFO info{};
    EXPECT_EQ(ASF_ReadFileInfo(r, &info), ASF_OK);
    std::vector<ReadFrameCopy> read = ReadAllFrames(r);
    EXPECT_EQ(ASF_SeekFrame(r, 0, 1500, 0), ASF_OK);
    ReadAllFrames(r);
    ASF_DestroyReader(r);
    return read;
  }

  static TempFolder* folder;
  static std::string recording;
  static std::vector<uint8_t> original;
  static std::vector<ReadFrameCopy> frames;
};
TempFolder* AsfDamage::folder = nullptr;
std::string AsfDamage::recording;
std::vector<uint8_t> AsfDamage::original;
std::vector<ReadFrameCopy> AsfDamage::frames;

bool SameFrame(const ReadFrameCopy& a, const ReadFrameCopy& b) {
  return a.timeMs == b.timeMs && a.stream == b.stream && a.kind == b.kind && a.data == b.data;
}

TEST_F(AsfDamage, ATruncatedFileGivesTheFramesBeforeTheCut) {
  ASSERT_GT(frames.size(), 100u);
  const std::string path = folder->Path("cut.asf");
  for (size_t length = 0; length < original.size(); length += 173) {
    WriteBytes(path, std::vector<uint8_t>(original.begin(), original.begin() + static_cast<long>(length)));
    int result = 0;
    const std::vector<ReadFrameCopy> read = ReadDamaged(path, &result);
    if (result != ASF_OK) {
      EXPECT_TRUE(result == ASF_ERR_FORMAT || result == ASF_ERR_IO) << result;
      continue;
    }
    ASSERT_LE(read.size(), frames.size());
    for (size_t i = 0; i < read.size(); ++i) ASSERT_TRUE(SameFrame(read[i], frames[i])) << length << " " << i;
  }
}

TEST_F(AsfDamage, DamagedPacketsAreSkippedAndTheRestIsRead) {
  std::mt19937 random(11);
  const std::string path = folder->Path("flipped.asf");
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bytes = original;
    const int flips = 1 + round % 8;
    // Rounds below 10 damage the header too; the rest only the packets.
    const size_t from = round < 10 ? 0 : 700;
    for (int i = 0; i < flips; ++i)
      bytes[from + random() % (bytes.size() - from)] ^= static_cast<uint8_t>(1 + random() % 255);
    WriteBytes(path, bytes);
    int result = 0;
    const std::vector<ReadFrameCopy> read = ReadDamaged(path, &result);
    for (const ReadFrameCopy& f : read) EXPECT_LE(f.data.size(), static_cast<size_t>(ASF_MAX_FRAME_BYTES));
    if (round >= 10 && result == ASF_OK) {
      EXPECT_GT(read.size(), frames.size() / 2) << "round " << round;
    }
  }
}

TEST_F(AsfDamage, HeaderFaultsAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {"header GUID", 0, {0x31}, ASF_ERR_FORMAT},
      {"header size beyond the file", 16, {0xFF, 0xFF, 0xFF, 0x7F}, ASF_ERR_FORMAT},
      {"file properties size beyond the header", 46, {0xFF, 0xFF, 0x00, 0x00}, ASF_ERR_FORMAT},
      {"packet size 0", 30 + 24 + 68, {0, 0, 0, 0, 0, 0, 0, 0}, ASF_ERR_UNSUPPORTED},
      {"packet sizes differ", 30 + 24 + 68, {0x80, 0x0C, 0, 0, 0x00, 0x10, 0, 0}, ASF_ERR_UNSUPPORTED},
  };
  const std::string path = folder->Path("header.asf");
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = original;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    WriteBytes(path, bytes);
    ASF_READER r = nullptr;
    EXPECT_EQ(ASF_CreateReader(&r, path.c_str()), c.expected) << c.what;
    EXPECT_EQ(r, nullptr);
  }
}

// A data object whose size is absurd (it would wrap past the end of any file) and whose
// packet count is missing, as the fuzzer once made it, is read by the packets the file
// really holds.
TEST_F(AsfDamage, AnAbsurdDataObjectSizeReadsThePacketsTheFileHolds) {
  std::vector<uint8_t> bytes = original;
  uint64_t headerBytes = 0;
  for (int i = 7; i >= 0; --i) headerBytes = headerBytes << 8 | bytes[16 + i];
  ASSERT_LT(headerBytes + 24, bytes.size());
  std::fill_n(bytes.begin() + static_cast<long>(headerBytes + 16), 8, uint8_t{0xFF});
  bytes[headerBytes + 16] = 0xF0;
  std::fill_n(bytes.begin() + static_cast<long>(headerBytes + 40), 8, uint8_t{0});  // no packet count
  const std::string path = folder->Path("data_size.asf");
  WriteBytes(path, bytes);
  int result = 0;
  const std::vector<ReadFrameCopy> read = ReadDamaged(path, &result);
  ASSERT_EQ(result, ASF_OK);
  ASSERT_EQ(read.size(), frames.size());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(SameFrame(read[i], frames[i])) << "frame " << i;
}

// A recorder that loses power leaves the header as writing began: the broadcast flag,
// no counts, no duration, no index. The reader counts the packets and finds the end.
TEST_F(AsfDamage, AnUnfinishedRecordingOpensWithItsDuration) {
  const std::string path = folder->Path("unfinished.asf");
  const std::string snapshot = folder->Path("snapshot.asf");
  ASF_WRITER w = nullptr;
  ASSERT_EQ(ASF_CreateWriter(&w, path.c_str()), ASF_OK);
  ASF_VIDEO_PARAMS video{};
  video.frameRate = 25;
  int handle = -1;
  ASSERT_EQ(ASF_SetVideoStreamParams(w, &handle, &video), ASF_OK);
  ASSERT_EQ(ASF_BeginWriting(w), ASF_OK);
  std::vector<uint8_t> frame(1000, 0x5A);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(ASF_WriteFrame(w, handle, i * 40, frame.data(), 1000, i % 25 == 0), ASF_OK);
  WriteBytes(snapshot, ReadBytes(path));  // what the disk holds at the power loss
  ASF_EndWriting(w);
  ASF_DestroyWriter(w);

  ASF_READER r = nullptr;
  ASSERT_EQ(ASF_CreateReader(&r, snapshot.c_str()), ASF_OK);
  ASF_FILEINFO info{};
  ASF_ReadFileInfo(r, &info);
  EXPECT_EQ(info.recovered, 1);
  EXPECT_EQ(info.fileFlags & 1, 1u);
  EXPECT_GT(info.dataPackets, 0);
  EXPECT_GT(info.durationMs, 10000);
  EXPECT_LE(info.durationMs, 20000);
  const std::vector<ReadFrameCopy> read = ReadAllFrames(r);
  EXPECT_GT(read.size(), 250u);
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].timeMs, static_cast<int64_t>(i) * 40);
  ASSERT_EQ(ASF_SeekFrame(r, 0, 5000, 0), ASF_OK) << "seeking scans the packets";
  ASF_FRAME f{};
  ASSERT_EQ(ASF_ReadFrame(r, &f), ASF_OK);
  EXPECT_EQ(f.timeMs, 5000);
  ASF_FreeFrame(&f);
  ASF_DestroyReader(r);
}

}  // namespace
