// The merge job through the engine: recordings made at test time merged into a mosaic
// recording, which is read back and decoded.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "avfile/avfile.h"
#include "engine/decode.h"
#include "lumo/lumo_decode.h"
#include "merge_fixtures.h"
#include "platform/job_files.h"

namespace {

using merge_test::FIRST_PTS;
using merge_test::FlatSource;
using merge_test::Merge;
using merge_test::Output;
using merge_test::Picture;
using merge_test::ReadOutput;
using merge_test::RecordingChannel;
using merge_test::TempPath;


// Four flat 176 x 144 channels of 3 s: white, red, grey, blue; sound on channels 0 and 1.
std::string FlatRecording() {
  std::vector<RecordingChannel> channels;
  const char* colours[] = {"white", "red", "0x808080", "blue"};
  for (int channel = 0; channel < 4; ++channel)
    channels.push_back({channel, {.source = FlatSource(colours[channel], "176x144", 3)}});
  return merge_test::MakeRecording("flat4.264", channels, 0x3);
}

// Four moving 176 x 144 channels of 20 s.
std::string LongRecording() {
  std::vector<RecordingChannel> channels;
  for (int channel = 0; channel < 4; ++channel)
    channels.push_back({channel, {.source = "testsrc=size=176x144:rate=25:duration=20"}});
  return merge_test::MakeRecording("long4.264", channels);
}

// Four D1 channels of 2 s.
std::string D1Recording() {
  std::vector<RecordingChannel> channels;
  for (int channel = 0; channel < 4; ++channel)
    channels.push_back({channel, {.source = "testsrc=size=704x576:rate=25:duration=2"}});
  return merge_test::MakeRecording("d1.264", channels);
}

// The middle of a quadrant (slot 0..3) of a picture: mean of a plane over a central square.
double QuadrantMean(const Picture& picture, int slot, int plane) {
  const int scale = plane ? 2 : 1;
  const int w = picture.width / 2 / scale, h = picture.height / 2 / scale;
  return picture.Mean(plane, (slot % 2) * w + w / 4, (slot / 2) * h + h / 4, w / 2, h / 2);
}

bool IsBlack(const Picture& picture, int slot) {
  return QuadrantMean(picture, slot, 0) < 6 && std::abs(QuadrantMean(picture, slot, 1) - 128) < 3 &&
         std::abs(QuadrantMean(picture, slot, 2) - 128) < 3;
}

// Every frame of the output decodes; the video starts at a key frame.
void ExpectPlayable(const Output& output) {
  ASSERT_EQ(output.openResult, AVFILE_OK);
  ASSERT_FALSE(output.video.empty());
  EXPECT_EQ(output.video.front().type, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_EQ(output.pictures.size(), output.video.size());
  for (const auto& frame : output.video) EXPECT_EQ(frame.channel, 0);
}

}  // namespace

TEST(MergeJob, MaskOfChannelsZeroAndTwoFillsTheLeftColumn) {
  const std::string out = TempPath("left.264");
  ASSERT_EQ(Merge(out, FlatRecording(), 0b0101, 1), 100);
  const Output output = ReadOutput(out);
  ExpectPlayable(output);
  EXPECT_EQ(output.info.codec, AVFILE_CODEC_H264);
  EXPECT_EQ(output.info.channelMask, 1);
  ASSERT_EQ(output.pictures.size(), 75u);
  for (const Picture& picture : {output.pictures.front(), output.pictures[output.pictures.size() / 2]}) {
    ASSERT_EQ(picture.width, 352);
    ASSERT_EQ(picture.height, 288);
    EXPECT_NEAR(QuadrantMean(picture, 0, 0), 235, 4) << "white";
    EXPECT_NEAR(QuadrantMean(picture, 2, 0), 126, 4) << "grey";
    EXPECT_NEAR(QuadrantMean(picture, 2, 1), 128, 3);
    EXPECT_TRUE(IsBlack(picture, 1));
    EXPECT_TRUE(IsBlack(picture, 3));
  }
  // The sound of channel 1, every frame of it, as channel 0's.
  ASSERT_EQ(output.audio.size(), 75u);
  for (const auto& frame : output.audio) {
    EXPECT_EQ(frame.channel, 0);
    EXPECT_EQ(frame.bytes.at(4), 16) << "channel 1's voice frames";
  }
  EXPECT_EQ(output.audio.front().pts, FIRST_PTS);
}

TEST(MergeJob, FourD1ChannelsGiveA1408By1152Recording) {
  const std::string out = TempPath("d1.264");
  ASSERT_EQ(Merge(out, D1Recording(), 0x0F, -1), 100);
  const Output output = ReadOutput(out);
  ExpectPlayable(output);
  EXPECT_TRUE(output.audio.empty());
  ASSERT_EQ(output.pictures.size(), 50u);
  EXPECT_EQ(output.pictures.front().width, 1408);
  EXPECT_EQ(output.pictures.front().height, 1152);
  for (int slot = 0; slot < 4; ++slot) EXPECT_FALSE(IsBlack(output.pictures.back(), slot)) << slot;
  EXPECT_EQ(output.info.flags & AVFILE_INFO_INDEXED, AVFILE_INFO_INDEXED) << "closed by its writer";
}

// The span asked, exactly: decoding begins at the key frame at or before its start, the
// pictures before the start are not shown, the sound covers the same span, and the
// output is dated at the recording's time of its start.
TEST(MergeJob, TheSpanIsExact) {
  const std::string source = LongRecording();
  AVFILE_FILEINFO recording{};
  int reader = 0;
  ASSERT_EQ(AVFILE_FEOpenFile(source.c_str(), 0x0F, nullptr, 0, 0, &reader), AVFILE_OK);
  ASSERT_EQ(AVFILE_FEGetFileInfo(reader, &recording), AVFILE_OK);
  AVFILE_FECloseFile(reader);
  const struct {
    uint64_t start, end;  // µs from the first frame
  } cases[] = {{5000000, 8000000}, {5020000, 10000000}, {0, 10000000}, {19000000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    const std::string out = TempPath("span.264");
    ASSERT_EQ(Merge(out, source, 0x0F, 0, c.start, c.end), 100);
    const Output output = ReadOutput(out);
    ExpectPlayable(output);
    const uint64_t end = c.end != 0 ? c.end : 20000000;
    const uint64_t first = (c.start + merge_test::FRAME_US - 1) / merge_test::FRAME_US * merge_test::FRAME_US;
    uint64_t last = 0;
    for (const auto& frame : output.video) last = std::max(last, frame.pts);
    EXPECT_EQ(output.video.front().pts, FIRST_PTS + first);
    EXPECT_EQ(last, FIRST_PTS + end - merge_test::FRAME_US);
    EXPECT_EQ(output.pictures.size(), (end - first) / merge_test::FRAME_US);
    auto secondOfDay = [](const SYSTEMTIME& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; };
    EXPECT_EQ(secondOfDay(output.info.start) - secondOfDay(recording.start), static_cast<int>(c.start / 1000000))
        << "dated at the recording's time";
    EXPECT_EQ(output.info.start.wYear, recording.start.wYear);
  }
  // The sound of the span, every frame of it, and nothing outside.
  const std::string out = TempPath("span-sound.264");
  ASSERT_EQ(Merge(out, FlatRecording(), 0x0F, 1, 1000000, 2000000), 100);
  const Output output = ReadOutput(out);
  ASSERT_EQ(output.audio.size(), 25u);
  EXPECT_EQ(output.audio.front().pts, FIRST_PTS + 1000000);
  EXPECT_EQ(output.audio.back().pts, FIRST_PTS + 2000000 - merge_test::FRAME_US);
}

// Channel 3 is not in the file and channel 1 goes silent after one second: the mosaic
// goes on, channel 3's quadrant black, channel 1's with its last picture.
TEST(MergeJob, MissingAndSilentChannelsDoNotHoldUpTheMosaic) {
  std::vector<RecordingChannel> channels = {
      {0, {.source = FlatSource("white", "176x144", 3)}},
      {1, {.source = FlatSource("0x808080", "176x144", 3)}, 25},
      {2, {.source = FlatSource("white", "176x144", 3)}},
  };
  const std::string source = merge_test::MakeRecording("missing.264", channels);
  const std::string out = TempPath("missing.264");
  ASSERT_EQ(Merge(out, source, 0x0F, 0), 100);
  const Output output = ReadOutput(out);
  ExpectPlayable(output);
  ASSERT_EQ(output.pictures.size(), 75u);
  const Picture& last = output.pictures.back();
  EXPECT_NEAR(QuadrantMean(last, 0, 0), 235, 4);
  EXPECT_NEAR(QuadrantMean(last, 1, 0), 126, 4) << "the silent channel keeps its last picture";
  EXPECT_NEAR(QuadrantMean(last, 2, 0), 235, 4);
  EXPECT_TRUE(IsBlack(last, 3));
}

// An H.265 recording, and channels of different sizes: the quadrant takes the largest
// picture, smaller ones are scaled up into theirs.
TEST(MergeJob, H265AndMixedSizesFillTheirQuadrants) {
  using lumo_fixtures::Codec;
  const struct {
    const char* name;
    std::vector<RecordingChannel> channels;
    int width, height;
  } cases[] = {
      {"h265.264",
       {{0, {.source = FlatSource("white", "176x144", 3), .codec = Codec::H265}},
        {1, {.source = FlatSource("0x808080", "176x144", 3), .codec = Codec::H265}}},
       352, 288},
      {"sizes.264",
       {{0, {.source = FlatSource("white", "176x144", 3)}}, {1, {.source = FlatSource("0x808080", "352x288", 3)}}},
       704, 576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath(std::string("out-") + c.name);
    ASSERT_EQ(Merge(out, merge_test::MakeRecording(c.name, c.channels), 0x3, -1), 100);
    const Output output = ReadOutput(out);
    ExpectPlayable(output);
    EXPECT_EQ(output.info.codec, AVFILE_CODEC_H264);
    ASSERT_EQ(output.pictures.size(), 75u);
    const Picture& picture = output.pictures.back();
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_NEAR(QuadrantMean(picture, 0, 0), 235, 4);
    EXPECT_NEAR(picture.Mean(0, 2, 2, 8, 8), 235, 6) << "the small picture fills its quadrant";
    EXPECT_NEAR(QuadrantMean(picture, 1, 0), 126, 4);
    EXPECT_TRUE(IsBlack(picture, 2));
  }
}

// Two engines of one process merge at once, each with its own encoder: both outputs
// are what one merge alone gives. (The host creates and releases engines on its one
// thread; the merges run on their own.)
TEST(MergeJob, TwoEnginesMergeAtOnce) {
  const std::string source = FlatRecording();
  const std::string alone = TempPath("alone.264");
  ASSERT_EQ(Merge(alone, source, 0x0F, 0), 100);
  const std::string outs[2] = {TempPath("first.264"), TempPath("second.264")};
  CLumo_Decode* engines[2] = {CreateDecode(), CreateDecode()};
  for (int n = 0; n < 2; ++n) engines[n]->StartMerge(outs[n].c_str(), source.c_str(), 0x0F, 0, 0, 0, 0, 0);
  auto running = [&](CLumo_Decode* engine) {
    const float progress = engine->GetMergeProgress();
    return progress >= 0 && progress < 100;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while ((running(engines[0]) || running(engines[1])) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Output reference = ReadOutput(alone);
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(engines[n]->GetMergeProgress(), 100);
    engines[n]->Release();
    EXPECT_EQ(ReadOutput(outs[n]).video, reference.video);
  }
}

// A stop keeps what was merged under the output's partial name, never under its own.
TEST(MergeJob, StopInTheMiddleLeavesAPlayablePartialFile) {
  const std::string source = LongRecording();
  const std::string out = TempPath("stopped.264");
  const std::string partial = PartialPath(out);
  unlink(partial.c_str());
  CLumo_Decode* engine = CreateDecode();
  engine->Init(0);
  engine->StartMerge(out.c_str(), source.c_str(), 0x0F, 0, 0, 0, 0, 0);
  // The encoder looks some fifty pictures ahead: by 40 % (8 s read) pictures are written.
  while (engine->GetMergeProgress() >= 0 && engine->GetMergeProgress() < 40)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  engine->StopMerge();
  const float progress = engine->GetMergeProgress();
  engine->Release();
  EXPECT_EQ(progress, JOB_STOPPED);
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "nothing under the output's name";
  const Output output = ReadOutput(partial);
  ExpectPlayable(output);
  EXPECT_EQ(output.info.flags & AVFILE_INFO_INDEXED, AVFILE_INFO_INDEXED) << "closed by its writer";
  EXPECT_LT(output.pictures.size(), 500u);
}

// What cannot be merged ends with the reason and leaves no file at all.
TEST(MergeJob, WhatCannotBeMergedEndsWithItsReason) {
  const std::string source = FlatRecording();
  const std::string empty = TempPath("empty.264");
  if (FILE* f = fopen(empty.c_str(), "wb")) fclose(f);
  // A recording with sound only: no picture to merge.
  const std::string soundOnly = TempPath("sound-only.264");
  int writer = 0;
  ASSERT_EQ(AVFILE_FWOpenFile(soundOnly.c_str(), 1, nullptr, 0, 0, &writer), AVFILE_OK);
  uint8_t voice[4 + 160] = {0, 1, 80, 0};
  for (int i = 0; i < 25; ++i) {
    AVFILE_FRAME frame{};
    frame.pts = FIRST_PTS + static_cast<uint64_t>(i) * 40000;
    frame.data = voice;
    frame.length = sizeof voice;
    frame.type = AVFILE_FRAME_AUDIO;
    ASSERT_EQ(AVFILE_FWWriteFrame(writer, &frame), AVFILE_OK);
  }
  ASSERT_EQ(AVFILE_FECloseFile(writer), AVFILE_OK);
  const struct {
    const char* what;
    std::string source, destination;
    int mask;
    uint64_t start, end;
    int reason;
  } cases[] = {
      {"no such source", TempPath("absent.264"), TempPath("a.264"), 0x0F, 0, 0, JOB_SOURCE_DAMAGED},
      {"an empty source", empty, TempPath("a2.264"), 0x0F, 0, 0, JOB_SOURCE_DAMAGED},
      {"not a recording", "/proc/self/status", TempPath("b.264"), 0x0F, 0, 0, JOB_SOURCE_DAMAGED},
      {"no pictures", soundOnly, TempPath("b2.264"), 0x0F, 0, 0, JOB_NO_PICTURES},
      {"no pictures in the span", source, TempPath("b3.264"), 0x0F, 60000000, 0, JOB_NO_PICTURES},
      {"unwritable destination", source, "/proc/no-such-folder/out.264", 0x0F, 0, 0, JOB_NOT_WRITABLE},
      {"no channel chosen", source, TempPath("c.264"), 0, 0, 0, JOB_FAILED},
      {"only channels above 3", source, TempPath("d.264"), 0x30, 0, 0, JOB_FAILED},
      {"span ending before its start", source, TempPath("e.264"), 0x0F, 2000000, 1000000, JOB_FAILED},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Merge(c.destination, c.source, c.mask, 0, c.start, c.end), c.reason) << c.what;
    testing::internal::GetCapturedStdout();
    EXPECT_NE(access(c.destination.c_str(), F_OK), 0) << c.what;
    EXPECT_NE(access(PartialPath(c.destination).c_str(), F_OK), 0) << c.what;
  }
  CLumo_Decode* engine = CreateDecode();
  engine->StopMerge();  // no job: returns at once
  EXPECT_EQ(engine->GetMergeProgress(), 0);
  engine->Release();
}

namespace {

// Runs lumo_merge on source into out with files limited to 300 KB (writes past it fail
// as on a full disk); its exit code, or -1 when it did not exit.
int MergeUnderFileSizeLimit(const std::string& source, const std::string& out) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{300 * 1024, 300 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(LUMO_MERGE_TOOL, "lumo_merge", source.c_str(), "--out", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// The merge tool under a file-size limit of 300 KB: the write that meets it fails, the
// job ends with the failure, and what was written opens, every frame in it decoding,
// under the partial name only.
TEST(MergeJob, FullDiskEndsTheJobWithAPlayablePartialFile) {
  const std::string source = D1Recording();
  const std::string out = TempPath("full.264");
  const std::string partial = PartialPath(out);
  unlink(partial.c_str());
  const int exitCode = MergeUnderFileSizeLimit(source, out);
  EXPECT_EQ(exitCode, 1) << "the tool reports the failed merge";
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  const Output output = ReadOutput(partial);
  ExpectPlayable(output);
  EXPECT_LT(output.video.size(), 50u);
  EXPECT_EQ(output.pictures.front().width, 1408);
}

TEST(MergeTool, RefusesBadArguments) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"in.264"}, "usage:"},
      {{"in.264", "--out", "o.264", "--channels", "0,4"}, "--channels"},
      {{"in.264", "--out", "o.264", "--channels", "1,1"}, "--channels"},
      {{"in.264", "--out", "o.264", "--audio", "8"}, "--audio"},
      {{"in.264", "--out", "o.264", "--from", "-1"}, "--from"},
      {{"in.264", "--out", "o.264", "--from", "5", "--to", "5"}, "--to must"},
      {{"in.264", "--out", "o.264", "--speed"}, "unexpected argument"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {LUMO_MERGE_TOOL};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string printed;
    EXPECT_EQ(lumo_fixtures::RunProgram(argv, &printed, lumo_fixtures::Capture::OutputAndErrors), 2) << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  }
}

TEST(MergeTool, MergesTheChannelsAndSoundAsked) {
  const std::string out = TempPath("tool.264");
  std::string printed;
  ASSERT_EQ(lumo_fixtures::RunProgram({LUMO_MERGE_TOOL, FlatRecording(), "--channels", "1,3", "--audio", "none",
                                       "--from", "0", "--to", "2", "--out", out},
                                      &printed, lumo_fixtures::Capture::OutputAndErrors),
            0)
      << printed;
  EXPECT_NE(printed.find("merging: 100.0%"), std::string::npos) << printed;
  const Output output = ReadOutput(out);
  ExpectPlayable(output);
  EXPECT_TRUE(output.audio.empty());
  EXPECT_TRUE(IsBlack(output.pictures.back(), 0));
  EXPECT_FALSE(IsBlack(output.pictures.back(), 1));
}

// The MP4 output: what ffprobe reads of it, and that ffmpeg decodes all of it.
TEST(MergeJob, Mp4OutputPlaysWithoutLumo) {
  const std::string out = TempPath("mosaic.mp4");
  ASSERT_EQ(Merge(out, FlatRecording(), 0x0F, 0), 100);
  std::string probed;
  ASSERT_EQ(lumo_fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                       "stream=codec_name,width,height,nb_frames,sample_rate", "-of", "csv", out},
                                      &probed),
            0);
  EXPECT_NE(probed.find("stream,h264,352,288,75"), std::string::npos) << probed;
  EXPECT_NE(probed.find("stream,aac,8000"), std::string::npos) << probed;
  std::string errors;
  EXPECT_EQ(lumo_fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"}, &errors,
                                      lumo_fixtures::Capture::OutputAndErrors),
            0);
  EXPECT_EQ(errors, "");
  std::string order;
  ASSERT_EQ(lumo_fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                       "frame=pts_time", "-of", "csv=p=0", out},
                                      &order),
            0);
  // The first picture's side data (its encoder's SEI) leaves an empty field and line.
  std::erase(order, ',');
  for (size_t blank; (blank = order.find("\n\n")) != std::string::npos;) order.erase(blank, 1);
  EXPECT_TRUE(order.starts_with("0.000000\n0.040000\n0.080000\n")) << "pictures in display order: " << order.substr(0, 60);
}

// An MP4 file is complete only once closed: a merge that meets a full disk leaves none.
TEST(MergeJob, Mp4OutputOnAFullDiskLeavesNoFile) {
  const std::string source = D1Recording();
  const std::string out = TempPath("full.mp4");
  const int exitCode = MergeUnderFileSizeLimit(source, out);
  EXPECT_EQ(exitCode, 1);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  EXPECT_NE(access((out + ".part").c_str(), F_OK), 0);
  EXPECT_NE(access(PartialPath(out).c_str(), F_OK), 0);
}
