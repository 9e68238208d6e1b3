#pragma once

// What the export tests ask of an output file through the ffprobe and ffmpeg commands:
// its streams and duration, whether it decodes whole without a message, and the
// checksums of its decoded pictures.

#include <string>
#include <vector>

namespace exporttest {

struct ProbeResult {
  bool ok = false;            // ffprobe ran and printed no error
  std::string errors;         // what it printed on standard error
  std::vector<std::string> streams;  // "video:h264", "audio:aac", ... in file order
  double durationSec = 0;     // the container's duration
  std::string creationTime;   // the creation_time tag, empty when none
};
ProbeResult Probe(const std::string& path);

// ffmpeg -v error over every stream of the file (only its pictures when picturesOnly:
// the recorders' voice frames in ASF are no codec ffmpeg knows): what it printed
// (empty: decoded cleanly).
std::string DecodeMessages(const std::string& path, bool picturesOnly = false);

// The MD5 of every decoded picture of the file's video, in order (framemd5).
std::vector<std::string> PictureHashes(const std::string& path);

}  // namespace exporttest
