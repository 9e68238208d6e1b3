// asf_make: makes an ASF recording the way a recorder does, from an H.264 elementary
// stream: the video in access units at a fixed frame rate, a G.711 voice frame every
// 40 ms (a 1 kHz tone), a position record (NMEA RMC and GGA sentences of a point of a
// route: a GPX track or the built-in loop) every second, and the
// recorder's own fields (start time, video standard). The file is named as a recorder
// names it: <out>/<yyyy-mm-dd>/F<hhmmss>_00<channel><standard><resolution>.asf.
//
//   asf_make --es in.h264 --out DIR [--date 2019-03-05] [--time 09:30:15] [--channel 2]
//            [--fps 25] [--seconds N] [--size 352x288] [--ntsc] [--no-audio] [--no-position]
//            [--gps route.gpx|loop]
//
// Prints the path of the file it wrote. A stream shorter than --seconds is repeated.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asf/asf.h"
#include "asf/asf_info_date.h"
#include "gps_route.h"
#include "platform/date_time.h"

namespace {

struct Options {
  std::string es;
  std::string out;
  int year = 2019, month = 3, day = 5;
  int hour = 9, minute = 30, second = 15;
  int channel = 2;
  int fps = 25;
  int seconds = 0;  // 0: the stream once
  int width = 352, height = 288;
  bool ntsc = false;
  bool audio = true;
  bool position = true;
  std::string route = CGpsRoute::kLoop;  // --gps
};

struct AccessUnit {
  std::vector<uint8_t> bytes;
  bool key = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: asf_make --es in.h264 --out DIR [--date yyyy-mm-dd] [--time hh:mm:ss] [--channel 1-4]\n"
               "                [--fps N] [--seconds N] [--size WxH] [--ntsc] [--no-audio] [--no-position]\n"
               "                [--gps route.gpx|loop]   (positions along a GPX track; default the built-in loop)\n");
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto takes = [&](auto parse) {
      if (!value || !parse(value)) return false;
      ++i;
      return true;
    };
    bool ok = true;
    if (arg == "--es")
      ok = takes([&](const char* v) { return (o.es = v), true; });
    else if (arg == "--out")
      ok = takes([&](const char* v) { return (o.out = v), true; });
    else if (arg == "--date")
      ok = takes([&](const char* v) { return std::sscanf(v, "%4d-%2d-%2d", &o.year, &o.month, &o.day) == 3; });
    else if (arg == "--time")
      ok = takes([&](const char* v) { return std::sscanf(v, "%2d:%2d:%2d", &o.hour, &o.minute, &o.second) == 3; });
    else if (arg == "--channel")
      ok = takes([&](const char* v) { return std::sscanf(v, "%d", &o.channel) == 1; });
    else if (arg == "--fps")
      ok = takes([&](const char* v) { return std::sscanf(v, "%d", &o.fps) == 1; });
    else if (arg == "--seconds")
      ok = takes([&](const char* v) { return std::sscanf(v, "%d", &o.seconds) == 1; });
    else if (arg == "--size")
      ok = takes([&](const char* v) { return std::sscanf(v, "%dx%d", &o.width, &o.height) == 2; });
    else if (arg == "--ntsc")
      o.ntsc = true;
    else if (arg == "--no-audio")
      o.audio = false;
    else if (arg == "--no-position")
      o.position = false;
    else if (arg == "--gps")
      ok = takes([&](const char* v) { return (o.route = v), true; });
    else
      ok = false;
    if (!ok) return false;
  }
  return !o.es.empty() && !o.out.empty() && o.year >= 1873 && o.year <= 2127 && o.month >= 1 && o.month <= 12 &&
         o.day >= 1 && o.day <= 31 && o.hour >= 0 && o.hour < 24 && o.minute >= 0 && o.minute < 60 && o.second >= 0 &&
         o.second < 60 && o.channel >= 1 && o.channel <= 9 && o.fps >= 1 && o.fps <= 120 && o.seconds >= 0 &&
         o.seconds <= 24 * 3600 && o.width > 0 && o.height > 0;
}

// The NAL units of an Annex B stream: where each starts (after its start code).
std::vector<size_t> NalStarts(const std::vector<uint8_t>& es) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  return starts;
}

// Groups NAL units into access units: a new one begins at an access unit delimiter,
// a parameter set or SEI after a picture, or a slice whose first_mb_in_slice is 0.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& es) {
  std::vector<AccessUnit> units;
  const std::vector<size_t> starts = NalStarts(es);
  AccessUnit current;
  bool hasPicture = false;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t begin = starts[n];
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : es.size();
    while (end > begin && es[end - 1] == 0) --end;  // a four-byte start code's leading zero
    if (begin >= end) continue;
    const int type = es[begin] & 0x1F;
    const bool slice = type == 1 || type == 5;
    const bool firstSlice = slice && begin + 1 < end && (es[begin + 1] & 0x80) != 0;
    const bool opensUnit =
        type == 9 || ((type == 6 || type == 7 || type == 8) && hasPicture) || (firstSlice && hasPicture);
    if (opensUnit && !current.bytes.empty()) {
      units.push_back(std::move(current));
      current = AccessUnit{};
      hasPicture = false;
    }
    static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
    current.bytes.insert(current.bytes.end(), std::begin(kStartCode), std::end(kStartCode));
    current.bytes.insert(current.bytes.end(), es.begin() + static_cast<long>(begin),
                         es.begin() + static_cast<long>(end));
    current.key = current.key || type == 5;
    hasPicture = hasPicture || slice;
  }
  if (!current.bytes.empty()) units.push_back(std::move(current));
  return units;
}

uint8_t MuLaw(int sample) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  const int sign = sample < 0 ? 0x80 : 0;
  int magnitude = std::min(sample < 0 ? -sample : sample, kClip) + kBias;
  int exponent = 7;
  for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

// One HiSilicon voice frame: G.711 µ-law, 320 samples of a 1 kHz tone (40 ms).
std::vector<uint8_t> VoiceFrame(int index) {
  constexpr int kSamples = 320;
  std::vector<uint8_t> frame = {0x00, 0x01, kSamples / 2, 0x00};
  for (int i = 0; i < kSamples; ++i) {
    const double t = (index * kSamples + i) / 8000.0;
    frame.push_back(MuLaw(static_cast<int>(8000 * std::sin(2 * M_PI * 1000 * t))));
  }
  return frame;
}

// The position record for second `index` of the recording: the route's point then,
// stamped with the recording's time (its wall-clock fields taken as UTC).
std::vector<uint8_t> PositionRecord(const Options& o, const CGpsRoute& route, int index) {
  // A date before 1970 stamps the positions from 1970.
  const int64_t startMs = lumo::UnixFromCivil({o.year, o.month, o.day, o.hour, o.minute, o.second}).value_or(0) * 1000;
  const std::string text = FormatNmeaPosition(route.FixAt(index * int64_t{1000}, startMs + index * int64_t{1000}));
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The resolution code of the recorders' names: 1 full, 2 half height, 3 CIF, 4 QCIF.
char ResolutionCode(const Options& o) {
  const int fullHeight = o.ntsc ? 480 : 576;
  if (o.width == 704 && o.height == fullHeight) return '1';
  if (o.width == 704 && o.height == fullHeight / 2) return '2';
  if (o.width == 352 && o.height == fullHeight / 2) return '3';
  if (o.width == 176 && o.height == fullHeight / 4) return '4';
  return '0';
}

struct Event {
  int64_t timeMs;
  int order;  // video, then audio, then position at the same time
  int stream;
  std::vector<uint8_t> data;
  bool key;
};

int Check(int result, const char* call) {
  if (result != ASF_OK) std::fprintf(stderr, "asf_make: %s failed, ret=%d\n", call, result);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  std::ifstream in(o.es, std::ios::binary);
  const std::vector<uint8_t> es((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<AccessUnit> units = SplitAccessUnits(es);
  if (units.empty() || !units.front().key) {
    std::fprintf(stderr, "asf_make: %s is not an H.264 stream that starts with a key frame\n", o.es.c_str());
    return 1;
  }
  CGpsRoute route;
  if (std::string why; o.position && !route.Load(o.route, why)) {
    std::fprintf(stderr, "asf_make: --gps: %s\n", why.c_str());
    return 1;
  }

  char folder[16], name[32];
  std::snprintf(folder, sizeof folder, "%04d-%02d-%02d", o.year, o.month, o.day);
  std::snprintf(name, sizeof name, "F%02d%02d%02d_00%d%c%c.asf", o.hour, o.minute, o.second, o.channel,
                o.ntsc ? 'N' : 'P', ResolutionCode(o));
  const std::filesystem::path dir = std::filesystem::path(o.out) / folder;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string path = (dir / name).string();

  ASF_WRITER writer = nullptr;
  if (Check(ASF_CreateWriter(&writer, path.c_str()), "ASF_CreateWriter") != ASF_OK) return 1;
  ASF_VIDEO_PARAMS video{};
  video.videoWidth = o.width;
  video.videoHeight = o.height;
  video.hasVideoParams = 1;
  video.frameRate = o.fps;
  video.videoStandard = o.ntsc ? ASF_STANDARD_NTSC : ASF_STANDARD_PAL;
  ASF_AUDIO_PARAMS audio{};
  audio.voiceCodec = 2;  // G.711 µ-law
  audio.channels = 1;
  audio.sampleRate = 8000;
  audio.bitsPerSample = 16;
  audio.frameBytes = 324;
  audio.bytesPerSecond = 324 * 25;
  audio.hasAudioParams = 1;
  SetAsfInfoDate(audio, {o.year, o.month, o.day, o.hour, o.minute, o.second});
  int videoStream = 0, audioStream = 0, positionStream = 0;
  bool ok = Check(ASF_SetVideoStreamParams(writer, &videoStream, &video), "ASF_SetVideoStreamParams") == ASF_OK &&
            (!o.audio ||
             Check(ASF_SetAudioStreamParams(writer, &audioStream, &audio), "ASF_SetAudioStreamParams") == ASF_OK) &&
            (!o.position || Check(ASF_SetBinaryStreamParams(writer, &positionStream, "NMEA-0183", 9),
                                  "ASF_SetBinaryStreamParams") == ASF_OK) &&
            Check(ASF_BeginWriting(writer), "ASF_BeginWriting") == ASF_OK;

  const int64_t frames = o.seconds > 0 ? static_cast<int64_t>(o.seconds) * o.fps : static_cast<int64_t>(units.size());
  const int64_t durationMs = frames * 1000 / o.fps;
  std::vector<Event> events;
  for (int64_t i = 0; i < frames; ++i) {
    const AccessUnit& unit = units[static_cast<size_t>(i) % units.size()];
    events.push_back(Event{i * 1000 / o.fps, 0, videoStream, unit.bytes, unit.key});
  }
  for (int i = 0; o.audio && i * 40 < durationMs; ++i)
    events.push_back(Event{i * 40, 1, audioStream, VoiceFrame(i), true});
  for (int i = 0; o.position && i * 1000 < durationMs; ++i)
    events.push_back(Event{i * 1000, 2, positionStream, PositionRecord(o, route, i), true});
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.order < b.order;
  });
  for (const Event& e : events) {
    if (!ok) break;
    ok =
        Check(ASF_WriteFrame(writer, e.stream, e.timeMs, e.data.data(), static_cast<int>(e.data.size()), e.key ? 1 : 0),
              "ASF_WriteFrame") == ASF_OK;
  }
  ok = Check(ASF_EndWriting(writer), "ASF_EndWriting") == ASF_OK && ok;
  ASF_DestroyWriter(writer);
  if (!ok) {
    // What was written is a shorter recording that could pass for the one asked for.
    std::remove(path.c_str());
    std::fprintf(stderr, "asf_make: writing %s failed; nothing kept\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
