// The command-line tools: their help, their errors and what they print.

#include <gtest/gtest.h>

#include "avfile_fixtures.h"

using namespace avtest;

// Every case runs the tool once and is judged by its exit status alone: 1 for arguments it
// refuses, 2 for an input it cannot read or use, 3 for an output it cannot create. Only the --help
// run, which must exit 0, has its text checked as well.
TEST(AvFileMakeTool, HelpAndBadArgumentsAndBadInputs) {
  TempFolder folder;
  std::string output;
  EXPECT_EQ(RunProgram({AVFILE_MAKE_TOOL, "--help"}, &output), 0);
  EXPECT_NE(output.find("usage: avfile_make"), std::string::npos);
  const std::string stream = FixtureStream(false, 2);
  const std::string out = folder.Path("out.264");
  // No zero byte occurs here, so no H.264 start code can either, and the tool finds no picture to
  // begin with.
  WriteBytes(folder.Path("noise.h264"), std::vector<uint8_t>(5000, 0x5A));
  WriteBytes(folder.Path("voice.bad"), {0x00, 0x02, 4, 0, 1, 2});
  WriteBytes(folder.Path("route.bad"), {'<', 'g', 'p', 'x', '>'});
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{}, 1},
      {{"0=" + stream}, 1},                                        // no output
      {{"-o", out}, 1},                                            // no streams
      {{"-o", out, "8=" + stream}, 1},                             // channel out of range
      {{"-o", out, "0=" + stream, "0=" + stream}, 1},              // a channel twice
      {{"-o", out, "--fps", "0", "0=" + stream}, 1},
      {{"-o", out, "--start", "2019-02-30 10:00:00", "0=" + stream}, 1},
      {{"-o", out, "--bogus", "0=" + stream}, 1},
      {{"-o", out, "0=" + folder.Path("missing.h264")}, 2},
      {{"-o", out, "0=" + folder.Path("noise.h264")}, 2},          // no key frame
      {{"-o", out, "--h265", "0=" + stream}, 2},                   // H.264 read as H.265
      {{"-o", out, "0=" + stream, "--voice", "1=" + folder.Path("voice.bad")}, 2},
      {{"-o", out, "--gps", folder.Path("missing.gpx"), "0=" + stream}, 2},
      {{"-o", out, "--gps", folder.Path("route.bad"), "0=" + stream}, 2},  // no GPX
      {{"-o", folder.Path("no/such/dir.264"), "0=" + stream}, 3},
  };
  for (const Case& test : cases) {
    // The program comes first and the case's arguments follow, so the empty first case runs the
    // tool with no arguments at all.
    std::vector<std::string> command = {AVFILE_MAKE_TOOL};
    command.insert(command.end(), test.arguments.begin(), test.arguments.end());
    std::string joined;
    for (const std::string& part : test.arguments) joined += part + " ";
    EXPECT_EQ(RunProgram(command), test.status) << joined;
  }
}

TEST(AvFileInfoTool, PrintsTheInformationAndTheDamage) {
  TempFolder folder;
  const std::string path = folder.Path("two.264");
  // Two streams of 50 pictures with 2 key frames each, and 10 voice frames on channel 1, give the
  // totals expected below: 50 + 50 + 10 = 110 frames, 4 of them key, and mask 0x03 for channels 0
  // and 1.
  MakeContainer(path, {"--start", "2021-06-01 08:30:00", "0=" + FixtureStream(false, 2), "1=" + FixtureStream(false, 2),
                       "--voice", "1=" + FixtureVoice(10)});
  std::string output;
  EXPECT_EQ(RunProgram({AVFILE_INFO_TOOL, path}, &output), 0);
  for (const char* expected : {"closed by its writer", "2021-06-01 08:30:00", "duration:    2.000 s", "H.264",
                               "channels:    0 1 (mask 0x03)", "frames:      110, of which 4 key frames",
                               "channel 1:   50 pictures (2 key), 10 voice frames", "damage:      none"})
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
  // Without --gps the positions line must be absent, not printed with a zero.
  EXPECT_EQ(output.find("positions:"), std::string::npos) << output;

  const std::string withGps = folder.Path("gps.264");
  // The 2 positions are reported on a line of their own and are not counted as frames, which stay
  // at the stream's 50.
  MakeContainer(withGps, {"--gps", "loop", "0=" + FixtureStream(false, 2)});
  // Emptied before each further run, so that text left from an earlier one cannot satisfy a
  // search.
  output.clear();
  EXPECT_EQ(RunProgram({AVFILE_INFO_TOOL, withGps}, &output), 0);
  for (const char* expected : {"channels:    0 (mask 0x01)", "frames:      50, of which 2 key frames",
                               "positions:   2, of which 2 with a fix", "damage:      none"})
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;

  std::vector<uint8_t> bytes = ReadBytes(path);
  // Half the file keeps its start but loses whatever the close wrote at its end. The tool still
  // prints what it finds, and reports the damage by exiting with 2 instead of 0.
  bytes.resize(bytes.size() / 2);
  WriteBytes(folder.Path("torn.264"), bytes);
  output.clear();
  EXPECT_EQ(RunProgram({AVFILE_INFO_TOOL, folder.Path("torn.264")}, &output), 2);
  EXPECT_NE(output.find("never closed"), std::string::npos) << output;
  EXPECT_NE(output.find("the file ends inside a frame"), std::string::npos) << output;

  // A file that is no recording at all exits with 1, the same status as wrong usage; 2 is kept for
  // a recording that opens but is damaged.
  WriteBytes(folder.Path("noise.264"), std::vector<uint8_t>(100, 7));
  EXPECT_EQ(RunProgram({AVFILE_INFO_TOOL, folder.Path("noise.264")}), 1);
  EXPECT_EQ(RunProgram({AVFILE_INFO_TOOL}), 1);
  EXPECT_EQ(RunProgram({AVFILE_INFO_TOOL, "--bogus", path}), 1);
  output.clear();
  EXPECT_EQ(RunProgram({AVFILE_INFO_TOOL, "--help"}, &output), 0);
  EXPECT_NE(output.find("usage: avfile_info"), std::string::npos);
}
