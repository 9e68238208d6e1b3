/*
 * Wraps the voice kit's frame decoder for one stream: the first Decode call picks the codec from
 * the frame size, and later frames continue on that state.
 */
#include "audio/cg726a_decoder.h"

#include "audio/hi_voice.h"
#include "platform/sys.h"

CG726ADecoder::CG726ADecoder() = default;

CG726ADecoder::~CG726ADecoder() = default;

int CG726ADecoder::Reset(int16_t type) { return HI_VOICE_DecReset(codecState, type); }

int16_t CG726ADecoder::TypeForFrameBytes(int frameBytes) {
  // Integer division drops the remainder, so 44 to 63 bytes all give 2.
  switch ((frameBytes - 4) / 20) {
    case 2: return HI_VOICE_G726_16;   // 44 bytes: 160 samples
    case 3: return HI_VOICE_G726_24;   // 64 bytes
    case 4: return HI_VOICE_G726_32;   // 84 bytes
    case 8: return HI_VOICE_G711U;     // 164 bytes: 160 samples (no G.726 frame of 160 has it)
    case 16: return HI_VOICE_G711U;    // 324 bytes: 320 samples
    default: return HI_VOICE_G726_40;  // 104 bytes
  }
}

int CG726ADecoder::Decode(const void* frame, int frameBytes, int16_t* pcmOut, int* pcmBytesOut) {
  if (!pcmBytesOut) return 0;
  // Done once, because G.726 adapts from frame to frame and a reset would lose that.
  if (!typeChosen) {
    Reset(TypeForFrameBytes(frameBytes));
    typeChosen = 1;
  }
  // Counts 16-bit samples: 160 become 320 bytes for the caller.
  int16_t samples = 0;
  if (HiVoiceDecodeFrameWithin(codecState, frame, frameBytes, pcmOut, &samples) != 0) {
    OutputDebugString("1Not decoder!!!!\n");
    *pcmBytesOut = 0;
    return 0;
  }
  *pcmBytesOut = samples * 2;
  return 1;
}
