/*
 * Runs outside programs to make test inputs and reads recordings back into plain vectors. A stream
 * from MakeH264Stream is the input of MakeRecording, whose file a test opens and drains with
 * ReadAllFrames. A failing tool throws with its output as the message, so a broken setup is not
 * mistaken for a wrong result.
 */
#include "asf_fixtures.h"

#include <cmath>
#include <stdexcept>

#include "fixtures/run_program.h"
#include "fixtures/stream_recipe.h"

CommandResult RunCaptured(const std::vector<std::string>& argv) {
  CommandResult result;
  result.exitCode = lumo_fixtures::RunProgram(argv, &result.output, lumo_fixtures::Capture::OutputAndErrors);
  return result;
}

std::string MakeH264Stream(const TempFolder& folder, const std::string& name, double seconds, int gop) {
  const std::string path = folder.Path(name);
  // The length becomes a frame count: 2 seconds give 2 * 25 = 50 frames.
  const lumo_fixtures::StreamRecipe recipe{.source = "testsrc=size=352x288:rate=25",
                                           .keyInterval = gop,
                                           .frames = static_cast<int>(std::lround(seconds * 25))};
  std::string messages;
  if (!lumo_fixtures::MakeStream(recipe, path, &messages)) throw std::runtime_error("ffmpeg failed: " + messages);
  return path;
}

std::string MakeRecording(const TempFolder& folder, const std::string& es, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {ASF_MAKE_PATH, "--es", es, "--out", folder.Path()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The tool prints the recording's path on its standard output.
  const CommandResult r = RunCaptured(argv);
  if (r.exitCode != 0) throw std::runtime_error("asf_make failed: " + r.output);
  std::string path = r.output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

std::vector<ReadFrameCopy> ReadAllFrames(ASF_READER reader) {
  std::vector<ReadFrameCopy> frames;
  ASF_FRAME frame{};
  // Any result but ASF_OK ends the loop, so the end of the file and a read error look alike to the
  // caller.
  while (ASF_ReadFrame(reader, &frame) == ASF_OK) {
    // The bytes are copied before ASF_FreeFrame, so the result outlives both frame and reader.
    frames.push_back(ReadFrameCopy{frame.timeMs, frame.stream, frame.kind,
                                   std::vector<uint8_t>(frame.data, frame.data + frame.length)});
    ASF_FreeFrame(&frame);
  }
  return frames;
}
