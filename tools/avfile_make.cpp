// avfile_make: makes a container file (docs/avfile-format.md) from H.264 or H.265
// elementary streams, one per file channel, with optional voice frames, stamping the
// pictures at a given frame rate from a given start, and optionally a position frame
// a second along a route (a GPX track or the built-in loop).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avfile/avfile.h"
#include "gps_route.h"
#include "platform/date_time.h"

namespace {

// The exit codes follow the stages of main. ParseArguments yields EXIT_USAGE before any file is
// opened, reading and splitting the inputs or loading the route yields EXIT_INPUT, and creating,
// writing or closing the container yields EXIT_OUTPUT. All frames are gathered in memory and
// sorted before the output is opened, so a bad input leaves an existing output file untouched.
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_INPUT = 2;
constexpr int EXIT_OUTPUT = 3;
// The limit for one picture, checked after any parameter sets were put in front of it, so those
// bytes count too. Voice frames need no such check: their length byte caps them at 4 + 2 * 255 =
// 514 bytes.
constexpr size_t MAX_FRAME_BYTES = 409600;

void PrintUsage() {
  std::puts(
      "usage: avfile_make -o OUTPUT [options] CHANNEL=STREAM...\n"
      "Makes a Lumo container file from elementary streams in byte-stream form\n"
      "(NAL units behind start codes), one stream per file channel.\n"
      "\n"
      "  CHANNEL=STREAM        file channel 0..7 and its H.264 (or H.265) stream\n"
      "  -o, --output FILE     the container file to write (replaced if it exists)\n"
      "  --h265                the streams are H.265 (default H.264)\n"
      "  --fps N               pictures per second of every stream, 1..240 (default 25)\n"
      "  --frame-ms N          time stamps N ms apart instead (1..3600000): long\n"
      "                        recordings from short streams\n"
      "  --start 'YYYY-MM-DD HH:MM:SS'\n"
      "                        the recording's start, local time (default now)\n"
      "  --first-pts US        time stamp of the first frame in microseconds\n"
      "                        (default: the start in microseconds since 1970)\n"
      "  --frames N            at most N pictures per channel\n"
      "  --voice CHANNEL=FILE  HiSilicon voice frames, back to back, for a channel\n"
      "  --voice-ms N          the length of one voice frame in ms (default 40)\n"
      "  --gps ROUTE           a position frame a second (NMEA RMC and GGA) along\n"
      "                        ROUTE: a GPX file's track points, or 'loop' for a\n"
      "                        built-in loop; a route shorter than the recording repeats\n"
      "  -h, --help            this text\n"
      "\n"
      "Key frames (H.264 IDR, H.265 IRAP) that lack parameter sets get the latest\n"
      "ones of their stream in front, so that every key frame decodes on its own.");
}

struct Options {
  std::string output;
  bool h265 = false;
  int fps = 25;
  uint64_t frameUs = 0;  // --frame-ms; 0: 1 s / fps
  bool haveStart = false;
  SYSTEMTIME start{};
  bool haveFirstPts = false;
  uint64_t firstPts = 0;
  // -1 means no limit; main cuts only when this is above 0.
  long maxFrames = -1;
  int voiceMs = 40;
  std::string route;  // --gps; empty: no positions
  std::vector<std::pair<int, std::string>> streams;
  std::vector<std::pair<int, std::string>> voices;
};

// One frame on its way into the file.
struct PendingFrame {
  // Microseconds, on the same origin for pictures, sound and positions, so that frames of
  // different kinds can be sorted together.
  uint64_t pts;
  int channel;
  int type;
  std::vector<uint8_t> bytes;
};

// Accepts a decimal number only if it fills the whole text: "25" passes, "25x" and "" fail. On
// failure value keeps what it held.
bool ParseNumber(const char* text, long min, long max, long& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise look like
  // a failure here.
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno || !end || *end || end == text || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

// Splits at the first '=', so the path may hold more of them: "2=a=b.h264" gives channel 2 and
// path "a=b.h264". An empty channel or path is refused, and out is written only on success.
bool ParseChannelPair(const char* text, std::pair<int, std::string>& out) {
  const char* equals = std::strchr(text, '=');
  if (!equals || equals == text || !equals[1]) return false;
  long channel;
  if (!ParseNumber(std::string(text, equals).c_str(), 0, 7, channel)) return false;
  out = {static_cast<int>(channel), equals + 1};
  return true;
}

bool ParseStart(const char* text, SYSTEMTIME& start) {
  lumo::CivilTime t;
  char tail;
  // The extra %c catches trailing text: "2019-03-05 09:30:15" converts six fields, while the same
  // text with a "Z" or a space behind it converts seven and is refused.
  if (std::sscanf(text, "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second, &tail) != 6 ||
      !lumo::IsValidCivil(t))
    return false;
  start = lumo::SystemTimeOf(t);
  return true;
}

// The start's wall-clock fields read as UTC, in microseconds: a time stamp origin that
// grows with the recording time and is never 0.
uint64_t StartAsPts(const SYSTEMTIME& start) {
  const int64_t seconds = lumo::UnixFromCivil(lumo::CivilOf(start)).value_or(0);
  // A start at or before 1970, or one that can't be converted, becomes one second. 1970-01-02
  // 00:00:00 gives 86400 s, so 86400000000.
  return seconds > 0 ? static_cast<uint64_t>(seconds) * 1000000 : 1000000;
}

// The format goes to fprintf as it is, so it must be a literal with at most one %s; text from the
// command line belongs in detail. Returning the exit code lets callers report and leave in one
// statement.
int UsageError(const char* format, const char* detail = "") {
  std::fprintf(stderr, "avfile_make: ");
  std::fprintf(stderr, format, detail);
  std::fprintf(stderr, " (see --help)\n");
  return EXIT_USAGE;
}

// 0 and options, or an exit code after printing why.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option that needs a value but stands last matches none of its branches and ends in the
    // final else, which is why that message names both causes. A value is taken whatever it looks
    // like, even with a leading '-'.
    const bool hasValue = i + 1 < argc;
    long number;
    if (argument == "-h" || argument == "--help") {
      PrintUsage();
      std::exit(0);
    } else if ((argument == "-o" || argument == "--output") && hasValue) {
      options.output = argv[++i];
    } else if (argument == "--h265") {
      options.h265 = true;
    } else if (argument == "--fps" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 240, number)) return UsageError("--fps takes 1..240");
      options.fps = static_cast<int>(number);
    } else if (argument == "--frame-ms" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 3600000, number)) return UsageError("--frame-ms takes 1..3600000");
      options.frameUs = static_cast<uint64_t>(number) * 1000;
    } else if (argument == "--start" && hasValue) {
      if (!ParseStart(argv[++i], options.start))
        return UsageError("--start takes 'YYYY-MM-DD HH:MM:SS', not '%s'", argv[i]);
      options.haveStart = true;
    } else if (argument == "--first-pts" && hasValue) {
      char* end = nullptr;
      errno = 0;
      options.firstPts = std::strtoull(argv[++i], &end, 10);
      // strtoull accepts a minus sign and wraps the result to a huge number, hence the look at the
      // first character. The test for 0 also catches an empty text, for which nothing is
      // converted.
      if (errno || !end || *end || options.firstPts == 0 || argv[i][0] == '-')
        return UsageError("--first-pts takes a positive number of microseconds");
      options.haveFirstPts = true;
    } else if (argument == "--frames" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 100000000, number)) return UsageError("--frames takes a positive count");
      options.maxFrames = number;
    } else if (argument == "--voice" && hasValue) {
      std::pair<int, std::string> voice;
      if (!ParseChannelPair(argv[++i], voice))
        return UsageError("--voice takes CHANNEL=FILE with a channel 0..7");
      options.voices.push_back(voice);
    } else if (argument == "--voice-ms" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 1000, number)) return UsageError("--voice-ms takes 1..1000");
      options.voiceMs = static_cast<int>(number);
    } else if (argument == "--gps" && hasValue) {
      options.route = argv[++i];
    } else if (!argument.empty() && argument[0] != '-') {
      std::pair<int, std::string> stream;
      if (!ParseChannelPair(argv[i], stream))
        return UsageError("'%s' is not CHANNEL=STREAM with a channel 0..7", argv[i]);
      options.streams.push_back(stream);
    } else {
      return UsageError("unknown option or missing value: %s", argv[i]);
    }
  }
  if (options.output.empty()) return UsageError("no output file (-o)");
  if (options.streams.empty() && options.voices.empty())
    return UsageError("no streams given");
  // One bit per channel already seen: after channel 3, used is 0x08, and a second channel 3 finds
  // that bit set. Only picture streams are compared, so a channel may carry both pictures and
  // voice.
  uint32_t used = 0;
  for (const auto& stream : options.streams) {
    if (used >> stream.first & 1)
      return UsageError("channel %s is given twice", std::to_string(stream.first).c_str());
    used |= 1u << stream.first;
  }
  return 0;
}

// An empty file counts as read. For a stream it then fails in SplitAccessUnits for want of a key
// frame; for voice it simply adds no frames.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// One NAL unit of a byte stream: its bytes after the start code, trailing zeros dropped.
struct Nal {
  size_t begin;
  size_t end;
};

// Searches for the three-byte start code, which is also the tail of the four-byte one. In 00 00 00
// 01 67 AA 00 00 00 01 68 the first unit is found as bytes 4 to 7 (end excluded) and trimmed to 4
// to 6, since the zero at 6 belongs to the next start code. Bytes before the first start code are
// skipped.
std::vector<Nal> SplitNals(const std::vector<uint8_t>& s) {
  std::vector<Nal> nals;
  // SIZE_MAX marks that no start code was met yet, so no unit is open.
  size_t i = 0, begin = SIZE_MAX;
  const size_t n = s.size();
  while (i + 3 <= n) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (begin != SIZE_MAX) nals.push_back({begin, i});
      begin = i + 3;
      i += 3;
    } else {
      ++i;
    }
  }
  if (begin != SIZE_MAX) nals.push_back({begin, n});
  for (Nal& nal : nals)
    while (nal.end > nal.begin && s[nal.end - 1] == 0) --nal.end;
  // Two start codes in a row, or one at the very end, leave a unit without bytes; dropping it here
  // means the callers get at least one byte for each unit.
  nals.erase(std::remove_if(nals.begin(), nals.end(), [](const Nal& nal) { return nal.end == nal.begin; }),
             nals.end());
  return nals;
}

// What the splitter needs to know of one NAL unit, for either codec.
struct NalKind {
  bool vcl;
  bool firstSliceOfPicture;
  bool key;
  bool startsUnit;      // a non-VCL unit that opens the next access unit
  int parameterSlot;    // 0 VPS, 1 SPS, 2 PPS, -1 other
};

// Reads just the header and the first payload byte. A unit too short for that keeps the neutral
// result: it neither opens an access unit nor counts as a picture, but SplitAccessUnits still
// copies it into the current one.
NalKind Classify(const uint8_t* nal, size_t length, bool h265) {
  NalKind kind{false, false, false, false, -1};
  if (h265) {
    if (length < 3) return kind;
    // The H.265 header has two bytes, with the type in bits 1 to 6 of the first: 0x40 gives 32, a
    // VPS, and 0x26 gives 19, an IDR picture. The flag for a picture's first slice is therefore
    // the top bit of the third byte.
    const int type = (nal[0] >> 1) & 0x3F;
    kind.vcl = type < 32;
    kind.firstSliceOfPicture = kind.vcl && (nal[2] & 0x80);
    kind.key = type >= 16 && type <= 23;
    // Type 40, the suffix SEI, is left out because it follows the slices of the picture it belongs
    // to and must stay in that unit.
    kind.startsUnit = (type >= 32 && type <= 39) || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
    kind.parameterSlot = type >= 32 && type <= 34 ? type - 32 : -1;
  } else {
    if (length < 2) return kind;
    const int type = nal[0] & 0x1F;
    kind.vcl = type >= 1 && type <= 5;
    // The field is an Exp-Golomb code, in which 0 is the single bit 1, so a set top bit means the
    // slice starts at macroblock 0.
    kind.firstSliceOfPicture = kind.vcl && (nal[1] & 0x80);  // first_mb_in_slice is 0
    kind.key = type == 5;
    kind.startsUnit = type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
    // H.264 has no VPS, so slot 0 stays empty for it and is passed over when sets are inserted.
    kind.parameterSlot = type == 7 ? 1 : type == 8 ? 2 : -1;
  }
  return kind;
}

// Start codes are written with four bytes whatever the source used, so a unit's size can differ
// from its span in the stream.
void AppendNal(std::vector<uint8_t>& out, const uint8_t* nal, size_t length) {
  static const uint8_t startCode[4] = {0, 0, 0, 1};
  out.insert(out.end(), startCode, startCode + 4);
  out.insert(out.end(), nal, nal + length);
}

// Splits a stream into access units; returns false (with a message) when it holds no key frame.
bool SplitAccessUnits(const std::string& path, const std::vector<uint8_t>& stream, bool h265,
                      std::vector<PendingFrame>& units) {
  const std::vector<Nal> nals = SplitNals(stream);
  std::vector<uint8_t> parameterSets[3];  // the latest VPS, SPS, PPS
  PendingFrame current{0, 0, AVFILE_FRAME_VIDEO, {}};
  bool currentHasPicture = false, currentHasParameters = false, anyKey = false;
  // Closes the current unit and resets the state for the next. A unit without a picture, such as
  // parameter sets at the end of a stream, is dropped rather than written as a frame.
  const auto finish = [&]() {
    if (currentHasPicture) {
      if (current.type == AVFILE_FRAME_VIDEO_KEY && !currentHasParameters) {
        std::vector<uint8_t> withSets;
        // Slot order is VPS, SPS, PPS, so each set comes after the one it refers to.
        for (const auto& set : parameterSets)
          if (!set.empty()) AppendNal(withSets, set.data(), set.size());
        withSets.insert(withSets.end(), current.bytes.begin(), current.bytes.end());
        current.bytes.swap(withSets);
      }
      units.push_back(std::move(current));
    }
    current = PendingFrame{0, 0, AVFILE_FRAME_VIDEO, {}};
    currentHasPicture = currentHasParameters = false;
  };
  for (const Nal& nal : nals) {
    const uint8_t* bytes = stream.data() + nal.begin;
    const size_t length = nal.end - nal.begin;
    const NalKind kind = Classify(bytes, length, h265);
    // This must come before the parameter set below is stored: finish() then gives the closing key
    // frame the sets that preceded it, not those that open the next unit. For H.264 types 7, 8, 5,
    // 1, the first unit is 7, 8, 5, and the slice of type 1 closes it if it begins a new picture.
    // A further slice of the same picture stays in its unit.
    if (currentHasPicture && (kind.startsUnit || kind.firstSliceOfPicture)) finish();
    if (kind.parameterSlot >= 0) {
      parameterSets[kind.parameterSlot].assign(bytes, bytes + length);
      currentHasParameters = true;
    }
    if (kind.vcl) {
      currentHasPicture = true;
      if (kind.key) {
        current.type = AVFILE_FRAME_VIDEO_KEY;
        anyKey = true;
      }
    }
    AppendNal(current.bytes, bytes, length);
  }
  finish();
  if (!anyKey) {
    std::fprintf(stderr, "avfile_make: %s holds no %s key frame%s\n", path.c_str(), h265 ? "H.265" : "H.264",
                 h265 ? "" : " (for an H.265 stream give --h265)");
    return false;
  }
  return true;
}

// The recording's start in UTC milliseconds: its fields are local time.
int64_t StartAsUtcMs(const SYSTEMTIME& start) {
  // Unlike StartAsPts, this converts from local time, because the NMEA sentences need real UTC. If
  // the conversion fails, positions count from 1970.
  return lumo::UnixFromLocal(lumo::CivilOf(start)).value_or(0) * 1000;
}

// A position frame a second from firstPts to the last frame's time, along the route.
void AddPositions(const CGpsRoute& route, const SYSTEMTIME& start, uint64_t firstPts,
                  std::vector<PendingFrame>& frames) {
  // Starting from firstPts gives at least one position even when there are no frames at all. With
  // a last frame 2.96 s in, positions fall at 0, 1 and 2 s.
  uint64_t lastPts = firstPts;
  for (const PendingFrame& frame : frames) lastPts = std::max(lastPts, frame.pts);
  const int64_t startMs = StartAsUtcMs(start);
  for (uint64_t pts = firstPts; pts <= lastPts; pts += 1000000) {
    // Measured from firstPts, so --first-pts moves the time stamps but neither the place on the
    // route nor the UTC time in the sentences.
    const auto offsetMs = static_cast<int64_t>((pts - firstPts) / 1000);
    const std::string text = FormatNmeaPosition(route.FixAt(offsetMs, startMs + offsetMs));
    frames.push_back(PendingFrame{pts, 0, AVFILE_FRAME_POSITION, std::vector<uint8_t>(text.begin(), text.end())});
  }
}

bool SplitVoiceFrames(const std::string& path, const std::vector<uint8_t>& bytes, std::vector<PendingFrame>& frames) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t left = bytes.size() - at;
    // Header: 16-bit flags whose bits 8-9 are 01, the payload length in 16-bit words, a reserved byte.
    const bool header = left >= 4 && (bytes[at + 1] & 3) == 1 && bytes[at + 2] != 0;
    // The length byte counts 16-bit words after the 4-byte header: 160 gives 4 + 320 = 324 bytes.
    // A size of 0 marks a bad header; refusing a zero length or a frame cut off by the end of the
    // file fails the whole file, as there is no marker to resume at.
    const size_t size = header ? 4 + 2 * static_cast<size_t>(bytes[at + 2]) : 0;
    if (!header || size > left) {
      std::fprintf(stderr, "avfile_make: %s: no voice frame at byte %zu\n", path.c_str(), at);
      return false;
    }
    frames.push_back(PendingFrame{0, 0, AVFILE_FRAME_AUDIO, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + size)});
    at += size;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int failed = ParseArguments(argc, argv, options)) return failed;
  if (!options.haveStart) options.start = lumo::LocalSystemTimeNow();
  const uint64_t firstPts = options.haveFirstPts ? options.firstPts : StartAsPts(options.start);

  std::vector<PendingFrame> frames;
  for (const auto& [channel, path] : options.streams) {
    std::vector<uint8_t> stream;
    if (!ReadWholeFile(path, stream)) {
      std::fprintf(stderr, "avfile_make: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
      return EXIT_INPUT;
    }
    std::vector<PendingFrame> units;
    if (!SplitAccessUnits(path, stream, options.h265, units)) return EXIT_INPUT;
    // The cut comes after the whole stream was split, so a key frame anywhere in the stream
    // satisfies SplitAccessUnits, even one beyond the limit.
    if (options.maxFrames > 0 && units.size() > static_cast<size_t>(options.maxFrames)) units.resize(options.maxFrames);
    for (size_t i = 0; i < units.size(); ++i) {
      if (units[i].bytes.size() > MAX_FRAME_BYTES) {
        std::fprintf(stderr, "avfile_make: %s: picture %zu has %zu bytes, more than %zu\n", path.c_str(), i,
                     units[i].bytes.size(), MAX_FRAME_BYTES);
        return EXIT_INPUT;
      }
      units[i].channel = channel;
      // --frame-ms wins over --fps. Multiplying before dividing keeps rounding from adding up: at
      // 30 pictures a second the stamps are 0, 33333, 66666, 100000, whereas a fixed step of 33333
      // would reach only 99999.
      units[i].pts = firstPts + (options.frameUs != 0 ? i * options.frameUs : i * 1000000 / static_cast<uint64_t>(options.fps));
      frames.push_back(std::move(units[i]));
    }
  }
  for (const auto& [channel, path] : options.voices) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
      std::fprintf(stderr, "avfile_make: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
      return EXIT_INPUT;
    }
    std::vector<PendingFrame> voice;
    if (!SplitVoiceFrames(path, bytes, voice)) return EXIT_INPUT;
    for (size_t i = 0; i < voice.size(); ++i) {
      voice[i].channel = channel;
      voice[i].pts = firstPts + i * static_cast<uint64_t>(options.voiceMs) * 1000;
      frames.push_back(std::move(voice[i]));
    }
  }
  int mask = 0;
  // One bit per channel with pictures or sound: channels 0 and 2 give 0x05. It is computed before
  // AddPositions, whose frames carry channel 0 and would otherwise set that bit in a file without
  // such a channel.
  for (const PendingFrame& frame : frames) mask |= 1 << frame.channel;
  if (!options.route.empty()) {
    CGpsRoute route;
    if (std::string why; !route.Load(options.route, why)) {
      std::fprintf(stderr, "avfile_make: --gps: %s\n", why.c_str());
      return EXIT_INPUT;
    }
    AddPositions(route, options.start, firstPts, frames);
  }
  // File order is time order; at equal times pictures come before sound, and sound before
  // positions, lower channels first.
  const auto rank = [](int type) { return type == AVFILE_FRAME_POSITION ? 2 : type == AVFILE_FRAME_AUDIO ? 1 : 0; };
  // The sort has to be stable so that frames equal in time, kind and channel keep the order in
  // which they were gathered.
  std::stable_sort(frames.begin(), frames.end(), [&](const PendingFrame& a, const PendingFrame& b) {
    if (a.pts != b.pts) return a.pts < b.pts;
    if (rank(a.type) != rank(b.type)) return rank(a.type) < rank(b.type);
    return a.channel < b.channel;
  });
  AVFILE_WRITEPARAM param{};
  param.start = options.start;
  AVFILE_Initialize();
  int writer = 0;
  int result = AVFILE_FWOpenFile(options.output.c_str(), mask, &param, 1, options.h265 ? 1 : 0, &writer);
  if (result != AVFILE_OK) {
    std::fprintf(stderr, "avfile_make: cannot create %s: %s\n", options.output.c_str(), AvFileResultText(result));
    return EXIT_OUTPUT;
  }
  for (PendingFrame& pending : frames) {
    AVFILE_FRAME frame{};
    frame.pts = pending.pts;
    frame.data = pending.bytes.data();
    frame.length = static_cast<int32_t>(pending.bytes.size());
    frame.type = pending.type;
    frame.channel = pending.channel;
    result = AVFILE_FWWriteFrame(writer, &frame);
    // Stops at the first failure; result keeps that code for the message below.
    if (result != AVFILE_OK) break;
  }
  // The file is closed even after a failed write. An error from closing counts only if the writes
  // succeeded, so the earlier cause is the one reported.
  const int closed = AVFILE_FECloseFile(writer);
  if (result == AVFILE_OK) result = closed;
  AVFILE_UnInitialize();
  if (result != AVFILE_OK) {
    // What was written is a shorter recording that could pass for the one asked for.
    std::remove(options.output.c_str());
    std::fprintf(stderr, "avfile_make: writing %s failed: %s; nothing kept\n", options.output.c_str(),
                 AvFileResultText(result));
    return EXIT_OUTPUT;
  }
  // The count includes position frames, while the mask covers only channels with pictures or
  // sound.
  std::printf("%s: %zu frames, channel mask 0x%02x\n", options.output.c_str(), frames.size(), mask);
  return 0;
}
