/*
 * Checks AsfRecordingReader against ASF files on disk: where start time and channel come from, how
 * frames are laid out in the caller's buffer, and what the end, an undersized buffer or a failed
 * open leave behind. One two-second recording is made for the whole suite. The tests open it
 * directly, copy it under other names, or write small files of their own beside it. Results are
 * read both from return values and from the reader's public fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "asf_fixtures.h"
#include "jobs/asf_recording_reader.h"

namespace {

// Copies the four characters as they lie in memory, the same way the tests fetch a code from the
// buffer, so the comparison does not depend on byte order. The text needs at least four
// characters.
uint32_t Code(const char* text) {
  uint32_t v;
  std::memcpy(&v, text, 4);
  return v;
}

class FBAsfFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first because the stream and the recording are both created inside it.
    folder = new TempFolder;
    stream = MakeH264Stream(*folder, "in.h264", 2, 25);
    // The first test expects this date, time and channel back from the reader.
    recording = MakeRecording(*folder, stream, {"--date", "2019-03-05", "--time", "09:30:15", "--channel", "2"});
  }
  static void TearDownTestSuite() { delete folder; }

  // A copy of the recording at folder/<dir>/<name>.
  static std::string CopyAs(const std::string& dir, const std::string& name) {
    // Only the path differs from the original, so any change in the result comes from the folder
    // or file name.
    std::filesystem::create_directories(folder->Path(dir));
    const std::string path = folder->Path(dir + "/" + name);
    std::filesystem::copy_file(recording, path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // Shared by all tests, which leave the recording itself unchanged and write under other names.
  static TempFolder* folder;
  static std::string stream;
  static std::string recording;
};
TempFolder* FBAsfFile::folder = nullptr;
std::string FBAsfFile::stream;
std::string FBAsfFile::recording;

TEST_F(FBAsfFile, TheRecordersFolderAndNameGiveStartAndChannel) {
  EXPECT_EQ(std::filesystem::path(recording).filename().string().size(), 17u);
  EXPECT_EQ(std::filesystem::path(recording).parent_path().filename(), "2019-03-05");
  AsfRecordingReader f;
  int kind = 0, channel = 0;
  ASSERT_EQ(f.Open(recording.c_str(), &kind, &channel), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(channel, 2);
  EXPECT_EQ(f.m_isOpen, 1);
  EXPECT_STREQ(f.m_path, recording.c_str());
  EXPECT_EQ(f.m_startYear, 2019);
  EXPECT_EQ(f.m_startMonth, 3);
  EXPECT_EQ(f.m_startDay, 5);
  EXPECT_EQ(f.m_startHour, 9);
  EXPECT_EQ(f.m_startMinute, 30);
  EXPECT_EQ(f.m_startSecond, 15);
  // 2 s of file plus 2; the first video frame at 0 ms gives firstTime -1000 µs.
  EXPECT_EQ(f.m_firstTime, -1000);
  EXPECT_EQ(f.m_durationSec, 4);
  EXPECT_EQ(f.m_zeroDuration, 0);
  // The start 09:30:15 plus 4 seconds. All eight integers are compared, so the last two must be 0
  // as well.
  const int end[8] = {2019, 3, 5, 9, 30, 19, 0, 0};
  EXPECT_EQ(std::memcmp(f.m_endTime, end, sizeof end), 0);
}

TEST_F(FBAsfFile, NamesDecideTimesAndChannelOrTheFileDoes) {
  struct Case {
    const char* dir;
    const char* name;
    int year, month, day, hour, minute, second, channel;
  } cases[] = {
      // Another name length: the file's own time (2019-03-05 09:30:15) and channel 1.
      {"misc", "recording.asf", 2019, 3, 5, 9, 30, 15, 1},
      {"2021-07-09", "camera2.asf", 2021, 7, 9, 9, 30, 15, 1},
      // 19 characters, and the clamps of hour, minute, second and channel.
      {"2019-13-45", "F235960_0070000.asf", 2019, 1, 1, 23, 59, 0, 1},
      {"1969-01-01", "F245999_003xx.asf", 2000, 1, 1, 0, 59, 0, 3},
      {"2037-02-03", "G093015_002xx.asf", 2000, 2, 3, 9, 30, 15, 1},
      {"2019-03-0", "F1_2.asf", 2019, 3, 5, 9, 30, 15, 1},
  };
  // Folder and file name are judged separately: 2021-07-09 supplies the date while camera2.asf
  // leaves the time to the file. The channel comes from the name alone, for the recording was made
  // with channel 2 and still gives 1 under another name. An out-of-range part is replaced by
  // itself: in F245999_003xx.asf hour 24 becomes 0 and second 99 becomes 0, while minute 59 and
  // channel 3 stay.
  for (const Case& c : cases) {
    AsfRecordingReader f;
    int kind = 0, channel = 0;
    ASSERT_EQ(f.Open(CopyAs(c.dir, c.name).c_str(), &kind, &channel), 1) << c.name;
    EXPECT_EQ(f.m_startYear, c.year) << c.dir << "/" << c.name;
    EXPECT_EQ(f.m_startMonth, c.month) << c.dir << "/" << c.name;
    EXPECT_EQ(f.m_startDay, c.day) << c.dir << "/" << c.name;
    EXPECT_EQ(f.m_startHour, c.hour) << c.name;
    EXPECT_EQ(f.m_startMinute, c.minute) << c.name;
    EXPECT_EQ(f.m_startSecond, c.second) << c.name;
    EXPECT_EQ(channel, c.channel) << c.name;
  }
}

TEST_F(FBAsfFile, AMonthByteOf13GivesMonth1AndTheEndTimeRollsInUtc) {
  // This name holds no time, so the start has to come from the values stored in the file.
  const std::string path = folder->Path("month13.asf");
  ASF_WRITER w = nullptr;
  ASSERT_EQ(ASF_CreateWriter(&w, path.c_str()), ASF_OK);
  ASF_VIDEO_PARAMS v{};
  ASF_AUDIO_PARAMS a{};
  // Two digits, read back as 2020.
  a.infoYear = 20;
  a.infoMonth = 13;
  a.infoDay = 31;
  a.infoHour = 23;
  a.infoMinute = 59;
  a.infoSecond = 58;
  int video = -1, audio = -1;
  ASSERT_EQ(ASF_SetVideoStreamParams(w, &video, &v), ASF_OK);
  ASSERT_EQ(ASF_SetAudioStreamParams(w, &audio, &a), ASF_OK);
  ASSERT_EQ(ASF_BeginWriting(w), ASF_OK);
  // A start code and one H.264 unit byte; 0x65 & 0x1F is 5, a key picture.
  const uint8_t frame[4] = {0, 0, 1, 0x65};
  ASSERT_EQ(ASF_WriteFrame(w, video, 500, frame, 4, 1), ASF_OK);
  ASSERT_EQ(ASF_WriteFrame(w, video, 3500, frame, 4, 1), ASF_OK);
  ASSERT_EQ(ASF_EndWriting(w), ASF_OK);
  ASF_DestroyWriter(w);
  AsfRecordingReader f;
  int kind = 0;
  // The channel pointer may be null; the open still succeeds.
  ASSERT_EQ(f.Open(path.c_str(), &kind, nullptr), 1);
  EXPECT_EQ(f.m_startYear, 2020);
  EXPECT_EQ(f.m_startMonth, 1);
  EXPECT_EQ(f.m_startDay, 31);
  // The first frame's 500 ms are 500000 µs, less 1000, just as 0 ms gave -1000 for the shared
  // recording.
  EXPECT_EQ(f.m_firstTime, 499000);
  // Integer division drops the half second: 6 + 2 = 8.
  EXPECT_EQ(f.m_durationSec, 6500 / 1000 + 2);  // durationSeconds 6, firstTime under a second
  // 2020-01-31 23:59:58 + 8 s.
  const int end[8] = {2020, 2, 1, 0, 0, 6, 0, 0};
  // Second 58 plus 8 is 66, which carries through minute, hour and day into February and leaves 6.
  EXPECT_EQ(std::memcmp(f.m_endTime, end, sizeof end), 0);
}

TEST_F(FBAsfFile, FramesComeBehindTheirHeaderAndTheEndReportsTheDuration) {
  AsfRecordingReader f;
  int kind = 0;
  ASSERT_EQ(f.Open(recording.c_str(), &kind, nullptr), 1);
  std::vector<uint8_t> buffer(AsfRecordingReader::kFrameBufferBytes);
  int length = -1;
  int counts[4] = {};  // 00dc, 01dc, 01wb, 99dc
  // Below any valid stamp, so the first video frame passes the rising check.
  int64_t lastVideoStamp = -1;
  bool first = true;
  while (f.ReadFrame(buffer.data(), &length, buffer.size()) == 1) {
    // Each frame starts with 16 bytes: code at 0, size at 4, stamp at 8.
    ASSERT_GE(length, 16);
    uint32_t code, size;
    int64_t stamp;
    std::memcpy(&code, buffer.data(), 4);
    std::memcpy(&size, buffer.data() + 4, 4);
    std::memcpy(&stamp, buffer.data() + 8, 8);
    // The size leaves out the code and itself but counts the stamp: an audio frame of 340 bytes in
    // all says 332.
    EXPECT_EQ(size, static_cast<uint32_t>(length - 8));
    if (first) {
      EXPECT_EQ(code, Code("00dc")) << "a recording starts with a key frame";
      EXPECT_EQ(stamp, 1000);
      first = false;
    }
    if (code == Code("00dc")) ++counts[0];
    else if (code == Code("01dc")) ++counts[1];
    else if (code == Code("01wb")) ++counts[2];
    else if (code == Code("99dc")) ++counts[3];
    else ADD_FAILURE() << "code " << code;
    // Only these two video codes must have rising stamps; the other kinds are not held to it.
    if (code == Code("00dc") || code == Code("01dc")) {
      EXPECT_GT(stamp, lastVideoStamp);
      lastVideoStamp = stamp;
    }
    // Stamps are in microseconds and the divisions round down, so the first one, 1000, is 1 ms and
    // 0 s.
    EXPECT_EQ(f.m_positionMs, stamp / 1000);
    EXPECT_EQ(f.m_positionSec, stamp / 1000000);
    if (code == Code("01wb")) {
      EXPECT_EQ(length, 16 + 324);
    }
  }
  // Two seconds at 25 frames are 50 pictures; a key frame every 25 makes 2 of them key frames and
  // 48 not.
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 48);
  EXPECT_EQ(counts[2], 50);
  EXPECT_EQ(counts[3], 2);
  EXPECT_EQ(length, 0);
  // At the end m_positionMs takes the value of m_durationSec, here 4, and no longer follows the
  // last stamp.
  EXPECT_EQ(f.m_positionMs, f.m_durationSec);
  EXPECT_EQ(f.m_endOfFile, 1);
  EXPECT_EQ(f.ReadFrame(buffer.data(), &length, buffer.size()), 0) << "and again";

  // Rewinding also lifts the end state: reading works again and starts at the key frame.
  ASSERT_EQ(f.Rewind(), 1);
  EXPECT_EQ(f.m_positionSec, 0);
  ASSERT_EQ(f.ReadFrame(buffer.data(), &length, buffer.size()), 1);
  uint32_t code;
  std::memcpy(&code, buffer.data(), 4);
  EXPECT_EQ(code, Code("00dc"));
}

TEST_F(FBAsfFile, AFrameLargerThanTheBufferIsAnEmptyStep) {
  AsfRecordingReader f;
  int kind = 0;
  ASSERT_EQ(f.Open(recording.c_str(), &kind, nullptr), 1);
  // Room for the 16-byte header but not for the key frame that comes first.
  uint8_t small[64];
  int length = -1;
  // A result of 1 with length 0 means nothing was delivered this time, not that the file has
  // ended; a reading loop must go on until it gets 0.
  ASSERT_EQ(f.ReadFrame(small, &length, sizeof small), 1) << "the key frame does not fit";
  EXPECT_EQ(length, 0);
  std::vector<uint8_t> buffer(AsfRecordingReader::kFrameBufferBytes);
  ASSERT_EQ(f.ReadFrame(buffer.data(), &length, buffer.size()), 1);
  EXPECT_GT(length, 16);
}

TEST_F(FBAsfFile, OpenFailsCleanly) {
  // This file exists but holds no ASF header, unlike the missing one; the short name covers a path
  // without any folder.
  WriteBytes(folder->Path("plain.asf"), std::vector<uint8_t>(100, 7));
  for (const std::string& path : {std::string("a.b"), folder->Path("missing.asf"), folder->Path("plain.asf")}) {
    AsfRecordingReader f;
    int kind = 0, channel = 0;
    EXPECT_EQ(f.Open(path.c_str(), &kind, &channel), 0) << path;
    EXPECT_EQ(f.m_isOpen, 0);
    EXPECT_EQ(f.m_reader, nullptr);
    EXPECT_EQ(f.m_channel, -1);
    // Set to a value the reader would not give, so the check below proves that a read without an
    // open file writes 0.
    int length = -1;
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(f.ReadFrame(buffer.data(), &length, buffer.size()), 0);
    EXPECT_EQ(length, 0);
  }
}

}  // namespace
