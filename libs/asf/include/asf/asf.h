#pragma once

// libasf: reads and writes ASF (Advanced Systems Format) files: the recorders' ASF
// recordings and the export job's outputs. C linkage, cdecl; every call returns 0 on
// success or a negative ASF_ERR_* code, unless it says otherwise.
//
// Stream numbers in the records and stream handles of the writer: the file's first
// video stream is always number 0; every other stream keeps its ASF stream number
// (1..127). So a frame of stream 0 is video, and 0 in audioStream or binaryStream of
// the file information means "no such stream".
//
// Handles: a reader or writer handle is an opaque pointer, null meaning none. One
// handle is used by one thread at a time; different handles may be used from
// different threads at once (the library keeps no shared state).
//
// The layout of the file, and where the recorders' own fields live in it, is
// described in docs/asf-recordings.md.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ASF_EXTERN_C extern "C"
#define ASF_STATIC_ASSERT static_assert
#else
#define ASF_EXTERN_C
#define ASF_STATIC_ASSERT _Static_assert
#endif
#define ASF_API ASF_EXTERN_C __attribute__((visibility("default")))

typedef struct AsfReader* ASF_READER;
typedef struct AsfWriter* ASF_WRITER;

enum {
  ASF_OK = 0,
  ASF_ERR_PARAM = -1,        // a null handle or pointer, or an argument out of range
  ASF_ERR_OPEN = -2,         // the file cannot be opened or created
  ASF_ERR_FORMAT = -3,       // not an ASF file, or its header is damaged
  ASF_ERR_UNSUPPORTED = -4,  // an ASF file this library cannot read (variable packet size)
  ASF_ERR_END = -5,          // no further frame
  ASF_ERR_IO = -6,           // reading or writing the file failed
  ASF_ERR_STATE = -7,        // a call out of order (a stream declared after writing began, ...)
  ASF_ERR_RANGE = -8,        // a time the file cannot hold, or a frame over ASF_MAX_FRAME_BYTES
  ASF_ERR_MEMORY = -9,       // out of memory
};

// Frame kinds of ASF_FRAME::kind.
enum {
  ASF_KIND_OTHER = 0,      // not a picture: audio, binary and every other stream
  ASF_KIND_KEY_FRAME = 1,  // a video key frame
  ASF_KIND_PICTURE = 2,    // another video frame
};

// The largest frame (media object) the library reads or writes; larger objects in a
// file are skipped.
#define ASF_MAX_FRAME_BYTES (32 * 1024 * 1024)

// Video standards of ASF_VIDEO_PARAMS::videoStandard.
enum { ASF_STANDARD_PAL = 0, ASF_STANDARD_NTSC = 1 };

#pragma pack(push, 1)

// The video stream's parameters (32 bytes): filled by ASF_ReadFileInfo, taken by
// ASF_SetVideoStreamParams.
typedef struct ASF_VIDEO_PARAMS {
  uint32_t videoCodec;    // FOURCC of the compression, "H264" (0x34363248); 0 writes H264
  int32_t videoWidth;
  int32_t videoHeight;
  uint32_t reserved0;     // 0
  int32_t hasVideoParams; // 1 when the file has a video stream
  int32_t frameRate;      // frames per second; 0 when the file does not say
  uint32_t reserved1;     // 0
  int32_t videoStandard;  // ASF_STANDARD_PAL or ASF_STANDARD_NTSC
} ASF_VIDEO_PARAMS;

// The audio stream's parameters and the recording time (36 bytes): filled by
// ASF_ReadFileInfo, taken by ASF_SetAudioStreamParams. The audio of the recorders is
// made of HiSilicon voice frames (a 4-byte header and the coded samples), formatTag 0;
// other files' (and standard exports') carry a standard WAVE format, named by its tag.
typedef struct ASF_AUDIO_PARAMS {
  int32_t voiceCodec;      // the voice codec's type number (1 G.711 A-law, 2 µ-law, ...); 0 unknown
  int32_t channels;        // 0 writes 1
  int32_t sampleRate;      // 0 writes 8000
  int32_t bitsPerSample;   // of the decoded samples; 0 writes 16
  int32_t frameBytes;      // bytes of one voice frame, header included; 0 unknown
  int32_t bytesPerSecond;  // 0 unknown
  int32_t hasAudioParams;  // 1 when the file has an audio stream
  // The recording's start, the recorder's wall-clock time: year - 2000, month, day,
  // hour, minute, second. All 0 when the file does not say. ASF_SetAudioStreamParams
  // stores it in the file when month and day are not 0.
  int8_t infoYear;
  int8_t infoMonth;
  int8_t infoDay;
  int8_t infoHour;
  int8_t infoMinute;
  int8_t infoSecond;
  // 0: the recorders' voice frames (of voiceCodec); else the stream's WAVE format tag
  // (ASF_WAVE_PCM: 16-bit PCM, bitsPerSample and frameBytes its block; 6 A-law, 7 µ-law
  // ...), which the writer declares as it is.
  uint16_t formatTag;
} ASF_AUDIO_PARAMS;

#define ASF_WAVE_PCM 1
#define ASF_WAVE_ALAW 6
#define ASF_WAVE_MULAW 7

// The file information record (192 bytes) that ASF_ReadFileInfo fills.
typedef struct ASF_FILEINFO {
  int64_t fileBytes;     // size of the file
  int64_t dataPackets;   // data packets that can be read
  int64_t durationMs;    // length of the timeline: the end of the last frame, from time 0
  int64_t prerollMs;     // the file's preroll (already taken off every frame time)
  int64_t creationTime;  // as the file stores it: 100 ns units since 1601-01-01 UTC
  uint32_t packetBytes;  // size of one data packet
  uint32_t maxBitrate;   // bits per second, as the file states it
  uint32_t fileFlags;    // 1: broadcast (the writer did not finish), 2: seekable
  int32_t streamCount;
  int32_t indexEntries;  // entries of the simple index; 0 when the file has none
  int32_t recovered;     // 1 when counts or duration were rebuilt from the packets (an
                         // unfinished or truncated file)
  uint8_t reserved0[32];
  int32_t durationHours;  // durationMs in whole hours, minutes and seconds
  int32_t durationMinutes;
  int32_t durationSeconds;
  int32_t reserved1;
  int32_t videoStream;   // 0 (see the stream numbers above)
  int32_t audioStream;   // 0 when none
  int32_t binaryStream;  // 0 when none
  ASF_VIDEO_PARAMS videoParams;
  ASF_AUDIO_PARAMS audioParams;  // its last 8 bytes are the recording time (184..189)
} ASF_FILEINFO;

// One frame (media object) that ASF_ReadFrame returns. Its data belongs to the record
// until ASF_FreeFrame. 40 bytes on every build. On 32-bit builds the data pointer is
// at offset 16; on 64-bit builds it cannot sit there (length follows at 20), so it
// moves to offset 32 and offset 16 is reserved: every other field keeps its offset.
typedef struct ASF_FRAME {
  int64_t timeMs;  // presentation time in milliseconds, the file's preroll taken off
  uint32_t objectNumber;  // the ASF media object number (modulo 256 in most files)
  uint32_t reserved0;
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint8_t* data;
#else
  uint32_t reserved1;
#endif
  int32_t length;  // bytes at data
  int32_t stream;  // stream number (see above)
  int32_t kind;    // ASF_KIND_*
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint32_t reserved2[2];
#else
  uint8_t* data;
#endif
} ASF_FRAME;

#pragma pack(pop)

ASF_STATIC_ASSERT(sizeof(ASF_VIDEO_PARAMS) == 32, "ASF_VIDEO_PARAMS layout");
ASF_STATIC_ASSERT(sizeof(ASF_AUDIO_PARAMS) == 36, "ASF_AUDIO_PARAMS layout");
ASF_STATIC_ASSERT(sizeof(ASF_FILEINFO) == 192, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, durationHours) == 96, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, durationMinutes) == 100, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, durationSeconds) == 104, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, videoStream) == 112, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, audioStream) == 116, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, binaryStream) == 120, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, videoParams) == 124, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, videoParams.videoWidth) == 128, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, videoParams.videoHeight) == 132, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, videoParams.hasVideoParams) == 140, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, videoParams.frameRate) == 144, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, videoParams.videoStandard) == 152, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, audioParams) == 156, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, audioParams.infoYear) == 184, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(offsetof(ASF_FILEINFO, audioParams.infoSecond) == 189, "ASF_FILEINFO layout");
ASF_STATIC_ASSERT(sizeof(ASF_FRAME) == 40, "ASF_FRAME layout");
ASF_STATIC_ASSERT(offsetof(ASF_FRAME, timeMs) == 0, "ASF_FRAME layout");
ASF_STATIC_ASSERT(offsetof(ASF_FRAME, length) == 20, "ASF_FRAME layout");
ASF_STATIC_ASSERT(offsetof(ASF_FRAME, stream) == 24, "ASF_FRAME layout");
ASF_STATIC_ASSERT(offsetof(ASF_FRAME, kind) == 28, "ASF_FRAME layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
ASF_STATIC_ASSERT(offsetof(ASF_FRAME, data) == 16, "ASF_FRAME layout");
#else
ASF_STATIC_ASSERT(offsetof(ASF_FRAME, data) == 32, "ASF_FRAME layout");
#endif

// --- Reading ---

// Opens path and reads its header. *reader is null on failure.
ASF_API int ASF_CreateReader(ASF_READER* reader, const char* path);
// Fills *info (every byte: reserved ones are 0).
ASF_API int ASF_ReadFileInfo(ASF_READER reader, ASF_FILEINFO* info);
// Reads the next complete frame in file order into *frame (which should be zeroed or
// freed). ASF_ERR_END after the last one. Damaged packets are skipped; frames that
// lose a part in them are dropped. A video key frame whose file keeps the H.264
// parameter sets only in the stream header gets them in front of its data.
ASF_API int ASF_ReadFrame(ASF_READER reader, ASF_FRAME* frame);
// Releases the frame's data and zeroes data and length; a zeroed record is fine.
ASF_API int ASF_FreeFrame(ASF_FRAME* frame);
// Places the reader so that the next frames read start with the last seek point of
// `stream` at or before timeMs (0: the video stream; in a file without video every
// frame is a seek point). A time at or before the first seek point goes back to the
// first frame of the file. flags must be 0.
ASF_API int ASF_SeekFrame(ASF_READER reader, int stream, int64_t timeMs, int flags);
ASF_API int ASF_DestroyReader(ASF_READER reader);

// --- Writing ---
// Order: ASF_CreateWriter, the stream declarations (at most one of each kind),
// ASF_BeginWriting, ASF_WriteFrame..., ASF_EndWriting, ASF_DestroyWriter. A writer
// destroyed after ASF_BeginWriting without ASF_EndWriting finishes the file first.

// Creates (or truncates) the file at path. *writer is null on failure.
ASF_API int ASF_CreateWriter(ASF_WRITER* writer, const char* path);
// Declares the video stream (H.264 access units); *streamHandle receives 0.
ASF_API int ASF_SetVideoStreamParams(ASF_WRITER writer, int* streamHandle, const ASF_VIDEO_PARAMS* params);
// Declares the audio stream (voice frames) and, in params, the recording time.
ASF_API int ASF_SetAudioStreamParams(ASF_WRITER writer, int* streamHandle, const ASF_AUDIO_PARAMS* params);
// Declares the binary stream (position data); formatData (formatBytes bytes, up to
// 65535, or null and 0) is stored as the stream's format description.
ASF_API int ASF_SetBinaryStreamParams(ASF_WRITER writer, int* streamHandle, const void* formatData,
                                      int formatBytes);
// The file's creation date (UTC, seconds since 1970), before ASF_BeginWriting. Without
// it (or with 0) the writer takes the recording time of the audio parameters as UTC,
// else the time of writing. ASF_ERR_PARAM for a negative time.
ASF_API int ASF_SetCreationTime(ASF_WRITER writer, int64_t unixSeconds);
// Writes the header; frames may follow.
ASF_API int ASF_BeginWriting(ASF_WRITER writer);
// Writes one frame of size bytes (0 writes nothing) at timeMs (-3000 to 2^32 - 3001).
// keyFrame 1 marks a video key frame; any other value a video frame that is not one.
// Frames of the other streams are always seek points.
ASF_API int ASF_WriteFrame(ASF_WRITER writer, int streamHandle, int64_t timeMs, const void* data, int size,
                           int keyFrame);
// Writes the last packet and the index and completes the header.
ASF_API int ASF_EndWriting(ASF_WRITER writer);
ASF_API int ASF_DestroyWriter(ASF_WRITER writer);
