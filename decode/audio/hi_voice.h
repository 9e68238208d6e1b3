#pragma once

// The voice frame entry points as the engine calls them. The exported calls of
// lumo/hi_voice.h trust the frame's own length; HiVoiceDecodeFrameWithin also knows
// how many bytes the caller holds and reads none beyond them.

#include <cstdint>

#include "lumo/hi_voice.h"

// As HI_VOICE_DecodeFrame, but a frame whose 4 + 2 x payloadWords bytes exceed
// frameBytes (or whose header does not fit in it) is refused with
// HI_ERR_VOICE_DEC_LENGTH, and nothing past frameBytes is read.
int32_t HiVoiceDecodeFrameWithin(void* state, const void* frame, int frameBytes, int16_t* pcmOut,
                                 int16_t* sampleCountOut);

// Samples a frame of the type with payloadWords words decodes to, or -1 when the
// type does not allow that many words (or is not a type of the kit).
int HiVoiceSamplesForWords(int16_t type, int payloadWords);
