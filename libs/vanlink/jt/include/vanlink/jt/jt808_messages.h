#pragma once

// The bodies of the JT/T 808 and JT/T 1078 messages Lumo speaks, with the layouts of
// the standards' tables (JT/T 808-2013 and -2019, JT/T 1078-2016). Texts of a terminal
// are kept as the bytes it sent (GBK); showing them is the caller's business.
// Each Decode is false unless the bytes hold one whole body of that message (the value
// is left as it was then). Each message's fields are listed once (jt808_messages.cpp)
// and walked both to encode and to decode it.

#include <cstdint>
#include <string>
#include <vector>

namespace jt {

// Message ids.
enum : uint16_t {
  kTerminalReply = 0x0001,
  kHeartbeat = 0x0002,
  kDeregister = 0x0003,
  kRegister = 0x0100,
  kAuthenticate = 0x0102,
  kPosition = 0x0200,
  kPositionBatch = 0x0704,
  kAvAttributes = 0x1003,
  kResourceList = 0x1205,
  kPlatformReply = 0x8001,
  kRegisterReply = 0x8100,
  kAvAttributesQuery = 0x9003,
  kLiveRequest = 0x9101,
  kLiveControl = 0x9102,
  kPlaybackRequest = 0x9201,
  kPlaybackControl = 0x9202,
  kResourceQuery = 0x9205,
};

// Results of the general replies (0x0001, 0x8001).
enum : uint8_t { kResultOk = 0, kResultFailed = 1, kResultBadMessage = 2, kResultUnsupported = 3 };
// Results of 0x8100.
enum : uint8_t { kRegisterOk = 0, kRegisterNoTerminal = 4 };

// A date and time as BCD[6] "YYMMDDhhmmss" (years 2000..2099).
struct BcdTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const BcdTime&) const = default;
};
// Seconds since 1970 of the time taken in the given zone (hours east of UTC), and back.
int64_t TimeToEpoch(const BcdTime& time, int zoneHours);
BcdTime EpochToTime(int64_t seconds, int zoneHours);
// The zone the 808 standard gives its position times in (GMT+8).
constexpr int kStandardZoneHours = 8;

struct GeneralReply {  // 0x0001 and 0x8001
  uint16_t serial = 0;
  uint16_t id = 0;
  uint8_t result = kResultOk;
};
std::vector<uint8_t> Encode(const GeneralReply& value);
bool Decode(const std::vector<uint8_t>& body, GeneralReply& value);

struct Registration {  // 0x0100; the fixed fields are 5/20/7 bytes (2013) or 11/30/30 (2019)
  uint16_t province = 0, city = 0;
  std::string maker, model, terminalId;
  uint8_t plateColour = 0;
  std::string plate;
};
std::vector<uint8_t> Encode(const Registration& value, bool v2019);
bool Decode(const std::vector<uint8_t>& body, bool v2019, Registration& value);

struct RegistrationReply {  // 0x8100
  uint16_t serial = 0;
  uint8_t result = kRegisterOk;
  std::string authCode;  // only with kRegisterOk
};
std::vector<uint8_t> Encode(const RegistrationReply& value);
bool Decode(const std::vector<uint8_t>& body, RegistrationReply& value);

// Authentication codes Lumo issues and takes: printable ASCII, at most this long.
constexpr size_t kMaxAuthCode = 64;
struct Authentication {  // 0x0102: 2013 the code alone; 2019 its length, it, IMEI[15], version[20]
  std::string code;
  std::string imei, software;
};
std::vector<uint8_t> Encode(const Authentication& value, bool v2019);
bool Decode(const std::vector<uint8_t>& body, bool v2019, Authentication& value);

struct Position {  // 0x0200 basic information (additional items are skipped)
  uint32_t alarm = 0, status = 0;
  uint32_t latitude = 0, longitude = 0;  // 1e-6 degree; the status says south and west
  uint16_t altitude = 0;                 // m
  uint16_t speed = 0;                    // 0.1 km/h
  uint16_t direction = 0;                // degrees 0..359
  BcdTime time;                          // GMT+8
  bool Located() const { return (status & 0x2) != 0; }
  double Latitude() const { return ((status & 0x4) ? -1.0 : 1.0) * latitude / 1e6; }
  double Longitude() const { return ((status & 0x8) ? -1.0 : 1.0) * longitude / 1e6; }
};
std::vector<uint8_t> Encode(const Position& value);
bool Decode(const std::vector<uint8_t>& body, Position& value);
// 0x0704: count, kind (0 normal, 1 resent from a blind area), then length-prefixed bodies.
std::vector<uint8_t> EncodeBatch(const std::vector<Position>& positions, uint8_t kind);
bool DecodeBatch(const std::vector<uint8_t>& body, std::vector<Position>& positions);

struct AvAttributes {  // 0x1003
  uint8_t audioCoding = 0, audioChannels = 1, audioRate = 0, audioBits = 1;
  uint16_t audioFrameLength = 0;
  uint8_t audioOutput = 0;
  uint8_t videoCoding = 98;
  uint8_t maxAudioChannels = 0, maxVideoChannels = 0;
};
std::vector<uint8_t> Encode(const AvAttributes& value);
bool Decode(const std::vector<uint8_t>& body, AvAttributes& value);

// Payload types of JT/T 1078 table 12 that Lumo passes on.
enum : uint8_t { kG711A = 6, kG711U = 7, kG726 = 8, kAac = 19, kH264 = 98, kH265 = 99 };

struct MediaAddress {
  std::string host;  // at most 255 bytes
  uint16_t tcpPort = 0, udpPort = 0;
};

struct LiveRequest {  // 0x9101
  MediaAddress server;
  uint8_t channel = 1;   // logical channel, from 1
  uint8_t dataType = 0;  // 0 audio and video, 1 video
  uint8_t stream = 0;    // 0 main, 1 sub
};
std::vector<uint8_t> Encode(const LiveRequest& value);
bool Decode(const std::vector<uint8_t>& body, LiveRequest& value);

struct LiveControl {  // 0x9102
  uint8_t channel = 1;
  uint8_t command = 0;  // 0 close, 1 switch stream, 2 pause, 3 resume, 4 close talk
  uint8_t closeKind = 0;
  uint8_t stream = 0;
};
std::vector<uint8_t> Encode(const LiveControl& value);
bool Decode(const std::vector<uint8_t>& body, LiveControl& value);

struct ResourceQuery {  // 0x9205
  uint8_t channel = 0;  // 0: every channel
  BcdTime begin, end;
  uint64_t alarms = 0;
  uint8_t mediaKind = 0, stream = 0, storage = 0;
};
std::vector<uint8_t> Encode(const ResourceQuery& value);
bool Decode(const std::vector<uint8_t>& body, ResourceQuery& value);

struct ResourceItem {  // 28 bytes of 0x1205
  uint8_t channel = 1;
  BcdTime begin, end;
  uint64_t alarms = 0;
  uint8_t mediaKind = 0, stream = 1, storage = 1;
  uint32_t size = 0;
};
struct ResourceList {  // 0x1205
  uint16_t serial = 0;  // of the query it answers
  std::vector<ResourceItem> items;
};
// The most items one list may hold (bounded by what Lumo accepts as one message).
constexpr size_t kMaxResourceItems = 8192;
std::vector<uint8_t> Encode(const ResourceList& value);
bool Decode(const std::vector<uint8_t>& body, ResourceList& value);

struct PlaybackRequest {  // 0x9201
  MediaAddress server;
  uint8_t channel = 1;
  uint8_t mediaKind = 0, stream = 0, storage = 0;
  uint8_t mode = 0;      // 0 normal, 1 fast forward, 2 key frame rewind, 3 key frames, 4 single frame
  uint8_t multiple = 0;  // 0 none, 1..5: x1, x2, x4, x8, x16
  BcdTime begin, end;
};
std::vector<uint8_t> Encode(const PlaybackRequest& value);
bool Decode(const std::vector<uint8_t>& body, PlaybackRequest& value);

struct PlaybackControl {  // 0x9202
  uint8_t channel = 1;
  uint8_t command = 0;  // 0 play, 1 pause, 2 end, 3 fast forward, 4 rewind, 5 seek, 6 key frames
  uint8_t multiple = 0;
  BcdTime seekTo;
};
enum : uint8_t { kPlaybackPlay = 0, kPlaybackPause = 1, kPlaybackEnd = 2, kPlaybackSeek = 5 };
std::vector<uint8_t> Encode(const PlaybackControl& value);
bool Decode(const std::vector<uint8_t>& body, PlaybackControl& value);

}  // namespace jt
