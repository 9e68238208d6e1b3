// lumo_export: its progress lines, the files it names, and its exit statuses.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "export_fixtures.h"
#include "fixtures/run_program.h"
#include "media_check.h"

namespace {

using lumo_fixtures::RunProgram;

// Finds the marker anywhere in the name, since other text may follow it. The kill test uses it to
// tell a file still being written from a finished output.
bool IsTemporary(const std::string& name) { return name.find(".part-") != std::string::npos; }

// Runs the tool as a user would, first for a good export of two channels and then for a table of
// bad calls, and judges it only by its files, its printed text and its exit status.
TEST(LumoExportTool, ExportsAndPrintsItsProgressAndOutputs) {
  lumo_fixtures::TempFolder folder("export-tool");
  // Two bits set in the mask make two channels, and the export writes one file for each.
  const std::string source = exporttest::MakeContainerRecording(folder, {.seconds = 4, .channelMask = 0b11});
  std::string out;
  ASSERT_EQ(RunProgram({LUMO_EXPORT_TOOL, source, "--from", "1", "--to", "3", "--format", "avi", "--out", folder.Path()},
                       &out),
            0);
  // The line break is part of the search, so nothing may follow the percent sign on that line.
  EXPECT_NE(out.find("progress 1%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("progress 100%\n"), std::string::npos) << out;
  // The two channels' files, by name, after the progress.
  std::vector<std::string> named;
  // The source lies in the same folder, so the listing is narrowed to the format asked for.
  for (const std::string& name : exporttest::FilesIn(folder.Path()))
    if (name.ends_with(".avi")) named.push_back(folder.Path(name));
  ASSERT_EQ(named.size(), 2u);
  for (const std::string& path : named) {
    // The tool must print the full path, ending its line, not just the file name.
    EXPECT_NE(out.find(path + "\n"), std::string::npos) << out;
    // From 1 to 3 is 2 seconds, with a little more than one picture of 25 a second allowed.
    EXPECT_NEAR(exporttest::Probe(path).durationSec, 2.0, 0.045);
  }

  const std::string wmv = folder.Path("wmv.asf");
  ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=25:duration=1", "-c:v", "wmv2", "-f", "asf", wmv}),
            0);
  // A refusal names its reason.
  struct Case {
    // What follows the tool's own path, which the loop puts in front.
    std::vector<std::string> arguments;
    // 1 for a command line that cannot be used (nothing given, unknown format, a start that is no
    // number, no output folder); 2 when the arguments are well formed but the export is refused.
    int status;
    const char* says;  // in what the tool printed, or null
  } cases[] = {
      {{}, 1, nullptr},
      {{source, "--format", "mkv", "--out", folder.Path()}, 1, nullptr},
      {{source, "--from", "x", "--format", "avi", "--out", folder.Path()}, 1, nullptr},
      {{source, "--format", "avi"}, 1, nullptr},
      {{folder.Path("missing.264"), "--format", "avi", "--out", folder.Path()}, 2, "it is not a recording"},
      {{source, "--from", "3", "--to", "2", "--format", "mp4", "--out", folder.Path()}, 2,
       "the span holds nothing of the recording"},
      {{source, "--format", "asf", "--out", folder.Path("none")}, 2, "the output folder does not exist"},
      {{wmv, "--format", "mp4", "--out", folder.Path()}, 2, "the video is WMV2, not H.264 or H.265"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {LUMO_EXPORT_TOOL};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string printed;
    // Captures both streams, so the reason is found whichever one the tool writes it to.
    EXPECT_EQ(RunProgram(argv, &printed, lumo_fixtures::Capture::OutputAndErrors), c.status) << argv.size();
    if (c.says) {
      EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
    }
  }
}

// "To the end" is the recording's end at any length: a 10-hour recording (a short
// stream with time stamps a minute apart) exports whole.
TEST(LumoExportTool, ToTheEndOfATenHourRecording) {
  lumo_fixtures::TempFolder folder("export-ten-hours");
  const std::string es = exporttest::SourceStream(folder, {.seconds = 25, .audio = false});
  const std::string source = folder.Path("long.264");
  // 601 frames have 600 gaps of 60000 ms between them: 36000 seconds, or 10 hours, from a stream
  // that is only 25 seconds long at its normal rate.
  ASSERT_EQ(RunProgram({AVFILE_MAKE_TOOL, "-o", source, "--frame-ms", "60000", "--frames", "601",
                        "--start", "2024-05-01 08:00:00", "0=" + es}),
            0);
  std::string out;
  ASSERT_EQ(RunProgram({LUMO_EXPORT_TOOL, source, "--to", "0", "--format", "mp4", "--out", folder.Path()}, &out), 0)
      << out;
  std::vector<std::string> made;
  for (const std::string& name : exporttest::FilesIn(folder.Path()))
    if (name.ends_with(".mp4")) made.push_back(folder.Path(name));
  ASSERT_EQ(made.size(), 1u);
  // One second below the 36000 between the first and last picture. There is no upper bound, as the
  // last picture's own length may add to it.
  EXPECT_GE(exporttest::Probe(made[0]).durationSec, 35999.0);
}

// A bare file name, a relative and an absolute path name the same recording.
TEST(LumoExportTool, AcceptsAnyPathForm) {
  lumo_fixtures::TempFolder folder("export-paths");
  exporttest::MakeContainerRecording(folder, {.seconds = 2, .audio = false}, "big.264");
  // The working directory belongs to the whole process, so it is kept here and restored at the end
  // for the tests that follow.
  const std::string here = std::filesystem::current_path().string();
  // The tool inherits this directory, and the relative paths below, "out" included, resolve
  // against it.
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  std::filesystem::create_directory("out");
  // The third form climbs out of the folder and comes back in by name, as "../name/big.264".
  const std::string forms[] = {"big.264", "./big.264", "../" + std::filesystem::path(folder.Path()).filename().string() + "/big.264",
                               folder.Path("big.264")};
  for (const std::string& form : forms) {
    std::string out;
    // EXPECT and not ASSERT: a form that fails must not leave the test before the directory is
    // restored.
    EXPECT_EQ(RunProgram({LUMO_EXPORT_TOOL, form, "--format", "asf", "--out", "out"}, &out,
                         lumo_fixtures::Capture::OutputAndErrors),
              0)
        << form << ": " << out;
  }
  EXPECT_EQ(chdir(here.c_str()), 0);
  // Four exports of one recording into one folder leave four files, so none replaced an earlier
  // one.
  EXPECT_EQ(exporttest::FilesIn(folder.Path("out")).size(), 4u);
}

// A kill -9 in the middle of an export leaves no incomplete file under an output's name,
// and the next export into the folder removes what the killed one left.
TEST(LumoExportTool, AKilledExportLeavesNoOutputAndItsLeftoversGo) {
  lumo_fixtures::TempFolder folder("export-killed");
  // Eight channels of 20 seconds at a larger picture size keep the tool busy long enough to be
  // caught at work.
  const std::string source =
      exporttest::MakeContainerRecording(folder, {.seconds = 20, .channelMask = 0xFF, .width = 704, .height = 576});
  const std::string out = folder.Path("out");
  std::filesystem::create_directory(out);
  bool caught = false;
  // Catching the tool in the middle depends on timing, so an export that ends unseen is tried
  // again, up to five times.
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      freopen("/dev/null", "w", stdout);
      // exec replaces the child, so its pid is the tool's own and the kill below hits the tool
      // directly.
      execl(LUMO_EXPORT_TOOL, LUMO_EXPORT_TOOL, source.c_str(), "--format", "avi", "--out", out.c_str(), nullptr);
      // Reached only if exec fails. _exit leaves without running the exit handlers or flushing the
      // buffers copied from the test process.
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // Polls without a pause, so that a temporary name that exists only briefly is not missed.
    while (std::chrono::steady_clock::now() < deadline && !caught) {
      for (const std::string& name : exporttest::FilesIn(out)) caught |= IsTemporary(name);
      // With WNOHANG this returns 0 while the tool is running and its pid once it has ended.
      if (waitpid(child, &status, WNOHANG) == child) break;
    }
    if (caught) {
      // SIGKILL cannot be caught, so the tool gets no chance to clean up. The wait after it makes
      // sure the process is gone before the folder is listed.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    // What stands under an output's name is complete (an earlier channel's output).
    for (const std::string& name : exporttest::FilesIn(out)) {
      if (caught && !IsTemporary(name)) {
        EXPECT_EQ(exporttest::DecodeMessages(out + "/" + name), "") << name;
      }
    }
    if (!caught) {
      // Finished outputs of a missed attempt are cleared, so the next attempt starts from an empty
      // folder.
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
    }
  }
  ASSERT_TRUE(caught) << "the export never was seen working";
  // Without a file left by the killed export, the last check would prove nothing.
  ASSERT_FALSE(exporttest::FilesIn(out).empty());
  const std::string small = exporttest::MakeContainerRecording(folder, {.seconds = 1, .audio = false}, "small.264");
  // The killed export wrote AVI and this one writes ASF from another recording, so the clean-up
  // must not depend on format or source.
  ASSERT_EQ(RunProgram({LUMO_EXPORT_TOOL, small, "--format", "asf", "--out", out}), 0);
  for (const std::string& name : exporttest::FilesIn(out)) EXPECT_FALSE(IsTemporary(name)) << name;
}

}  // namespace
