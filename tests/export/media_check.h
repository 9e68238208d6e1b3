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
  std::string date;           // the date tag (local time with its offset), empty when none
};
ProbeResult Probe(const std::string& path);

// ffmpeg -v error over the file's pictures and sound (only its pictures when
// picturesOnly: the recorders' voice frames are no codec ffmpeg knows): what it printed
// (empty: decoded cleanly).
std::string DecodeMessages(const std::string& path, bool picturesOnly = false);

// What GStreamer's discoverer (gst-discoverer-1.0) finds of the file: its stream kinds
// ("video", "audio") in file order, and "missing plugin" when it asks for one.
std::vector<std::string> Discover(const std::string& path);

// The MD5 of every decoded picture of the file's video, in order (framemd5).
std::vector<std::string> PictureHashes(const std::string& path);

}  // namespace exporttest
