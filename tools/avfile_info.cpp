// avfile_info: prints what a container file (docs/avfile-format.md) holds: its
// information, its channels, frame and key-frame counts, duration, and the damage
// found. Unless --quick, every frame is read, which checks every checksum.
//
// Exit status: 0 intact, 1 usage error or a file that does not open, 2 damaged or torn.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "avfile/avfile.h"
#include "nmea/nmea.h"

namespace {

// Prints a report on each named container file and folds the per-file results into one exit
// status. Arguments are all parsed before any file is opened; each path then goes through an open,
// a summary taken from the file's own information, and, unless quick, a full read that tallies
// frames per channel. The information is fetched again after that read, and the damage list built
// from it decides the file's result. Positions are counted through a second handle and affect only
// the printed text.
constexpr int EXIT_INTACT = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_DAMAGED = 2;

void PrintUsage() {
  std::puts(
      "usage: avfile_info [--quick] FILE...\n"
      "Prints the information of Lumo container files (.264, .cv1): start, duration,\n"
      "codec, channels, frame and key-frame counts, and any damage found.\n"
      "\n"
      "  --quick     the file's own records only; do not read every frame\n"
      "  -h, --help  this text\n"
      "\n"
      "Exit status: 0 intact, 1 a file does not open, 2 a file is damaged or torn.");
}

const char* CodecName(int32_t codec) {
  if (codec == AVFILE_CODEC_H264) return "H.264";
  if (codec == AVFILE_CODEC_H265) return "H.265";
  // Reached only by values that match neither constant: 10 and above fall on the H.265 side,
  // everything lower, negatives included, on the H.264 side.
  return codec >= 10 ? "unknown (played as H.265)" : "unknown (played as H.264)";
}

// Bit c stands for channel c, so mask 0x05 gives "0 2". Bits above 7 are ignored, so a mask with
// only those set gives "none".
std::string ChannelList(uint16_t mask) {
  std::string list;
  for (int c = 0; c < 8; ++c)
    if (mask >> c & 1) list += (list.empty() ? "" : " ") + std::to_string(c);
  return list.empty() ? "none" : list;
}

struct ChannelCounts {
  uint32_t video = 0;
  // A subset of video, not an addition to it; totals add video and audio only.
  uint32_t key = 0;
  uint32_t audio = 0;
  uint64_t bytes = 0;
};

// Reads every frame; false when reading failed before the end.
bool ReadThrough(int handle, ChannelCounts (&counts)[8], int& failure) {
  AVFILE_FRAME frame{};
  for (;;) {
    const int result = AVFILE_FEReadFrame(handle, &frame, nullptr);
    if (result == AVFILE_END) return true;
    if (result != AVFILE_OK) {
      // Set only when returning false; on a normal end the caller's value stays untouched.
      failure = result;
      return false;
    }
    // The mask keeps the index inside the eight counters: a channel of 9 would be counted under 1.
    ChannelCounts& c = counts[frame.channel & 7];
    if (frame.type == AVFILE_FRAME_AUDIO) ++c.audio;
    else ++c.video;
    if (frame.type == AVFILE_FRAME_VIDEO_KEY) ++c.key;
    c.bytes += static_cast<uint32_t>(frame.length);
  }
}

// The position frames and how many of them hold a fix (through an open of their own).
void DescribePositions(const char* path) {
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_POSITIONS;
  int handle = 0;
  if (AVFILE_FEOpenFile(path, 0, &param, 1, 0, &handle) != AVFILE_OK) return;
  uint32_t positions = 0, fixes = 0;
  AVFILE_FRAME frame{};
  // Stops at the first result that is not OK, whether end or error, so a failure here just
  // shortens the counts and never reaches the damage list.
  while (AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK) {
    ++positions;
    NmeaFix fix;
    const std::string_view text(reinterpret_cast<const char*>(frame.data), static_cast<size_t>(frame.length));
    if (frame.length > 0 && ParseNmeaText(text, fix, nullptr) && fix.valid) ++fixes;
  }
  AVFILE_FECloseFile(handle);
  if (positions) std::printf("positions:   %u, of which %u with a fix\n", positions, fixes);
}

int Describe(const char* path, bool quick) {
  int handle = 0;
  int result = AVFILE_FEOpenFile(path, 0, nullptr, 0, 0, &handle);
  if (result != AVFILE_OK) {
    std::fprintf(stderr, "avfile_info: %s: %s (%d)\n", path, AvFileResultText(result), result);
    return EXIT_FAILED;
  }
  AVFILE_FILEINFO info{};
  AVFILE_FEGetFileInfo(handle, &info);
  std::printf("file:        %s\n", path);
  std::printf("format:      version %u, %s\n", info.version,
              info.flags & AVFILE_INFO_INDEXED ? "closed by its writer (index read)"
                                               : "never closed by its writer (index rebuilt by scanning)");
  const SYSTEMTIME& s = info.start;
  std::printf("start:       %04u-%02u-%02u %02u:%02u:%02u\n", s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
              s.wSecond);
  std::printf("duration:    %u.%03u s\n", info.durationMs / 1000, info.durationMs % 1000);
  std::printf("codec:       %s (%d)\n", CodecName(info.codec), info.codec);
  std::printf("channels:    %s (mask 0x%02x)\n", ChannelList(info.channelMask).c_str(), info.channelMask);
  std::printf("frames:      %u, of which %u key frames\n", info.frameCount, info.keyFrameCount);
  std::printf("first pts:   %" PRIu64 " us\n", info.firstPts);

  // Stays true in quick mode, so skipping the read adds no damage entry.
  bool readOk = true;
  int failure = 0;
  uint32_t framesRead = 0;
  if (!quick) {
    ChannelCounts counts[8];
    readOk = ReadThrough(handle, counts, failure);
    for (int c = 0; c < 8; ++c) {
      // Channels listed in the mask but without a single frame read get no line.
      if (!counts[c].video && !counts[c].audio) continue;
      std::printf("channel %d:   %u pictures (%u key), %u voice frames, %" PRIu64 " bytes\n", c, counts[c].video,
                  counts[c].key, counts[c].audio, counts[c].bytes);
      framesRead += counts[c].video + counts[c].audio;
    }
    // Must come after the full read and before the close. It overwrites info, so the damage checks
    // below use the newer values while the lines already printed show the earlier ones.
    AVFILE_FEGetFileInfo(handle, &info);  // reading may have found damage
    DescribePositions(path);
  }
  AVFILE_FECloseFile(handle);

  std::vector<std::string> damage;
  if (info.damagedRegions) damage.push_back(std::to_string(info.damagedRegions) + " damaged stretch(es) skipped");
  if (info.flags & AVFILE_INFO_TORN) damage.push_back("the file ends inside a frame");
  // The comparison also guards the unsigned subtraction: 100 frames recorded and 97 read gives 3,
  // while reading more than recorded adds nothing.
  if (!quick && framesRead < info.frameCount)
    damage.push_back(std::to_string(info.frameCount - framesRead) + " frame(s) unreadable");
  if (!readOk) damage.push_back(std::string("reading failed: ") + AvFileResultText(failure));
  std::string text;
  for (const std::string& part : damage) text += (text.empty() ? "" : "; ") + part;
  std::printf("damage:      %s\n", text.empty() ? (quick ? "none recorded (not read through)" : "none") : text.c_str());
  return damage.empty() ? EXIT_INTACT : EXIT_DAMAGED;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      PrintUsage();
      return 0;
    }
    if (!std::strcmp(argv[i], "--quick")) {
      quick = true;
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "avfile_info: unknown option %s (see --help)\n", argv[i]);
      return EXIT_FAILED;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "avfile_info: no file given (see --help)\n");
    return EXIT_FAILED;
  }
  // Every early return lies above this call, so it is always paired with the uninitialize below.
  AVFILE_Initialize();
  int status = EXIT_INTACT;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) std::puts("");
    const int described = Describe(paths[i], quick);
    // Results 2, 0, 1, 2 end as 1: an intact file never clears an earlier problem, and once a file
    // fails to open later damage cannot replace it.
    if (status != EXIT_FAILED && described != EXIT_INTACT) status = described;  // a file that fails to open weighs most
  }
  AVFILE_UnInitialize();
  return status;
}
