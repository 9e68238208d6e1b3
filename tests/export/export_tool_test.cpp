// lumo_export: its progress lines, the files it names, and its exit statuses.

#include <gtest/gtest.h>

#include <filesystem>

#include "export_fixtures.h"
#include "fixtures/run_program.h"
#include "media_check.h"

namespace {

using lumo_fixtures::RunProgram;

TEST(LumoExportTool, ExportsAndPrintsItsProgressAndOutputs) {
  lumo_fixtures::TempFolder folder("export-tool");
  // Two bits set in the mask give a recording of two channels, which is why two output files are
  // expected below.
  const std::string source = exporttest::MakeContainerRecording(folder, {.seconds = 4, .channelMask = 0b11});
  std::string out;
  ASSERT_EQ(RunProgram({LUMO_EXPORT_TOOL, source, "--from", "1", "--to", "3", "--format", "avi", "--out", folder.Path()},
                       &out),
            0);
  EXPECT_NE(out.find("progress 1%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("progress 100%\n"), std::string::npos) << out;
  // The two channels' files, by name, after the progress.
  std::vector<std::string> named;
  // The output folder is also the one handed to the recording fixture, so the names are filtered
  // by extension before they are counted.
  for (const std::string& name : exporttest::FilesIn(folder.Path()))
    if (name.ends_with(".avi")) named.push_back(folder.Path(name));
  ASSERT_EQ(named.size(), 2u);
  for (const std::string& path : named) {
    EXPECT_NE(out.find(path + "\n"), std::string::npos) << out;
    // From 1 to 3 is 2 seconds of the 4 recorded.
    EXPECT_NEAR(exporttest::Probe(path).durationSec, 2.0, 0.045);
  }

  // Status 1 stands for arguments the tool cannot take: none at all, an unknown format, a start
  // that is no number, no output folder. Status 2 stands for well-formed requests that cannot be
  // carried out: a missing source, a span that ends before it starts, an absent folder.
  struct Case {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{}, 1},
      {{source, "--format", "mkv", "--out", folder.Path()}, 1},
      {{source, "--from", "x", "--format", "avi", "--out", folder.Path()}, 1},
      {{source, "--format", "avi"}, 1},
      {{folder.Path("missing.264"), "--format", "avi", "--out", folder.Path()}, 2},
      {{source, "--from", "3", "--to", "2", "--format", "mp4", "--out", folder.Path()}, 2},
      {{source, "--format", "asf", "--out", folder.Path("none")}, 2},
  };
  for (const Case& c : cases) {
    // The program's path goes first, so the case with an empty list runs the tool with no
    // arguments.
    std::vector<std::string> argv = {LUMO_EXPORT_TOOL};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string ignored;
    EXPECT_EQ(RunProgram(argv, &ignored, lumo_fixtures::Capture::OutputAndErrors), c.status) << argv.size();
  }
}

}  // namespace
