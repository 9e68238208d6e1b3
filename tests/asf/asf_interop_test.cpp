// Interoperability both ways: what libasf writes, ffprobe and ffmpeg read and decode;
// what ffmpeg writes as ASF, libasf reads frame by frame.

#include <gtest/gtest.h>

#include <sstream>

#include "asf_fixtures.h"

namespace {

class AsfInterop : public ::testing::Test {
 protected:
  // Made once for the whole suite, since it starts ffmpeg; the tests only read the stream and put
  // their own files in the same folder.
  static void SetUpTestSuite() {
    folder = new TempFolder;
    stream = MakeH264Stream(*folder, "in.h264", 2, 25);
  }
  static void TearDownTestSuite() { delete folder; }
  static TempFolder* folder;
  static std::string stream;
};
TempFolder* AsfInterop::folder = nullptr;
std::string AsfInterop::stream;

// Returns the value of the first line that starts with "key=", or an empty string when there is
// none. Matching at the line's start matters: for the key "width", "width=352" gives "352" while
// "coded_width=352" is passed over.
std::string Field(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

TEST_F(AsfInterop, FfprobeSeesTheStreamsCodecAndDuration) {
  const std::string file = MakeRecording(*folder, stream);
  // With -count_frames ffprobe decodes the stream and counts, so the 50 below (2 seconds at 25 per
  // second) does not rest on a number in the file's header.
  const CommandResult video =
      RunCaptured({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                   "stream=codec_name,codec_type,width,height,nb_read_frames", "-of", "default=nw=1", file});
  ASSERT_EQ(video.exitCode, 0) << video.output;
  EXPECT_EQ(Field(video.output, "codec_name"), "h264");
  EXPECT_EQ(Field(video.output, "codec_type"), "video");
  EXPECT_EQ(Field(video.output, "width"), "352");
  EXPECT_EQ(Field(video.output, "height"), "288");
  EXPECT_EQ(Field(video.output, "nb_read_frames"), "50");
  const CommandResult format = RunCaptured(
      {"ffprobe", "-v", "quiet", "-show_entries", "format=nb_streams,duration", "-of", "default=nw=1", file});
  EXPECT_EQ(Field(format.output, "nb_streams"), "3") << "video, voice frames and position data";
  // The tolerance of 0.05 s is just over one frame, which lasts 0.04 s.
  EXPECT_NEAR(std::stod(Field(format.output, "duration")), 2.0, 0.05);
  const CommandResult audio = RunCaptured({"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries",
                                           "stream=sample_rate,channels", "-of", "default=nw=1", file});
  EXPECT_EQ(Field(audio.output, "sample_rate"), "8000");
  EXPECT_EQ(Field(audio.output, "channels"), "1");
}

TEST_F(AsfInterop, FfmpegDecodesItsVideoWithoutAnError) {
  const std::string file = MakeRecording(*folder, stream, {"--seconds", "3", "--time", "10:00:00"});
  // The null output decodes each picture and discards it, and -xerror stops at the first error.
  // Only errors are logged, and RunCaptured collects standard error too, so empty output means
  // that none was reported.
  const CommandResult r =
      RunCaptured({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file, "-map", "0:v", "-f", "null", "-"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "") << "ffmpeg reported: " << r.output;
}

// libasf reads ffmpeg's ASF file with the times and key-frame flags ffprobe sees.
void ExpectFramesAsFfprobeSees(const std::string& file, size_t expectedFrames) {
  // An ASSERT that fails in this helper ends the helper alone; the calling test carries on after
  // it.
  const CommandResult packets = RunCaptured({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "packet=dts,flags,size", "-of", "csv=p=0", file});
  ASSERT_EQ(packets.exitCode, 0) << packets.output;
  struct Packet {
    int64_t dts;
    // Parsed to get past the field, but not compared: libasf may put parameter sets in front of a
    // key frame, which makes it longer than ffprobe's packet.
    int size;
    bool key;
  };
  std::vector<Packet> expected;
  std::istringstream lines(packets.output);
  for (std::string line; std::getline(lines, line);) {
    Packet p{};
    char flags[8] = {};
    // ffprobe prints the fields in its own order, not the one requested: "40,1234,K__" gives dts
    // 40, size 1234 and a key frame. The limit of 7 characters leaves room in flags for the
    // closing zero. A line without all three values is skipped, and the count check below then
    // fails.
    if (std::sscanf(line.c_str(), "%ld,%d,%7s", &p.dts, &p.size, flags) == 3) {
      p.key = flags[0] == 'K';
      expected.push_back(p);
    }
  }
  ASSERT_EQ(expected.size(), expectedFrames);
  ASF_READER r = nullptr;
  ASSERT_EQ(ASF_CreateReader(&r, file.c_str()), ASF_OK);
  ASF_FILEINFO info{};
  ASF_ReadFileInfo(r, &info);
  EXPECT_EQ(info.videoStream, 0);
  EXPECT_EQ(info.videoParams.videoWidth, 352);
  EXPECT_EQ(info.videoParams.hasVideoParams, 1);
  EXPECT_EQ(info.durationSeconds, 2);
  const std::vector<ReadFrameCopy> frames = ReadAllFrames(r);
  ASF_DestroyReader(r);
  // This has to be an ASSERT: the loop uses one index for both vectors and would run past the
  // shorter one.
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].stream, 0);
    // ASF timestamps are in milliseconds, so dts and timeMs compare without scaling.
    EXPECT_EQ(frames[i].timeMs, expected[i].dts) << "frame " << i;
    EXPECT_EQ(frames[i].kind, expected[i].key ? ASF_KIND_KEY_FRAME : ASF_KIND_PICTURE) << "frame " << i;
  }
}

TEST_F(AsfInterop, LibasfReadsAnAsfFileThatFfmpegWroteFromAnH264Stream) {
  const std::string file = folder->Path("ffmpeg_copy.asf");
  // Copying passes the 50 encoded frames on without encoding them anew.
  const CommandResult r =
      RunCaptured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", stream, "-c", "copy", "-f", "asf", file});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectFramesAsFfprobeSees(file, 50);
}

// With a global header ffmpeg keeps the parameter sets out of the frames; libasf puts
// them back in front of each key frame, so that the frames alone decode.
TEST_F(AsfInterop, KeyFramesOfAGlobalHeaderFileCarryTheirParameterSets) {
  const std::string file = folder->Path("ffmpeg_encoded.asf");
  // Two seconds at 25 per second make the 50 frames expected below. Without B-frames (-bf 0)
  // decoding order is display order, and -g 25 sets the key-frame interval to at most one second,
  // so there are later key frames to check as well.
  const CommandResult r = RunCaptured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=352x288:rate=25", "-t", "2", "-c:v", "libx264", "-bf", "0", "-g",
                                       "25", "-f", "asf", file});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectFramesAsFfprobeSees(file, 50);
  ASF_READER reader = nullptr;
  ASSERT_EQ(ASF_CreateReader(&reader, file.c_str()), ASF_OK);
  std::vector<uint8_t> elementary;
  // Joining the frames' bytes gives a raw H.264 stream with nothing of the ASF header in it.
  for (const ReadFrameCopy& f : ReadAllFrames(reader))
    elementary.insert(elementary.end(), f.data.begin(), f.data.end());
  ASF_DestroyReader(reader);
  const std::string es = folder->Path("from_asf.h264");
  WriteBytes(es, elementary);
  // Forcing the h264 format makes ffprobe rely on these bytes alone. Without the parameter sets in
  // them it could not decode a picture, so a count of 50 shows that they are there.
  const CommandResult decoded = RunCaptured({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                             "stream=nb_read_frames", "-of", "default=nw=1", "-f", "h264", es});
  EXPECT_EQ(Field(decoded.output, "nb_read_frames"), "50") << decoded.output;
}

}  // namespace
