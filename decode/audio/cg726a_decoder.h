#pragma once

// CG726ADecoder: turns the voice frames of one stream into 16-bit PCM for the audio
// player and the AVI writer. The codec is chosen once, from the size of the first
// frame. One stream, one thread at a time.

#include <cstdint>

#include "lumo/hi_voice.h"

class CG726ADecoder {
 public:
  CG726ADecoder();
  virtual ~CG726ADecoder();
  CG726ADecoder(const CG726ADecoder&) = delete;
  CG726ADecoder& operator=(const CG726ADecoder&) = delete;

  // HI_VOICE_DecReset on the state: 0, or the kit's error.
  int Reset(int16_t type);
  // Decodes the frame at `frame`, of which the caller holds frameBytes bytes, into
  // pcmOut (room for 481 samples): 1 with *pcmBytesOut set, or 0 with *pcmBytesOut 0.
  // A frame claiming more bytes than frameBytes is refused and not read past them.
  int Decode(const void* frame, int frameBytes, int16_t* pcmOut, int* pcmBytesOut);

  // The type the first frame's size selects: q = (frameBytes - 4) / 20 gives 2 -> 4,
  // 3 -> 5, 4 -> 6, 8 and 16 -> 2 (G.711 of 160 and 320 samples), anything else -> 7.
  static int16_t TypeForFrameBytes(int frameBytes);

  int typeChosen = 0;  // 1 once the type has been chosen and the state reset

 private:
  alignas(8) uint8_t codecState[HI_VOICE_STATE_BYTES] = {};
};
