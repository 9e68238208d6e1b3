#pragma once

/* The HiSilicon voice codec kit exported by liblumo_decode.so: G.711 A-law and
 * mu-law, IMA ADPCM (two block layouts) and G.726 at 16 to 40 kbit/s (two bit
 * orders), one voice frame at a time. Plain C, so that any program can link it.
 *
 * A voice frame is a 4-byte header (HiVoiceFrameHeader, little-endian) followed by
 * 2 x payloadWords bytes of codes. PCM is 16-bit signed linear, mono, 8000 Hz.
 *
 * A codec state is a caller-owned block of at least HI_VOICE_STATE_BYTES bytes,
 * zeroed before the first reset, one per direction and stream. Its first 16 bits
 * hold the type; the kit uses at most 108 bytes of it and keeps no global state, so
 * one state is used from one thread at a time and different states from any. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HI_VOICE_API __attribute__((visibility("default")))

/* Bytes a caller reserves for one codec state. */
#define HI_VOICE_STATE_BYTES 128

/* Codec types, stored in the state by the reset calls. */
#define HI_VOICE_G711A 1
#define HI_VOICE_G711U 2
#define HI_VOICE_ADPCM_DVI4 3      /* IMA ADPCM, header is the predictor, high nibble first */
#define HI_VOICE_ADPCM_IMA 35      /* IMA ADPCM, header is sample 0, low nibble first */
#define HI_VOICE_G726_16 4         /* G.726, RFC 3551 packing (first code in the low bits) */
#define HI_VOICE_G726_24 5
#define HI_VOICE_G726_32 6
#define HI_VOICE_G726_40 7
#define HI_VOICE_G726_16_MSB 36    /* G.726, first code in the high bits of the first byte */
#define HI_VOICE_G726_24_MSB 37
#define HI_VOICE_G726_32_MSB 38
#define HI_VOICE_G726_40_MSB 39

/* Most samples one frame codes or decodes. */
#define HI_VOICE_MAX_SAMPLES 481

/* Results; 0 is success. */
#define HI_ERR_VOICE_NULL_STATE ((int32_t)0xA1222101)   /* state is null */
#define HI_ERR_VOICE_NULL_INPUT ((int32_t)0xA1222102)   /* pcm (encode) or frame (decode) is null */
#define HI_ERR_VOICE_NULL_OUTPUT ((int32_t)0xA1222103)  /* frameOut, pcmOut or sampleCountOut is null */
#define HI_ERR_VOICE_ENC_TYPE ((int32_t)0xA1222001)     /* encoder: unsupported type */
#define HI_ERR_VOICE_ENC_COUNT ((int32_t)0xA1222002)    /* encoder: sampleCount outside 1..481 */
#define HI_ERR_VOICE_DEC_TYPE ((int32_t)0xA1222011)     /* decoder: unsupported type */
#define HI_ERR_VOICE_DEC_LENGTH ((int32_t)0xA1222012)   /* decoder: payloadWords 0 or outside the type's limits */
#define HI_ERR_VOICE_DEC_FLAGS ((int32_t)0xA1222013)    /* decoder: bits 8-9 of frameFlags are not 01 */

/* The frame header as laid out in memory. */
typedef struct HiVoiceFrameHeader {
  uint16_t frameFlags;   /* bits 8-9 = 01: audio data; encoders write 0x0100 */
  uint8_t payloadWords;  /* payload length in 16-bit words */
  uint8_t reserved;      /* 0 when encoding, ignored when decoding */
} HiVoiceFrameHeader;

/* Stores the type and resets the coder's running state. An unsupported type is stored
 * all the same and HI_ERR_VOICE_ENC_TYPE returned. */
HI_VOICE_API int32_t HI_VOICE_EncReset(void* state, int16_t type);
/* As HI_VOICE_EncReset, for a decoder; an unsupported type gives HI_ERR_VOICE_DEC_TYPE. */
HI_VOICE_API int32_t HI_VOICE_DecReset(void* state, int16_t type);
/* Codes sampleCount samples with the stored type into one complete frame (header and
 * payload, 4 + 2 x payloadWords bytes; at most 4 + 2 x 255). Samples that do not fill
 * a whole code group of the type are not coded. */
HI_VOICE_API int32_t HI_VOICE_EncodeFrame(void* state, const int16_t* pcm, void* frameOut, int16_t sampleCount);
/* Sets *sampleCountOut to 0, checks the frame (flags, then payloadWords) and decodes it
 * into pcmOut (room for 481 samples), setting *sampleCountOut to the samples written.
 * The frame's own payloadWords says how many bytes are read: a caller that does not
 * trust its input uses a call that knows the buffer's size (CG726ADecoder::Decode). */
HI_VOICE_API int32_t HI_VOICE_DecodeFrame(void* state, const void* frame, int16_t* pcmOut, int16_t* sampleCountOut);

#ifdef __cplusplus
}
#endif
