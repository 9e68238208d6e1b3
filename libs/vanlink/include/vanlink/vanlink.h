#pragma once

// libvanlink: the device network library through which the player reaches recorder
// units (discovery over UDP, sessions over TCP port 6688) and through which units
// reach the player (the login service, TCP port 7608). The protocol is written down in
// docs/vanlink-protocol.md.
//
// Every connection runs over TLS 1.3, in which the unit proves its key. The library pins
// each unit's key the first time it sees it (trust on first use) and from then on
// refuses another key for that unit (VANLINK_ERR_KEY) until the operator accepts the
// new key or forgets the unit; logins travel only inside the encrypted session.
//
// Every argument and result is 32 bits. Results: 0 for success, a negative VANLINK_ERR_*
// code for failure. Handles are opaque, 0 = none. An address ("addr") is a unit's IPv4
// address, or the device ID of a unit that has dialled in to the login service.
//
// Threads. Callbacks run on the library's own threads: one receiver thread per open
// handle, one for the device search, one for the login service. The data they are
// given is valid only during the call. Callbacks are made only between a start and its
// stop. A callback may be replaced or removed (null) at any time; once the Set call
// (or the stop, or the close) returns, the old one is not running and is not called
// again: such calls wait for a running callback to return, unless they are made from
// that callback itself. No call waits for the network longer than its timeout (the
// setup call's, else VANLINK_DEFAULT_TIMEOUT_MS).

#include <cstddef>
#include <cstdint>

#define VANLINK_API extern "C" __attribute__((visibility("default")))

using VANLINK_HANDLE = int32_t;

enum : int32_t {
  VANLINK_OK = 0,
  VANLINK_ERR_CONNECT = -1,       // the unit cannot be reached (or did not answer in time)
  VANLINK_ERR_DISCONNECTED = -2,  // the connection broke during the call
  VANLINK_ERR_FULL = -4,          // the unit has no free connection ("Full User Error")
  VANLINK_ERR_USER = -5,          // the unit refused the user name or password ("User Error")
  VANLINK_ERR_NOT_INITIALIZED = -10,  // VANLINK_Initialize has not run
  VANLINK_ERR_ARGUMENT = -11,     // a null pointer or a value out of range
  VANLINK_ERR_SOCKET = -12,       // the operating system refused a socket, bind or thread
  VANLINK_ERR_BUSY = -13,         // the service already runs
  VANLINK_ERR_REFUSED = -14,      // the unit refused the request (no such channel or file)
  VANLINK_ERR_HANDLE = -15,       // no such handle, or a handle of another kind
  VANLINK_ERR_STATE = -16,        // not possible now (not started, already started)
  VANLINK_ERR_KEY = -17,          // the unit showed another key than the one pinned for it
};

// Event codes of the search and playback event callbacks.
enum : int32_t {
  VANLINK_EVENT_CONNECTED = 0,
  VANLINK_EVENT_CONNECT_FAILED = -1,
  VANLINK_EVENT_DISCONNECTED = -2,  // the connection broke, or the unit fell silent
  VANLINK_EVENT_FINISHED = -3,      // the search or the span is complete
  VANLINK_EVENT_FULL = -4,
  VANLINK_EVENT_USER_ERROR = -5,
  VANLINK_EVENT_END_FAILED = -6,    // the unit ended the span with a failure status: not all of it came
  VANLINK_EVENT_KEY_REFUSED = -17,  // the unit showed another key than the one pinned for it
};

constexpr int32_t VANLINK_DEFAULT_TIMEOUT_MS = 5000;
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
// Playback: the recording's position at the frame's time, NMEA 0183 sentences (an RMC
// and a GGA, each ending in CR LF), as its position frames hold them.
constexpr int32_t VANLINK_FRAME_POSITION = 3;

// A key fingerprint: SHA-256 of the unit's public key as 64 lowercase hex digits, and
// its terminating zero.
constexpr int32_t VANLINK_FINGERPRINT_SIZE = 65;

// A unit found on the network (520 bytes). Texts are zero-terminated within their field.
// keyFingerprint: the key a dialled-in unit proved, or the one a unit that answered the
// search says it holds (its first session proves it); empty when unknown.
// For a JT/T terminal (device ID "JT:<phone>", also its address) jtState says whether it
// is online and accepted or waiting for the operator, and jtPlate and jtMaker hold what
// it registered with, as UTF-8 text without control characters.
enum : uint8_t { DEVICE_JT_NONE = 0, DEVICE_JT_WAITING = 1, DEVICE_JT_ONLINE = 2 };
struct DeviceInfoRecord {
  uint8_t reserved0[96];
  char deviceId[37];
  int8_t channelCount;
  char keyFingerprint[VANLINK_FINGERPRINT_SIZE];
  uint8_t reserved1[33];
  uint8_t jtState;
  char jtPlate[32];
  char jtMaker[63];
  char webUrl[128];
  char deviceAddress[64];
};
static_assert(offsetof(DeviceInfoRecord, jtState) == 232);
static_assert(sizeof(DeviceInfoRecord) == 520);
static_assert(offsetof(DeviceInfoRecord, deviceId) == 96);
static_assert(offsetof(DeviceInfoRecord, channelCount) == 133);
static_assert(offsetof(DeviceInfoRecord, keyFingerprint) == 134);
static_assert(offsetof(DeviceInfoRecord, webUrl) == 328);
static_assert(offsetof(DeviceInfoRecord, deviceAddress) == 456);

// A recording a unit holds (276 bytes, little-endian), handed back unchanged to play or
// download it. fileName may contain '/' or '\' separators.
struct RecordFileInfo {
  char fileName[232];
  uint32_t channelMask;  // bit n: device channel n (0..7) was recorded
  uint16_t year;
  uint8_t reserved0[3];
  uint8_t month;  // 1..12
  uint8_t day;    // 1..31
  uint8_t reserved1[13];
  uint32_t startSecondOfDay;
  uint32_t endSecondOfDay;
  uint8_t reserved2[12];
};
static_assert(sizeof(RecordFileInfo) == 276);
static_assert(offsetof(RecordFileInfo, channelMask) == 232);
static_assert(offsetof(RecordFileInfo, year) == 236);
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
// A host whose SIGPIPE is at its default has it ignored from here on: a unit that goes
// away while the library writes to it must not end the host.
VANLINK_API int32_t VANLINK_Initialize(int32_t flags);
// Stops every service of the library. Harmless when not initialised.
VANLINK_API int32_t VANLINK_UnInitialize();
// Listens on TCP on all addresses for units logging in, on the first port of
// firstPort..lastPort that can be bound (lastPort below firstPort: firstPort alone;
// 0: a port the system chooses). VANLINK_ERR_BUSY when it already runs.
VANLINK_API int32_t VANLINK_StartLoginService(int32_t firstPort, int32_t lastPort);
// Stops the login service and waits for its thread. Harmless when it does not run.
VANLINK_API int32_t VANLINK_StopLoginService();
// The port the login service listens on, 0 when it does not run.
VANLINK_API int32_t VANLINK_GetLoginServicePort();
// The user name and password of the calls that carry none (configuration with an empty
// user, recording search, playback). Copied; never logged. Null or empty: none.
VANLINK_API int32_t VANLINK_SetLogin(const char* user, const char* password);
// The unit's own login (unit: an address, or a dialled-in unit's device ID), which the
// calls to it that carry none use in place of VANLINK_SetLogin's. Copied; never logged.
// Null or empty user: the unit has none (again). VANLINK_ERR_ARGUMENT without a unit.
VANLINK_API int32_t VANLINK_SetUnitLogin(const char* unit, const char* user, const char* password);

// --- Terminals of the national standards (JT/T 808 and JT/T 1078, docs/jt808-1078.md) ---
// Listens on TCP and UDP port `port` of every address (0: a port the system chooses)
// for terminals: their JT/T 808 connections and their JT/T 1078 media. An accepted
// terminal that has authenticated is a unit of device ID "JT:<phone number>" for every
// call of this library (live, recording search, playback, download, positions, the
// unit query); others wait, listed by the device search with channel count 0.
// VANLINK_ERR_BUSY when it runs already.
VANLINK_API int32_t VANLINK_StartJT808Service(int32_t port);
// Stops the service, waits for its thread and ends every terminal's connection.
VANLINK_API int32_t VANLINK_StopJT808Service();
// The port the service listens on, 0 when it does not run.
VANLINK_API int32_t VANLINK_GetJT808ServicePort();
// The terminals the operator decided on: phone numbers separated by commas, each
// accepted one optionally followed by "=" and the authentication code kept for it
// (without one, a code is issued for this run), each refused one preceded by "-":
// "013912345678=4F3A9C21,-013900000001". Replaces the previous list; a waiting terminal
// that is now accepted is answered at once, a refused one is disconnected.
// VANLINK_ERR_ARGUMENT for an entry that is no number or code.
VANLINK_API int32_t VANLINK_SetJT808Accepted(const char* list);
// The address the terminals are told to send their media to (0x9101, 0x9201). Null or
// empty: the address each terminal's connection came in on.
VANLINK_API int32_t VANLINK_SetJT808MediaAddress(const char* address);

// --- Unit keys (unit: an address, or a dialled-in unit's device ID) ---
// The file the pinned keys are kept in (read now, rewritten on every change, readable
// by its owner alone). Null or empty: in memory only. VANLINK_ERR_ARGUMENT when it
// exists and cannot be read.
VANLINK_API int32_t VANLINK_SetKeyStore(const char* file);
// The unit's pinned fingerprint and the one it showed when it was last refused, each
// into VANLINK_FINGERPRINT_SIZE bytes (empty when none).
VANLINK_API int32_t VANLINK_GetUnitKey(const char* unit, char* pinned, char* presented);
// Pins the key the unit was last refused for; VANLINK_ERR_STATE when there is none.
VANLINK_API int32_t VANLINK_AcceptUnitKey(const char* unit);
// Forgets the unit's key: the next one it shows is pinned as on first contact.
VANLINK_API int32_t VANLINK_ForgetUnit(const char* unit);

// --- Unit discovery on the local network ---
// The addresses a device search asks: IPv4 addresses separated by commas or spaces.
// Null or empty: the default, the limited broadcast address 255.255.255.255.
VANLINK_API int32_t VANLINK_SetSearchAddresses(const char* addresses);
VANLINK_API int32_t VANLINK_SetSearchCallBack(VANLINK_SearchDeviceCallBack callback, void* user);
// Asks every address of the list once on UDP port `port` and reports each answer, and
// every unit that has dialled in (its device ID as the address), until the stop.
// A running search is restarted.
VANLINK_API int32_t VANLINK_StartSearchDevice(int32_t port);
VANLINK_API int32_t VANLINK_StopSearchDevice();

// --- Configuration exchange ---
// Connects and logs in within timeoutMs; transport 1 (TCP) is the only one; protocol
// is not read. 0 with *handle set, or an error (VANLINK_ERR_CONNECT, _KEY, _FULL, _USER)
// with *handle = 0.
VANLINK_API int32_t VANLINK_OpenSetupDevServerMode(const char* addr, int32_t port, int32_t transport,
                                                    const char* user, const char* password, int32_t protocol,
                                                    int32_t timeoutMs, VANLINK_HANDLE* handle);
// Sends the request's text and waits for the answer within the open's timeout.
// 0 = response filled (text terminated, length counting the zero).
VANLINK_API int32_t VANLINK_TransparentConfig(VANLINK_HANDLE handle, int32_t reserved, const ConfigBuffer* request,
                                               ConfigBuffer* response);
VANLINK_API int32_t VANLINK_CloseSetup(VANLINK_HANDLE handle);

// --- Live channels ---
// channel 0..7, stream 0 main / 1 sub, transport 1. Connects and logs in with user
// and password: 0 with *handle set, or VANLINK_ERR_CONNECT, _KEY, _FULL, _USER.
VANLINK_API int32_t VANLINK_OpenRealPlayDevServerMode(const char* addr, int32_t port, int32_t channel,
                                                       int32_t stream, int32_t transport, int32_t reserved,
                                                       const char* user, const char* password,
                                                       VANLINK_HANDLE* handle);
// Asks the unit for the channel; 0 once it has agreed. Frames go to the data callback
// from then on: first a stream header (type 1), then the frames.
VANLINK_API int32_t VANLINK_StartRealPlay(VANLINK_HANDLE handle, int32_t reserved);
// A null callback stops the delivery.
VANLINK_API int32_t VANLINK_SetRealDataCallBack(VANLINK_HANDLE handle, VANLINK_RealDataCallBack callback,
                                                 void* user);
VANLINK_API int32_t VANLINK_StopRealPlay(VANLINK_HANDLE handle);
VANLINK_API int32_t VANLINK_CloseRealPlay(VANLINK_HANDLE handle);

// --- Recording search (one day: begin and end as date and second of the day) ---
// transport 1; fileKind is passed to the unit; maxFiles > 0 limits the count. The open
// only records the request; StartSearch connects on the handle's thread and reports
// VANLINK_EVENT_CONNECTED (or -1, -4, -5, -17), one file callback per recording and
// VANLINK_EVENT_FINISHED, or VANLINK_EVENT_DISCONNECTED when the connection breaks.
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
// The open only records the request; StartPlayback connects on the handle's thread and
// reports VANLINK_EVENT_CONNECTED (or -1, -4, -5, -17), then a playback stream information
// frame (type 2) per channel, the span's frames (positions included) at their real pace
// and VANLINK_EVENT_FINISHED when the unit says it sent the span whole,
// VANLINK_EVENT_END_FAILED when it ends the span with a failure status;
// VANLINK_EVENT_DISCONNECTED when the connection breaks.
VANLINK_API int32_t VANLINK_OpenPlaybackDevServerMode(const char* addr, int32_t port, const RecordFileInfo* file,
                                                       uint32_t channelMask, int32_t beginMs, int32_t endMs,
                                                       int32_t reserved, VANLINK_HANDLE* handle);
VANLINK_API int32_t VANLINK_SetPlaybackMsgCallBack(VANLINK_HANDLE handle, VANLINK_EventCallBack callback,
                                                    void* user);
VANLINK_API int32_t VANLINK_SetPlaybackDataCallBack(VANLINK_HANDLE handle, VANLINK_PlaybackDataCallBack callback,
                                                     void* user);
VANLINK_API int32_t VANLINK_StartPlayback(VANLINK_HANDLE handle);
// pause: 1 pause, 0 resume. While paused nothing is delivered; frames already on
// their way are kept (a few megabytes at most: beyond them the library stops reading
// the connection, and the unit waits) and delivered after the resume, so a download
// loses nothing.
VANLINK_API int32_t VANLINK_PausePlayback(VANLINK_HANDLE handle, int32_t pause);
VANLINK_API int32_t VANLINK_StopPlayback(VANLINK_HANDLE handle);
VANLINK_API int32_t VANLINK_ClosePlayback(VANLINK_HANDLE handle);

// --- Position reports of a unit (NMEA 0183, docs/vanlink-protocol.md) ---
// One report. status 0: sentences holds the NMEA 0183 sentences of one moment as the
// unit sent them (an RMC and a GGA, each ending in CR LF; zero-terminated, printable
// ASCII only, at most VANLINK_MAX_POSITION_BYTES), unit the address given to the start
// (an IPv4 address or a dialled-in unit's device ID). status VANLINK_EVENT_DISCONNECTED
// (sentences null): the connection broke or the unit fell silent; no call follows, the
// handle waits for its stop. The texts are valid during the call only.
using VANLINK_PositionCallBack = void (*)(VANLINK_HANDLE handle, const char* unit, const char* sentences,
                                          int32_t status, void* user);
constexpr int32_t VANLINK_MAX_POSITION_BYTES = 1024;
// Connects to the unit and logs in with user and password (port 0: VANLINK_DEVICE_PORT;
// timeoutMs 0: VANLINK_DEFAULT_TIMEOUT_MS), asks for its positions and, once it has
// agreed, calls callback on the handle's receiver thread for every report until the
// stop. 0 with *handle set, or VANLINK_ERR_CONNECT, _KEY, _FULL, _USER, _REFUSED (the unit has
// no positions), _ARGUMENT (a null address, callback or handle pointer), with *handle 0.
VANLINK_API int32_t VANLINK_StartPositionReport(const char* addr, int32_t port, const char* user,
                                                const char* password, int32_t timeoutMs,
                                                VANLINK_PositionCallBack callback, void* userData,
                                                VANLINK_HANDLE* handle);
// Ends the reports and closes the handle: once it returns the callback is not running
// and is not called again (unless called from the callback itself, which may do so).
VANLINK_API int32_t VANLINK_StopPositionReport(VANLINK_HANDLE handle);
