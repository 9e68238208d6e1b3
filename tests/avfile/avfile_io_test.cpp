// Writing and reading back: frames, the information record, and the open call's forms.

#include <gtest/gtest.h>

#include <filesystem>

#include "avfile/avfile.h"
#include "avfile_fixtures.h"

using namespace avtest;

namespace {

// The first NAL unit types of an access unit (H.264: low 5 bits; H.265: bits 1..6).
std::vector<int> NalTypes(const std::vector<uint8_t>& unit, bool h265) {
  // Collects the type after each 00 00 01 in the unit; a four-byte start code matches from its
  // second zero. For H.264 0x67 gives 7, for H.265 0x40 gives 32.
  std::vector<int> types;
  for (size_t i = 0; i + 4 < unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1)
      types.push_back(h265 ? (unit[i + 3] >> 1) & 0x3F : unit[i + 3] & 0x1F);
  return types;
}

bool Contains(const std::vector<int>& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

TEST(AvFileRoundTrip, FramesComeBackAsWrittenWithTheFileInformation) {
  TempFolder folder;
  const std::string path = folder.Path("four.264");
  // Four channels of 100 pictures, each picture with a voice frame, make the 800 frames expected
  // below; key pictures 0, 25, 50 and 75 on four channels make the 16 key frames.
  const std::vector<Frame> frames = SyntheticFrames(0x0F, 100);
  ASSERT_EQ(WriteFrames(path, frames, 0x0F, 0), AVFILE_OK);

  // A value the open call is not expected to return, so a result that was never stored fails the
  // check.
  int result = -100;
  AVFILE_FILEINFO info{};
  EXPECT_EQ(ReadAll(path, &result, &info), frames);
  EXPECT_EQ(result, AVFILE_OK);
  EXPECT_EQ(info.start.wYear, 2019);
  EXPECT_EQ(info.start.wMonth, 12);
  EXPECT_EQ(info.start.wDay, 31);
  EXPECT_EQ(info.start.wSecond, 30);
  EXPECT_EQ(info.durationMs, 4000u) << "99 intervals of 40 ms and the last picture's 40 ms";
  EXPECT_EQ(info.codec, AVFILE_CODEC_H264);
  EXPECT_EQ(info.channelMask, 0x0F);
  EXPECT_EQ(info.frameCount, 800u);
  EXPECT_EQ(info.keyFrameCount, 16u);
  const uint64_t firstPts = info.firstPts;  // a copy: the packed field is not 8-byte aligned
  EXPECT_EQ(firstPts, 5000000u);
  // Compared as a whole, so a rebuilt or damaged bit next to the indexed one fails too.
  EXPECT_EQ(info.flags, AVFILE_INFO_INDEXED);
  EXPECT_EQ(info.damagedRegions, 0u);
  EXPECT_EQ(info.version, 1);
}

// Lengths where the checksum's parts hand over and where a record outgrows the reader's
// 256 KB stretches, three times over with other lengths and channels, so that records
// start at many offsets modulo 64 and cross stretch boundaries; read back from the
// closed file and from its frames alone (the scan of a file whose writer never closed).
TEST(AvFileRoundTrip, FramesOfEveryLengthComeBackAcrossTheReadersStretchesClosedOrNot) {
  TempFolder folder;
  const std::string path = folder.Path("lengths.264");
  std::vector<Frame> frames;
  uint64_t pts = 1000000;
  for (int round = 0; round < 3; ++round)
    for (const size_t length : {0, 1, 7, 23, 24, 71, 72, 247, 248, 495, 496, 4099, 65537, 262143, 262144, 262145,
                                409600}) {
      // A round has 17 lengths, which 3 does not divide, so each length gets another type in each
      // round: length 0 is a key frame at index 0, audio at 17 and a plain picture at 34.
      const int types[] = {AVFILE_FRAME_VIDEO_KEY, AVFILE_FRAME_VIDEO, AVFILE_FRAME_AUDIO};
      // The round is also the channel, hence the mask 0x07 when writing. The time stamp grows by
      // 40 ms per frame across all rounds.
      Frame frame{pts += 40000, types[frames.size() % 3], round, {}};
      // Rounds 1 and 2 add 5 and 10 bytes, which shifts where the following records start; the cap
      // keeps the longest frame at 409600.
      frame.bytes.resize(std::min<size_t>(length + 5 * round, 409600));
      for (size_t i = 0; i < frame.bytes.size(); ++i)
        frame.bytes[i] = static_cast<uint8_t>(i * 131 + frames.size() * 7);
      frames.push_back(std::move(frame));
    }
  ASSERT_EQ(WriteFrames(path, frames, 0x07, 0), AVFILE_OK);
  // The closed file has to come first: the second pass cuts the index and the closing record off
  // the same file, leaving the last frame's record as its end.
  for (const bool closed : {true, false}) {
    if (!closed) std::filesystem::resize_file(path, RecordEnds(frames).back());
    int result = -100;
    AVFILE_FILEINFO info{};
    const std::vector<Frame> read = ReadAll(path, &result, &info);
    EXPECT_EQ(result, AVFILE_OK);
    EXPECT_EQ(info.flags, closed ? AVFILE_INFO_INDEXED : AVFILE_INFO_REBUILT);
    // Must stop the test on a mismatch, since the loop below indexes read by the positions of
    // frames.
    ASSERT_EQ(read.size(), frames.size()) << (closed ? "closed" : "frames alone");
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_TRUE(read[i] == frames[i]) << "frame " << i << " of " << frames[i].bytes.size() << " bytes, "
                                        << (closed ? "closed" : "frames alone");
  }
}

TEST(AvFileRoundTrip, TheSecondFrameRecordIsClearedAndThePayloadStaysUntilTheNextCall) {
  TempFolder folder;
  const std::string path = folder.Path("one.264");
  const std::vector<Frame> frames = SyntheticFrames(0x01, 3, false);
  // The last argument declares H.265. The payloads are synthetic, so the codec reported below
  // comes from that declaration and not from the bytes.
  ASSERT_EQ(WriteFrames(path, frames, 1, 1), AVFILE_OK);
  int handle = 0;
  ASSERT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle), AVFILE_OK);
  AVFILE_FRAME frame{}, second{};
  // Values other than the cleared ones, so that the checks below show the call wrote to the
  // record.
  second.type = AVFILE_FRAME_VIDEO;
  second.length = 99;
  ASSERT_EQ(AVFILE_FEReadFrame(handle, &frame, &second), AVFILE_OK);
  EXPECT_EQ(second.type, AVFILE_FRAME_NONE);
  EXPECT_EQ(second.length, 0);
  EXPECT_EQ(second.channel, -1);
  // Compared before any further call on the handle, while the payload is still the reader's to
  // show.
  EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), frames[0].bytes);
  AVFILE_FILEINFO info{};
  ASSERT_EQ(AVFILE_FEGetFileInfo(handle, &info), AVFILE_OK);
  EXPECT_EQ(info.codec, AVFILE_CODEC_H265);
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
}

TEST(AvFileRoundTrip, RealStreamsMadeByTheToolKeepEveryPictureAndTheirParameterSets) {
  for (const bool h265 : {false, true}) {
    SCOPED_TRACE(h265 ? "H.265" : "H.264");
    TempFolder folder;
    const std::string path = folder.Path("real.264");
    const std::string stream = FixtureStream(h265, 4);
    // The same stream goes to channels 0 and 3, giving mask 0x09, and the voice to channel 0
    // alone. 100 voice frames of 40 ms last as long as the 4 seconds of pictures.
    std::vector<std::string> arguments = {"--start", "2020-02-29 12:00:00", "0=" + stream, "3=" + stream,
                                          "--voice", "0=" + FixtureVoice(100)};
    if (h265) arguments.push_back("--h265");
    MakeContainer(path, arguments);
    AVFILE_FILEINFO info{};
    const std::vector<Frame> frames = ReadAll(path, nullptr, &info);
    EXPECT_EQ(info.codec, h265 ? AVFILE_CODEC_H265 : AVFILE_CODEC_H264);
    EXPECT_EQ(info.channelMask, 0x09);
    // 4 seconds at 25 pictures per second are 100 pictures on each of two channels, plus the 100
    // voice frames.
    EXPECT_EQ(info.frameCount, 2u * 100 + 100);
    EXPECT_EQ(info.keyFrameCount, 2u * 4);
    EXPECT_EQ(info.durationMs, 4000u);
    EXPECT_EQ(info.start.wMonth, 2);
    EXPECT_EQ(info.start.wDay, 29);
    EXPECT_EQ(info.start.wDayOfWeek, 6) << "29 February 2020 was a Saturday";
    int keys = 0, audio = 0;
    uint64_t lastPts = 0;
    for (const Frame& frame : frames) {
      // Equal time stamps are allowed, because both channels carry the same stream and share its
      // times.
      EXPECT_GE(frame.pts, lastPts) << "file order is time order";
      lastPts = frame.pts;
      if (frame.type == AVFILE_FRAME_AUDIO) {
        ++audio;
        EXPECT_EQ(frame.bytes.size(), 324u);
        continue;
      }
      // The types looked for below are, in H.265, 32, 33 and 34 for the video, sequence and
      // picture parameter sets; in H.264, 7 and 8 for the sequence and picture parameter sets and
      // 5 for an IDR slice.
      const std::vector<int> types = NalTypes(frame.bytes, h265);
      if (frame.type != AVFILE_FRAME_VIDEO_KEY) continue;
      ++keys;
      // Every key frame decodes on its own: the tool put the parameter sets in front.
      if (h265)
        EXPECT_TRUE(Contains(types, 32) && Contains(types, 33) && Contains(types, 34));
      else
        EXPECT_TRUE(Contains(types, 7) && Contains(types, 8) && Contains(types, 5));
    }
    EXPECT_EQ(keys, 8);
    EXPECT_EQ(audio, 100);
  }
}

namespace {

// One call of the open function on a file that holds channels 0, 1 and 4, with the result and the
// channels it must lead to.
struct OpenCase {
  const char* name;
  int selector;
  // A negative value passes a null parameter pointer; the flag is still taken from its own column,
  // so flag 1 without a buffer can be tried.
  int purpose;  // -1: flag 0 and no buffer
  int flag;
  int reserved;
  int expected;
  // Bit c stands for channel c. It is 0 for refused opens and for the information-only open, which
  // gives no frames.
  int channelsRead;  // the channels whose frames come back
};

// The selector's meaning depends on the purpose: 4 is channel 4, mask 0x10, when one channel is
// asked for, while 0x11 as a channel mask is channels 0 and 4. With AVFILE_OPEN_ALL the selectors
// 3 and 5 narrow nothing and all of 0x13 comes back.
const OpenCase OPEN_CASES[] = {
    {"all channels", 0, -1, 0, 0, AVFILE_OK, 0x13},
    {"zero block, selector 0 (information query)", 0, AVFILE_OPEN_ALL, 1, 0, AVFILE_OK, 0x13},
    {"zero block, a channel the file lacks", 3, AVFILE_OPEN_ALL, 1, 0, AVFILE_OK, 0x13},
    {"zero block, a merge mask", 5, AVFILE_OPEN_ALL, 1, 0, AVFILE_OK, 0x13},
    {"one channel", 4, AVFILE_OPEN_ONE_CHANNEL, 1, 0, AVFILE_OK, 0x10},
    {"one channel the file lacks", 2, AVFILE_OPEN_ONE_CHANNEL, 1, 0, AVFILE_E_NOCHANNEL, 0},
    {"one channel out of range", 8, AVFILE_OPEN_ONE_CHANNEL, 1, 0, AVFILE_E_ARG, 0},
    {"channel mask", 0x11, AVFILE_OPEN_CHANNEL_MASK, 1, 0, AVFILE_OK, 0x11},
    {"empty channel mask", 0, AVFILE_OPEN_CHANNEL_MASK, 1, 0, AVFILE_E_ARG, 0},
    {"information only", 0, AVFILE_OPEN_INFO_ONLY, 1, 0, AVFILE_OK, 0},
    {"unknown purpose", 0, 9, 1, 0, AVFILE_E_ARG, 0},
    {"selector out of range", 256, -1, 0, 0, AVFILE_E_ARG, 0},
    {"negative selector", -1, AVFILE_OPEN_ALL, 1, 0, AVFILE_E_ARG, 0},
    {"flag 1 without a buffer", 0, -1, 1, 0, AVFILE_E_ARG, 0},
    {"unknown flag", 0, AVFILE_OPEN_ALL, 2, 0, AVFILE_E_ARG, 0},
    {"reserved argument not 0", 0, -1, 0, 1, AVFILE_E_ARG, 0},
};

}  // namespace

TEST(AvFileOpen, SelectorFlagAndBufferSayWhatIsRead) {
  TempFolder folder;
  const std::string path = folder.Path("three.264");
  // Three channels of 30 pictures with a voice frame each make 180 frames, 60 per channel.
  ASSERT_EQ(WriteFrames(path, SyntheticFrames(0x13, 30), 0x13, 0), AVFILE_OK);
  for (const OpenCase& test : OPEN_CASES) {
    SCOPED_TRACE(test.name);
    AVFILE_OPENPARAM param{};
    param.purpose = test.purpose;
    // Neither 0 nor a valid handle, so a refused open must itself have set the handle to 0.
    int handle = -7;
    const int result =
        AVFILE_FEOpenFile(path.c_str(), test.selector, test.purpose >= 0 ? &param : nullptr, test.flag,
                          test.reserved, &handle);
    EXPECT_EQ(result, test.expected);
    if (result != AVFILE_OK) {
      EXPECT_EQ(handle, 0);
      continue;
    }
    EXPECT_GT(handle, 0);
    AVFILE_FILEINFO info{};
    EXPECT_EQ(AVFILE_FEGetFileInfo(handle, &info), AVFILE_OK);
    EXPECT_EQ(info.channelMask, 0x13) << "the information is the file's whatever is read";
    EXPECT_EQ(info.frameCount, 180u);
    int seen = 0, frames = 0;
    AVFILE_FRAME frame{};
    int read;
    // The code that ends the loop is kept, because the end of the file and a mode that refuses
    // reading are told apart by it below.
    while ((read = AVFILE_FEReadFrame(handle, &frame, nullptr)) == AVFILE_OK) {
      seen |= 1 << frame.channel;
      ++frames;
    }
    if (test.purpose == AVFILE_OPEN_INFO_ONLY) {
      EXPECT_EQ(read, AVFILE_E_MODE);
      EXPECT_EQ(AVFILE_FESeekIFrame(handle, 0, 0), AVFILE_E_MODE);
      EXPECT_EQ(AVFILE_FEForwardIFrame(handle, &frame, nullptr), AVFILE_E_MODE);
    } else {
      EXPECT_EQ(read, AVFILE_END);
      // 60 frames for each channel read: mask 0x11 has two bits set and gives 120.
      EXPECT_EQ(frames, 60 * __builtin_popcount(test.channelsRead));
    }
    EXPECT_EQ(seen, test.channelsRead);
    EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
  }
}

TEST(AvFileOpen, PathsThatAreNoContainerFileAreRefused) {
  TempFolder folder;
  int handle = -7;
  EXPECT_EQ(AVFILE_FEOpenFile(nullptr, 0, nullptr, 0, 0, &handle), AVFILE_E_ARG);
  // The handle is cleared even when the path argument is refused.
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(AVFILE_FEOpenFile(folder.Path("x").c_str(), 0, nullptr, 0, 0, nullptr), AVFILE_E_ARG);
  EXPECT_EQ(AVFILE_FEOpenFile(folder.Path("missing.264").c_str(), 0, nullptr, 0, 0, &handle), AVFILE_E_OPEN);
  EXPECT_EQ(AVFILE_FEOpenFile(folder.Path("").c_str(), 0, nullptr, 0, 0, &handle), AVFILE_E_OPEN)
      << "a folder is no file";
  // A device that delivers zeros without end: it can be opened and read, but is no regular file.
  EXPECT_EQ(AVFILE_FEOpenFile("/dev/zero", 0, nullptr, 0, 0, &handle), AVFILE_E_OPEN);
}

TEST(AvFileFormat, EveryRecordCarriesTheDocumentedChecksums) {
  TempFolder folder;
  const std::string path = folder.Path("sums.264");
  std::vector<Frame> frames = SyntheticFrames(0x03, 30);
  // Adds single payloads from 1 byte to 409600 to the synthetic frames, with lengths just below,
  // at and above 256.
  for (const size_t length : {size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{4099}, size_t{409600}}) {
    // Takes the last frame's time stamp, so time does not run backwards in the file.
    Frame frame{frames.back().pts, AVFILE_FRAME_VIDEO, 0, std::vector<uint8_t>(length)};
    for (size_t i = 0; i < length; ++i) frame.bytes[i] = static_cast<uint8_t>(i * 131 + length);
    frames.push_back(frame);
  }
  ASSERT_EQ(WriteFrames(path, frames, 0x03, 0), AVFILE_OK);
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 64u);
  EXPECT_EQ(Get32(bytes, 60), Crc32c(bytes.data(), 60));
  size_t records = 0;
  // Walks the file by the lengths the records state. The two assertions in the loop keep the
  // header and the payload inside the bytes before they are used, and the walk must end exactly at
  // the end of the file.
  for (size_t at = 64; at < bytes.size(); ++records) {
    ASSERT_LE(at + 32, bytes.size());
    const uint32_t length = Get32(bytes, at + 8);
    ASSERT_LE(at + 32 + length, bytes.size());
    EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 4), "AVFR");
    // Frames count up from 0, and the minimum holds the number at the frame count after them: with
    // 126 frames, the index and the closing record both carry 126.
    EXPECT_EQ(Get32(bytes, at + 12), std::min<uint32_t>(static_cast<uint32_t>(records), frames.size()))
        << "the sequence number";
    // The payload's sum starts from the sum of the header's first 24 bytes, so it ties the payload
    // to its own header fields.
    EXPECT_EQ(Get32(bytes, at + 24), Crc32c(bytes.data() + at + 32, length, Crc32c(bytes.data() + at, 24)));
    EXPECT_EQ(Get32(bytes, at + 28), Crc32c(bytes.data() + at, 28));
    at += 32 + length;
  }
  EXPECT_EQ(records, frames.size() + 2) << "the frames, the index and the closing record";
}
