#pragma once

// libvanlink: the device network library through which the player reaches recorder
// units (discovery over UDP, sessions over TCP port 6688) and through which units
// reach the player (the login service, TCP port 7608).
//
// Every argument and result is 32 bits. Results: 0 for success, a negative VANLINK_ERR_*
// code for failure. Handles are opaque, 0 = none. Callbacks run on the library's own
// threads; the data they are given is valid only during the call. A callback may be
// replaced or removed (null) at any time; after the Set call returns, the old one is
// no longer called.

#include <cstddef>
#include <cstdint>

#define VANLINK_API extern "C" __attribute__((visibility("default")))

using VANLINK_HANDLE = int32_t;

enum : int32_t {
  VANLINK_OK = 0,
  VANLINK_ERR_NOT_INITIALIZED = -1,  // VANLINK_Initialize has not run
  VANLINK_ERR_ARGUMENT = -2,         // a null pointer or a value out of range
  VANLINK_ERR_SOCKET = -3,           // the operating system refused a socket, bind or thread
  VANLINK_ERR_BUSY = -4,             // the service already runs
};

constexpr int VANLINK_DEVICE_PORT = 6688;  // the units' session port
constexpr int VANLINK_LOGIN_PORT = 7608;   // where units log in to this PC

// Frame types of the data callbacks. The four-character codes are read as
// little-endian 32-bit values ('0' is the lowest byte).
constexpr int32_t VanlinkFourCC(char a, char b, char c, char d) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(a)) |
                              static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr int32_t VANLINK_FRAME_STREAM_HEADER = 1;  // 32-bit codec id at byte 4; 3 or 4 = H.265
constexpr int32_t VANLINK_FRAME_PLAYBACK_INFO = 2;  // codec id at byte 56
constexpr int32_t VANLINK_FRAME_VIDEO_KEY = VanlinkFourCC('0', '0', 'd', 'c');
constexpr int32_t VANLINK_FRAME_VIDEO = VanlinkFourCC('0', '1', 'd', 'c');
constexpr int32_t VANLINK_FRAME_AUDIO = VanlinkFourCC('0', '2', 'd', 'c');

// A unit found on the network (520 bytes). Texts are zero-terminated within their field.
struct DeviceInfoRecord {
  uint8_t reserved0[96];
  char deviceId[37];
  int8_t channelCount;
  uint8_t reserved1[194];
  char webUrl[128];
  char deviceAddress[64];
};
static_assert(sizeof(DeviceInfoRecord) == 520);
static_assert(offsetof(DeviceInfoRecord, deviceId) == 96);
static_assert(offsetof(DeviceInfoRecord, channelCount) == 133);
static_assert(offsetof(DeviceInfoRecord, webUrl) == 328);
static_assert(offsetof(DeviceInfoRecord, deviceAddress) == 456);

// A recording a unit holds (276 bytes, little-endian), handed back unchanged to play or
// download it. fileName may contain '/' or '\' separators.
struct RecordFileInfo {
  char fileName[232];
  uint32_t channelMask;  // bit n: device channel n (0..7) was recorded
  uint8_t reserved0[5];
  uint8_t month;  // 1..12
  uint8_t day;    // 1..31
  uint8_t reserved1[13];
  uint32_t startSecondOfDay;
  uint32_t endSecondOfDay;
  uint8_t reserved2[12];
};
static_assert(sizeof(RecordFileInfo) == 276);
static_assert(offsetof(RecordFileInfo, channelMask) == 232);
static_assert(offsetof(RecordFileInfo, month) == 241);
static_assert(offsetof(RecordFileInfo, day) == 242);
static_assert(offsetof(RecordFileInfo, startSecondOfDay) == 256);
static_assert(offsetof(RecordFileInfo, endSecondOfDay) == 260);

// Request and response of the configuration exchange. A request's length counts the
// terminating zero; a response is handed over zeroed with length 0.
struct ConfigBuffer {
  int32_t length;
  char text[1024];
};
static_assert(sizeof(ConfigBuffer) == 1028);

// Callbacks (user = the pointer given with them).
// A unit answered the search; status < 0: the search failed and record is null.
using VANLINK_SearchDeviceCallBack = void (*)(const DeviceInfoRecord* record, int32_t status, void* user);
// An event of a recording search or of a playback connection.
using VANLINK_EventCallBack = void (*)(int32_t code, int32_t param, void* user);
// One recording found by a search.
using VANLINK_SearchFileCallBack = void (*)(const RecordFileInfo* file, void* user);
// One frame of a live channel.
using VANLINK_RealDataCallBack = void (*)(const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                                          uint32_t ptsHigh, void* user);
// One frame of a playback connection, of device channel `channel`.
using VANLINK_PlaybackDataCallBack = void (*)(int32_t channel, const void* data, int32_t length, int32_t type,
                                              uint32_t ptsLow, uint32_t ptsHigh, void* user);

// --- Library and login service ---
// flags: -1 = the defaults (no other value is defined yet). Calling it again is harmless.
VANLINK_API int32_t VANLINK_Initialize(int32_t flags);
// Stops every service of the library. Harmless when not initialised.
VANLINK_API int32_t VANLINK_UnInitialize();
// Listens on TCP on all addresses for units logging in, on the first port of
// firstPort..lastPort that can be bound (lastPort below firstPort: firstPort alone;
// 0: a port the system chooses). VANLINK_ERR_BUSY when it already runs.
VANLINK_API int32_t VANLINK_StartLoginService(int32_t firstPort, int32_t lastPort);
// Stops the login service and waits for its thread. Harmless when it does not run.
VANLINK_API int32_t VANLINK_StopLoginService();

// --- Unit discovery on the local network ---
VANLINK_API int32_t VANLINK_SetSearchCallBack(VANLINK_SearchDeviceCallBack callback, void* user);
VANLINK_API int32_t VANLINK_StartSearchDevice(int32_t port);
VANLINK_API int32_t VANLINK_StopSearchDevice();

// --- Configuration exchange ---
VANLINK_API int32_t VANLINK_OpenSetupDevServerMode(const char* addr, int32_t port, int32_t transport,
                                                    const char* user, const char* password, int32_t protocol,
                                                    int32_t timeoutMs, VANLINK_HANDLE* handle);
// 0 = response filled.
VANLINK_API int32_t VANLINK_TransparentConfig(VANLINK_HANDLE handle, int32_t reserved, const ConfigBuffer* request,
                                               ConfigBuffer* response);
VANLINK_API int32_t VANLINK_CloseSetup(VANLINK_HANDLE handle);

// --- Live channels ---
VANLINK_API int32_t VANLINK_OpenRealPlayDevServerMode(const char* addr, int32_t port, int32_t channel,
                                                       int32_t stream, int32_t transport, int32_t reserved,
                                                       const char* user, const char* password,
                                                       VANLINK_HANDLE* handle);
VANLINK_API int32_t VANLINK_StartRealPlay(VANLINK_HANDLE handle, int32_t reserved);
// A null callback stops the delivery.
VANLINK_API int32_t VANLINK_SetRealDataCallBack(VANLINK_HANDLE handle, VANLINK_RealDataCallBack callback,
                                                 void* user);
VANLINK_API int32_t VANLINK_StopRealPlay(VANLINK_HANDLE handle);
VANLINK_API int32_t VANLINK_CloseRealPlay(VANLINK_HANDLE handle);

// --- Recording search (one day: begin and end as date and second of the day) ---
VANLINK_API int32_t VANLINK_OpenSearchDevServerMode(const char* addr, int32_t port, int32_t beginYear,
                                                     int32_t beginMonth, int32_t beginDay, int32_t beginSecond,
                                                     int32_t endYear, int32_t endMonth, int32_t endDay,
                                                     int32_t endSecond, int32_t transport, int32_t fileKind,
                                                     int32_t maxFiles, VANLINK_HANDLE* handle);
VANLINK_API int32_t VANLINK_SetSearchMsgCallBack(VANLINK_HANDLE handle, VANLINK_EventCallBack callback, void* user);
VANLINK_API int32_t VANLINK_SetSearchFileCallBack(VANLINK_HANDLE handle, VANLINK_SearchFileCallBack callback,
                                                   void* user);
VANLINK_API int32_t VANLINK_StartSearch(VANLINK_HANDLE handle);
VANLINK_API int32_t VANLINK_StopSearch(VANLINK_HANDLE handle);
VANLINK_API int32_t VANLINK_CloseSearch(VANLINK_HANDLE handle);

// --- Playback and download of a recording (span in ms from the recording's start) ---
VANLINK_API int32_t VANLINK_OpenPlaybackDevServerMode(const char* addr, int32_t port, const RecordFileInfo* file,
                                                       uint32_t channelMask, int32_t beginMs, int32_t endMs,
                                                       int32_t reserved, VANLINK_HANDLE* handle);
VANLINK_API int32_t VANLINK_SetPlaybackMsgCallBack(VANLINK_HANDLE handle, VANLINK_EventCallBack callback,
                                                    void* user);
VANLINK_API int32_t VANLINK_SetPlaybackDataCallBack(VANLINK_HANDLE handle, VANLINK_PlaybackDataCallBack callback,
                                                     void* user);
VANLINK_API int32_t VANLINK_StartPlayback(VANLINK_HANDLE handle);
// pause: 1 pause, 0 resume.
VANLINK_API int32_t VANLINK_PausePlayback(VANLINK_HANDLE handle, int32_t pause);
VANLINK_API int32_t VANLINK_StopPlayback(VANLINK_HANDLE handle);
VANLINK_API int32_t VANLINK_ClosePlayback(VANLINK_HANDLE handle);
