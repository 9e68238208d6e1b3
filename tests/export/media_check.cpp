/*
 * Runs ffprobe, ffmpeg and gst-discoverer-1.0 on a finished file and turns what they print into
 * values that a test can compare. The functions share no state and each starts its own programs,
 * so they can be called in any order. Probe takes its values, and PictureHashes its checksums,
 * from standard output alone, while Discover and DecodeMessages take in standard error as well.
 * Discover and PictureHashes ignore the exit code: a failed run shows there as a short or empty
 * list.
 */
#include "media_check.h"

#include <cstring>
#include <sstream>

#include "fixtures/run_program.h"

namespace exporttest {

using lumo_fixtures::Capture;
using lumo_fixtures::RunProgram;

ProbeResult Probe(const std::string& path) {
  ProbeResult result;
  std::string out;
  const int code = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                               "stream=codec_type,codec_name:format=duration:format_tags=creation_time,date", "-of",
                               "flat", path},
                              &out, Capture::Output);
  // Asks for no entries, so whatever this second run prints is a complaint about the file.
  std::string errors;
  RunProgram({"ffprobe", "-v", "error", path}, &errors, Capture::OutputAndErrors);
  result.errors = errors;
  result.ok = code == 0 && errors.empty();
  std::istringstream lines(out);
  std::string line;
  std::string type;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (key.ends_with(".codec_name")) {
      // ffprobe prints a stream's codec_name before its codec_type, so the name waits here:
      // "h264", then "video", gives "video:h264".
      type = value;
    } else if (key.ends_with(".codec_type")) {
      result.streams.push_back(value + ":" + type);
    } else if (key == "format.duration") {
      result.durationSec = std::atof(value.c_str());
    } else if (key == "format.tags.creation_time") {
      result.creationTime = value;
    } else if (key == "format.tags.date") {
      result.date = value;
    }
  }
  return result;
}

std::vector<std::string> Discover(const std::string& path) {
  std::string out;
  RunProgram({"gst-discoverer-1.0", path}, &out, Capture::OutputAndErrors);
  std::vector<std::string> kinds;
  if (out.find("Missing plugins") != std::string::npos) kinds.push_back("missing plugin");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    // The length less 2 cuts " #" off: 5 of the 7 characters of "video #" remain.
    for (const char* kind : {"video #", "audio #"})
      if (line.compare(at, std::strlen(kind), kind) == 0) kinds.emplace_back(kind, std::strlen(kind) - 2);
  }
  return kinds;
}

std::string DecodeMessages(const std::string& path, bool picturesOnly) {
  std::string out;
  // Pictures and sound: position data (an ASF binary stream) is no media to decode.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v"};
  if (!picturesOnly) argv.insert(argv.end(), {"-map", "0:a?"});
  argv.insert(argv.end(), {"-f", "null", "-"});
  const int code = RunProgram(argv, &out, Capture::OutputAndErrors);
  // Callers compare with an empty string, so a silent failure needs a text of its own.
  if (code != 0 && out.empty()) out = "ffmpeg failed";
  return out;
}

std::vector<std::string> PictureHashes(const std::string& path) {
  std::string out;
  RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"}, &out,
             Capture::Output);
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    // The checksum is the last comma-separated field; one space after the comma is skipped.
    if (comma != std::string::npos) hashes.push_back(line.substr(comma + 1 + (line[comma + 1] == ' ')));
  }
  return hashes;
}

}  // namespace exporttest
