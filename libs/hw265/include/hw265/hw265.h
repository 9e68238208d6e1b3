#pragma once

/*
 * libhw265: an H.265 (HEVC) decoder with a small C interface, built over libavcodec's
 * HEVC decoder. A caller creates a decoder, hands it one access unit (Annex B byte
 * stream) per IHW265D_DecodeAU call in decoding order and gets at most one picture back
 * per call, as 8-bit planar 4:2:0 planes with strides. A handle is used by one thread
 * at a time; different handles are independent. With a threadCount above 1 each
 * handle owns threadCount - 1 worker threads (libavcodec's slice threads), which work
 * only inside an IHW265D_DecodeAU call, never call the caller's functions, and end
 * with IHW265D_Delete.
 *
 * Record layouts. The records are defined by their 32-bit layout. On 64-bit builds a
 * pointer takes 8 bytes and must sit on an 8-byte boundary, so:
 *  - IHW265D_INIT_PARAM: the seven 32-bit values stay at offsets 0..24; the three
 *    function pointers move from 28, 32, 36 to 32, 40, 48 (4 bytes of padding at 28);
 *    the record grows from 40 to 56 bytes.
 *  - IHW265D_INARGS: the stream pointer stays at 0; the length moves from 4 to 8; the
 *    flags stay at offset 16; 32 bytes on both.
 *  - IHW265D_OUTARGS: everything up to offset 40 (picture size, strides, Y plane) is
 *    unchanged; the U and V plane pointers move from 44 and 48 to 48 and 56, and the
 *    fields after them follow; the record keeps its 168 bytes.
 * The checks at the end of this file hold these offsets at compile time.
 */

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <assert.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define IHW265D_API __attribute__((visibility("default")))

/* Results. 0 and the positive values are not errors. */
#define IHW265D_OK 0             /* Create/Delete done; DecodeAU: a picture is in the output record */
#define IHW265D_NEED_MORE_BITS 1 /* DecodeAU: no picture from this unit (the decoder waits for more) */
#define IHW265D_END_OF_STREAM 2  /* DecodeAU with IHW265D_FLAG_END_OF_STREAM: every held-back picture is out */
#define IHW265D_ERR_ARGUMENT (-1)       /* null handle or record, or a creation parameter out of range */
#define IHW265D_ERR_MEMORY (-2)         /* an allocation failed */
#define IHW265D_ERR_DECODER (-3)        /* the HEVC decoder cannot be found or opened */
#define IHW265D_ERR_STREAM (-4)         /* the unit is corrupt or not H.265; the decoder stays usable */
#define IHW265D_ERR_PICTURE_SIZE (-5)   /* a picture beyond maxWidth x maxHeight was decoded and refused */
#define IHW265D_ERR_PICTURE_FORMAT (-6) /* a picture that is not 8-bit 4:2:0 was decoded and refused */

/* IHW265D_INIT_PARAM.outputFormat */
#define IHW265D_FORMAT_I420 1 /* 8-bit Y, U, V planes, chroma at half width and half height */

/* IHW265D_INARGS.flags */
#define IHW265D_FLAG_END_OF_STREAM 1u /* no unit: hand out a picture held back for reordering */

/* IHW265D_OUTARGS.frameType */
#define IHW265D_FRAME_I 0
#define IHW265D_FRAME_P 1
#define IHW265D_FRAME_B 2

/* The library allocates its own state through these. The first argument is the
 * channelId of the creation parameters. Memory must be aligned as malloc's is. */
typedef void* (*IHW265D_MALLOC_FXN)(uint32_t channelId, uint32_t size);
typedef void (*IHW265D_FREE_FXN)(uint32_t channelId, void* memory);
/* Diagnostics: level 0 error, 1 warning, 2 information; message is one line without
 * a line end, valid during the call only. */
typedef void (*IHW265D_LOG_FXN)(uint32_t channelId, uint32_t level, const char* message);

#define IHW265D_LOG_ERROR 0u
#define IHW265D_LOG_WARNING 1u
#define IHW265D_LOG_INFO 2u

typedef void* IHW265D_HANDLE;

typedef struct IHW265D_INIT_PARAM {
  uint32_t channelId;    /* handed back to the callbacks; otherwise not used */
  uint32_t maxWidth;     /* 1..8192: wider pictures are refused (IHW265D_ERR_PICTURE_SIZE) */
  uint32_t maxHeight;    /* 1..8192: taller pictures are refused */
  uint32_t maxPendingPictures; /* 1..16: decoded pictures kept for later calls when a unit gives
                                  more than one; beyond that the oldest waiting one is dropped */
  uint32_t threadCount;  /* 1..16: 1 decodes on the calling thread; more decode the rows (WPP)
                            and tiles of one picture in parallel, which adds no picture delay */
  uint32_t outputFormat; /* IHW265D_FORMAT_I420, the only format */
  uint32_t reserved;     /* must be 0 */
  IHW265D_MALLOC_FXN allocate; /* null: the C heap */
  IHW265D_FREE_FXN release;    /* null: the C heap; must pair with allocate */
  IHW265D_LOG_FXN log;         /* null: no diagnostics */
} IHW265D_INIT_PARAM;

typedef struct IHW265D_INARGS {
  const uint8_t* stream; /* one access unit, Annex B; need not be padded; read during the call only */
  uint32_t length;       /* its length in bytes; 0 only with IHW265D_FLAG_END_OF_STREAM */
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint32_t reserved0[2];
#else
  uint32_t reserved0;
#endif
  uint32_t flags;        /* 0, or IHW265D_FLAG_END_OF_STREAM */
  uint32_t reserved1[3]; /* must be 0 */
} IHW265D_INARGS;

/* Filled by IHW265D_DecodeAU (cleared first). The plane pointers stay valid until the
 * next IHW265D_DecodeAU or IHW265D_Delete on the handle. */
typedef struct IHW265D_OUTARGS {
  uint32_t channelId;     /* of the creation parameters */
  uint32_t bytesConsumed; /* bytes of the unit taken: its whole length once accepted */
  uint32_t frameType;     /* IHW265D_FRAME_I, _P or _B, of the picture */
  uint32_t keyFrame;      /* 1 for a random access (IRAP) picture */
  uint32_t outputFormat;  /* IHW265D_FORMAT_I420 when a picture is out */
  uint32_t pictureCount;  /* pictures handed out since creation, this one included */
  uint32_t width;         /* picture width in pixels */
  uint32_t height;        /* picture height in pixels */
  uint32_t lumaStride;    /* bytes from one Y row to the next */
  uint32_t chromaStride;  /* bytes from one U (or V) row to the next */
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  uint32_t errorFlags; /* non-zero: the picture was concealed after errors in the stream */
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint32_t reserved[28];
#else
  uint32_t reserved[25];
#endif
} IHW265D_OUTARGS;

/* Creates a decoder into *handle (null on failure). IHW265D_OK or a negative result. */
IHW265D_API int IHW265D_Create(IHW265D_HANDLE* handle, const IHW265D_INIT_PARAM* params);
/* Decodes one unit (or, with IHW265D_FLAG_END_OF_STREAM, hands out one picture held
 * back for reordering): IHW265D_OK with a picture in *out, IHW265D_NEED_MORE_BITS,
 * IHW265D_END_OF_STREAM, or a negative result (no picture). Once a reordering stream
 * has ended, the decoder takes a new stream, which must begin with a random access
 * picture; a stream without reordering holds nothing back, so the end-of-stream call
 * returns IHW265D_END_OF_STREAM at once and leaves the stream able to go on. */
IHW265D_API int IHW265D_DecodeAU(IHW265D_HANDLE handle, const IHW265D_INARGS* in, IHW265D_OUTARGS* out);
/* Frees the decoder and every picture it holds. A null handle is ignored. */
IHW265D_API int IHW265D_Delete(IHW265D_HANDLE handle);

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(IHW265D_INIT_PARAM, allocate) == 28, "32-bit creation record");
static_assert(offsetof(IHW265D_INIT_PARAM, log) == 36, "32-bit creation record");
static_assert(sizeof(IHW265D_INIT_PARAM) == 40, "32-bit creation record");
static_assert(offsetof(IHW265D_INARGS, length) == 4, "32-bit input record");
static_assert(offsetof(IHW265D_OUTARGS, u) == 44, "32-bit output record");
static_assert(offsetof(IHW265D_OUTARGS, v) == 48, "32-bit output record");
static_assert(offsetof(IHW265D_OUTARGS, errorFlags) == 52, "32-bit output record");
#else
static_assert(offsetof(IHW265D_INIT_PARAM, allocate) == 32, "64-bit creation record");
static_assert(offsetof(IHW265D_INIT_PARAM, log) == 48, "64-bit creation record");
static_assert(sizeof(IHW265D_INIT_PARAM) == 56, "64-bit creation record");
static_assert(offsetof(IHW265D_INARGS, length) == 8, "64-bit input record");
static_assert(offsetof(IHW265D_OUTARGS, u) == 48, "64-bit output record");
static_assert(offsetof(IHW265D_OUTARGS, v) == 56, "64-bit output record");
static_assert(offsetof(IHW265D_OUTARGS, errorFlags) == 64, "64-bit output record");
#endif
static_assert(offsetof(IHW265D_INIT_PARAM, maxWidth) == 4, "creation record");
static_assert(offsetof(IHW265D_INIT_PARAM, reserved) == 24, "creation record");
static_assert(offsetof(IHW265D_INARGS, flags) == 16, "input record");
static_assert(sizeof(IHW265D_INARGS) == 32, "input record");
static_assert(offsetof(IHW265D_OUTARGS, width) == 24, "output record");
static_assert(offsetof(IHW265D_OUTARGS, height) == 28, "output record");
static_assert(offsetof(IHW265D_OUTARGS, lumaStride) == 32, "output record");
static_assert(offsetof(IHW265D_OUTARGS, chromaStride) == 36, "output record");
static_assert(offsetof(IHW265D_OUTARGS, y) == 40, "output record");
static_assert(sizeof(IHW265D_OUTARGS) == 168, "output record");
