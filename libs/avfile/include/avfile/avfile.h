#pragma once

// libavfile: reading and writing the recorders' container files (docs/avfile-format.md).
//
// Results: 0 for success, AVFILE_END (1) when a read or a backward walk has nothing
// more in that direction, negative AVFILE_E_* codes for failures. Handles are
// positive ints; 0 means none.
//
// Threads: a handle is used by one thread at a time (its close included); different
// handles may be used at the same time from different threads.

#include <cstdint>

#include "avfile/avfile_records.h"

#define AVFILE_API __attribute__((visibility("default")))

constexpr int AVFILE_OK = 0;
constexpr int AVFILE_END = 1;           // no further frame in that direction
constexpr int AVFILE_E_ARG = -1;        // a null pointer, a value out of range
constexpr int AVFILE_E_OPEN = -2;       // the path cannot be opened or created, or is no regular file
constexpr int AVFILE_E_FORMAT = -3;     // not a container file, or one that contradicts itself
constexpr int AVFILE_E_HANDLE = -4;     // no such handle (never opened, or closed)
constexpr int AVFILE_E_IO = -5;         // the operating system refused a read or a write
constexpr int AVFILE_E_NOSPACE = -6;    // the disk (or the user's quota) is full
constexpr int AVFILE_E_MEMORY = -7;     // memory ran out
constexpr int AVFILE_E_NOTFOUND = -8;   // a seek in a file without key frames
constexpr int AVFILE_E_NOCHANNEL = -9;  // the file does not hold the channel asked for
constexpr int AVFILE_E_MODE = -10;      // reading a writer, writing a reader, reading an information query
constexpr int AVFILE_E_TOOMANY = -11;   // every handle is in use
constexpr int AVFILE_E_LIMIT = -12;     // the file would exceed what the format counts

// The longest position frame: a few NMEA sentences of at most 82 characters each.
constexpr int AVFILE_MAX_POSITION_BYTES = 1024;

// The open call's buffer when its flag is 1: 256 bytes. The zero block (what every
// caller of the engine passes) reads every channel. See AVFILE_FEOpenFile.
enum AvFileOpenPurpose : int32_t {
  AVFILE_OPEN_ALL = 0,          // every channel; the selector (0..255) is the caller's own
  AVFILE_OPEN_ONE_CHANNEL = 1,  // the selector is one channel 0..7: only its frames are read
  AVFILE_OPEN_CHANNEL_MASK = 2, // the selector is a channel mask 1..255: only those channels are read
  AVFILE_OPEN_INFO_ONLY = 3,    // information only: the read and seek calls are refused
  AVFILE_OPEN_POSITIONS = 4,    // only the position frames (AVFILE_FRAME_POSITION) are read; selector 0..255, not used
};

struct AVFILE_OPENPARAM {
  int32_t purpose;  // AvFileOpenPurpose
  uint8_t reserved[252];
};
static_assert(sizeof(AVFILE_OPENPARAM) == 256);

// The writer's buffer when its flag is 1: 256 bytes. A zero start means "now" (local time).
struct AVFILE_WRITEPARAM {
  SYSTEMTIME start;
  uint8_t reserved[240];
};
static_assert(sizeof(AVFILE_WRITEPARAM) == 256);

extern "C" {

// Once when the user loads (counted: UnInitialize undoes one Initialize). Returns 0.
AVFILE_API int AVFILE_Initialize(void);
// The last one closes every handle still open (writers are finished with their index). Returns 0.
AVFILE_API int AVFILE_UnInitialize(void);

// Opens a container file for reading.
//   flag 0: buffer is ignored (may be null); every channel is read; selector must be 0..255.
//   flag 1: buffer is an AVFILE_OPENPARAM whose purpose says what the selector is.
//   reserved must be 0. On success *handle > 0; on failure *handle = 0.
AVFILE_API int AVFILE_FEOpenFile(const char* path, int selector, void* buffer, int flag, int reserved,
                                 int* handle);
AVFILE_API int AVFILE_FEGetFileInfo(int handle, AVFILE_FILEINFO* info);
// The next intact frame in file order. After a seek or a key-frame call, frames that
// depend on a picture not yet read (other frames of a channel before its key frame)
// are passed over. frame2 may be null; when given it is cleared (type
// AVFILE_FRAME_NONE): this format stores every frame on its own. The payload lives in
// the handle until its next call.
AVFILE_API int AVFILE_FEReadFrame(int handle, AVFILE_FRAME* frame, AVFILE_FRAME* frame2);
// The first intact key frame at or after the reading position, through the index.
AVFILE_API int AVFILE_FEForwardIFrame(int handle, AVFILE_FRAME* frame, AVFILE_FRAME* frame2);
// The last intact key frame before the frame returned last; repeated calls walk back.
AVFILE_API int AVFILE_FEBackwardIFrame(int handle, AVFILE_FRAME* frame, AVFILE_FRAME* frame2);
// Reading continues at the key frame whose time stamp is the target, else at the
// latest key frame before it (the first one when the target is earlier than all).
AVFILE_API int AVFILE_FESeekIFrame(int handle, uint32_t ptsLow, uint32_t ptsHigh);
// Closes a reader or a writer. For a writer: writes the index and the closing record,
// and syncs; a failure of any of it (or of an earlier write) is the result, and the
// file then ends with its frames. The handle is gone afterwards whatever the result.
AVFILE_API int AVFILE_FECloseFile(int handle);

// Creates (or truncates) a container file. channels: the channel mask 0..255 the
// recording declares; isH265: 0 or 1. flag 0: no buffer; flag 1: buffer is an
// AVFILE_WRITEPARAM. On success *handle > 0; on failure *handle = 0.
AVFILE_API int AVFILE_FWOpenFile(const char* path, int channels, void* buffer, int flag, int isH265, int* handle);
// Appends one frame (type 0..3, channel 0..7 (0 for a position), length 0..409600;
// a position frame's length at most AVFILE_MAX_POSITION_BYTES). 0 means the frame's
// bytes reached the file. A failure of the operating system's write (AVFILE_E_NOSPACE,
// AVFILE_E_IO) is returned by the call that met it and by every later call on the
// handle, and the file is cut back to its last complete record: it opens again with
// exactly the frames reported written.
AVFILE_API int AVFILE_FWWriteFrame(int handle, const AVFILE_FRAME* frame);
// Appends frames[0..count) in order, as many AVFILE_FWWriteFrame calls would, but many
// records to each system call. *written: how many of them are wholly in the file. The
// first frame refused (as AVFILE_FWWriteFrame refuses it) ends the call with its result
// after the frames before it are written; a failure of the operating system's write returns as
// AVFILE_FWWriteFrame's does, the file cut back to the end of the last whole record.
AVFILE_API int AVFILE_FWWriteFrames(int handle, const AVFILE_FRAME* frames, int count, int* written);

}  // extern "C"

// A short English text for a result code (not exported: the header's own).
inline const char* AvFileResultText(int code) {
  switch (code) {
    case AVFILE_OK: return "success";
    case AVFILE_END: return "no further frame";
    case AVFILE_E_ARG: return "invalid argument";
    case AVFILE_E_OPEN: return "cannot open or create the file";
    case AVFILE_E_FORMAT: return "not a valid container file";
    case AVFILE_E_HANDLE: return "no such handle";
    case AVFILE_E_IO: return "input/output error";
    case AVFILE_E_NOSPACE: return "no space left on the disk";
    case AVFILE_E_MEMORY: return "out of memory";
    case AVFILE_E_NOTFOUND: return "the file holds no key frame";
    case AVFILE_E_NOCHANNEL: return "the file does not hold that channel";
    case AVFILE_E_MODE: return "operation not possible on this handle";
    case AVFILE_E_TOOMANY: return "too many open files";
    case AVFILE_E_LIMIT: return "the file is too long for the format";
    default: return "unknown error";
  }
}
