// The MP4 writer: access units copied as they are, sound as AAC or PCM in MOV, the
// creation time, and an output that a failed write never leaves behind.

#include "jobs/mp4_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "media_check.h"

namespace {

using lumo_fixtures::AccessUnit;
using lumo_fixtures::TempFolder;

// Encodes 50 pictures once per codec and process; later calls get the same units. The stream file
// goes into the folder of the call that filled the cache, so a test that also reads src.h264 or
// src.h265 has to be the first to ask for that codec.
const std::vector<AccessUnit>& Units(const TempFolder& folder, lumo_fixtures::Codec codec) {
  static std::vector<AccessUnit> h264, h265;
  std::vector<AccessUnit>& units = codec == lumo_fixtures::Codec::H264 ? h264 : h265;
  if (units.empty())
    units = lumo_fixtures::MakeAccessUnits({.codec = codec, .frames = 50}, folder.Path(codec == lumo_fixtures::Codec::H264 ? "src.h264" : "src.h265"));
  return units;
}

// 40 ms of a 440 Hz tone at 8000 Hz per picture, with the picture's time.
int WriteAll(Mp4Writer& writer, const std::vector<AccessUnit>& units, bool audio) {
  std::vector<int16_t> tone(320);
  for (size_t i = 0; i < units.size(); ++i) {
    // Times start at 7 s instead of 0, so a test that expects a 2 s file also checks that the
    // writer counts from the first picture.
    const int64_t pts = 7000000 + static_cast<int64_t>(i) * 40000;
    int result = writer.WriteVideo(pts, units[i].bytes.data(), static_cast<int>(units[i].bytes.size()), units[i].key);
    if (result != MP4_OK) return result;
    if (!audio) continue;
    // The phase runs on over i * 320 + s. One block holds 17.6 periods of the tone, so starting
    // each block at phase 0 would put a jump at every border.
    for (size_t s = 0; s < tone.size(); ++s)
      tone[s] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (i * 320.0 + s) / 8000));
    result = writer.WriteAudio(pts, tone.data(), static_cast<int>(tone.size()));
    if (result != MP4_OK) return result;
  }
  // Close can be the first call to report a failed write, so its result is passed on as that of
  // the whole run.
  return writer.Close();
}

struct Case {
  const char* name;
  lumo_fixtures::Codec codec;
  bool audio;
  bool forcePcm;
  const char* audioStream;  // expected, or null
};

TEST(Mp4Writer, OutputsProbeDecodeAndKeepThePictures) {
  // A computer 8 hours east of UTC (a POSIX zone string: no time zone data needed).
  const char* zoneBefore = std::getenv("TZ");
  // setenv may invalidate the pointer that getenv returned, so the text is copied first.
  const std::string keptZone = zoneBefore ? zoneBefore : "";
  // POSIX counts the offset westwards: local time minus 8 hours is UTC.
  setenv("TZ", "CST-8", 1);
  tzset();
  TempFolder folder("mp4w");
  const Case cases[] = {
      {"h264_silent", lumo_fixtures::Codec::H264, false, false, nullptr},
      {"h264_aac", lumo_fixtures::Codec::H264, true, false, "audio:aac"},
      {"h264_pcm", lumo_fixtures::Codec::H264, true, true, "audio:pcm_s16le"},
      {"h265_aac", lumo_fixtures::Codec::H265, true, false, "audio:aac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<AccessUnit>& units = Units(folder, c.codec);
    ASSERT_EQ(units.size(), 50u);
    Mp4AudioParams audio{.sampleRate = 8000, .channels = 1, .forcePcm = c.forcePcm};
    // The sound decides the container, and with it the extension, so the parameters have to be
    // complete before the path is built.
    const std::string path = folder.Path(std::string(c.name) + Mp4Writer::ContainerExtension(c.audio ? &audio : nullptr));
    Mp4Writer writer;
    ASSERT_EQ(writer.Open(path.c_str(), {.codec = c.codec == lumo_fixtures::Codec::H264 ? 1 : 11, .width = 176, .height = 144, .fps = 25},
                          c.audio ? &audio : nullptr, 1551778215),
              MP4_OK);
    ASSERT_EQ(WriteAll(writer, units, c.audio), MP4_OK);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    const exporttest::ProbeResult probe = exporttest::Probe(path);
    EXPECT_TRUE(probe.ok) << probe.errors;
    std::vector<std::string> expected = {c.codec == lumo_fixtures::Codec::H264 ? "video:h264" : "video:hevc"};
    if (c.audioStream) expected.push_back(c.audioStream);
    EXPECT_EQ(probe.streams, expected);
    // 50 pictures of 40 ms make 2.0 s; the tolerance is a little over one picture.
    EXPECT_NEAR(probe.durationSec, 2.0, 0.045);
    EXPECT_EQ(probe.creationTime, "2019-03-05T09:30:15.000000Z");
    EXPECT_EQ(probe.date, "2019-03-05T17:30:15+08:00") << "this computer's local time, with its offset";
    EXPECT_EQ(exporttest::DecodeMessages(path), "");
    // Equal checksums of the decoded pictures, in equal number and order, show that the access
    // units came through without loss.
    EXPECT_EQ(exporttest::PictureHashes(path), exporttest::PictureHashes(folder.Path(c.codec == lumo_fixtures::Codec::H264 ? "src.h264" : "src.h265")));
  }
  // An empty TZ is not the same as none, so a variable that was unset before is removed again
  // instead of set to "".
  if (zoneBefore)
    setenv("TZ", keptZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Mp4Writer, PicturesBeforeTheFirstKeyFrameAreDroppedAndGapsOfSoundFilled) {
  TempFolder folder("mp4w");
  const std::vector<AccessUnit>& units = Units(folder, lumo_fixtures::Codec::H264);
  ASSERT_FALSE(units.empty());
  const std::string path = folder.Path("late.mp4");
  Mp4AudioParams audio;
  Mp4Writer writer;
  // A start time of 0 means unknown: the probe below expects no creation_time tag.
  ASSERT_EQ(writer.Open(path.c_str(), {.width = 176, .height = 144}, &audio, 0), MP4_OK);
  // Frames 1..24 depend on frame 0: written before any key frame they are dropped.
  for (size_t i = 1; i < 25; ++i)
    ASSERT_EQ(writer.WriteVideo(i * 40000, units[i].bytes.data(), static_cast<int>(units[i].bytes.size()), false), MP4_OK);
  std::vector<int16_t> sound(320, 1000);
  for (size_t i = 25; i < 50; ++i) {
    ASSERT_EQ(writer.WriteVideo(i * 40000, units[i].bytes.data(), static_cast<int>(units[i].bytes.size()), units[i].key), MP4_OK);
    // Pictures 30 to 40 get no sound: the block before them ends at 1200 ms and the next one
    // starts at 1640 ms.
    if (i < 30 || i > 40) {  // a 400 ms gap
      ASSERT_EQ(writer.WriteAudio(i * 40000, sound.data(), 320), MP4_OK);
    }
  }
  ASSERT_EQ(writer.Close(), MP4_OK);
  // Units 25 to 49 remain, as unit 25 is a key frame and opens the file.
  EXPECT_EQ(writer.VideoFrames(), 25);
  const exporttest::ProbeResult probe = exporttest::Probe(path);
  EXPECT_TRUE(probe.ok) << probe.errors;
  // 25 pictures of 40 ms make 1.0 s, so the time of the dropped pictures must not count.
  EXPECT_NEAR(probe.durationSec, 1.0, 0.07);
  EXPECT_EQ(probe.creationTime, "");
  EXPECT_EQ(exporttest::DecodeMessages(path), "");
}

TEST(Mp4Writer, RefusesBadParametersAndCallsOutOfOrder) {
  Mp4Writer writer;
  const uint8_t byte = 0;
  EXPECT_EQ(writer.WriteVideo(0, &byte, 1, true), MP4_E_STATE);
  EXPECT_EQ(writer.Open(nullptr, {.width = 176, .height = 144}, nullptr, 0), MP4_E_ARG);
  // The codec numbers accepted elsewhere in these tests are 1 for H.264 and 11 for H.265; 3 is
  // neither.
  EXPECT_EQ(writer.Open("/tmp/x.mp4", {.codec = 3, .width = 176, .height = 144}, nullptr, 0), MP4_E_ARG);
  EXPECT_EQ(writer.Open("/tmp/x.mp4", {.width = 0, .height = 144}, nullptr, 0), MP4_E_ARG);
  Mp4AudioParams noRate{.sampleRate = 0};
  EXPECT_EQ(writer.Open("/tmp/x.mp4", {.width = 176, .height = 144}, &noRate, 0), MP4_E_ARG);
  Mp4Writer unwritable;
  EXPECT_EQ(unwritable.Open("/nonexistent-folder/x.mp4", {.width = 176, .height = 144}, nullptr, 0), MP4_E_OPEN);
}

// A file-size limit in a child process stands for a disk that fills up.
TEST(Mp4Writer, AFullDiskFailsTheCloseAndLeavesNoFile) {
  TempFolder folder("mp4w");
  // The units are made before the fork, since the child's limit would also stop the encoder's own
  // files.
  const std::vector<AccessUnit>& units = Units(folder, lumo_fixtures::Codec::H264);
  ASSERT_FALSE(units.empty());
  const std::string path = folder.Path("full.mp4");
  // The limit holds for the whole process and its hard part cannot normally be raised again, so a
  // child takes it and the other tests keep theirs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills a process that writes past the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    Mp4AudioParams audio;
    Mp4Writer writer;
    // _exit ends the child without running destructors or the test framework's exit work. The
    // missing files checked below are therefore due to the writer's calls, not to its destructor.
    // Code 2 means that Open failed, 1 that the writing ended with another result than MP4_E_IO.
    if (writer.Open(path.c_str(), {.width = 176, .height = 144}, &audio, 0) != MP4_OK) _exit(2);
    _exit(WriteAll(writer, units, true) == MP4_E_IO ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace
