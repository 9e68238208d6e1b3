#pragma once

// CVoiceTranscoder: the payload of an audio frame as 16-bit PCM, for the outputs that
// carry standard sound (AVI, MP4, ASF): the recorders' HiSilicon voice frames (one or
// more back to back, 8000 Hz), or the samples of a standard WAVE format (16-bit PCM,
// A-law, µ-law) as other software writes ASF files. One stream, one thread at a time.

#include <cstdint>
#include <vector>

#include "audio/cg726a_decoder.h"

class CVoiceTranscoder {
 public:
  // voiceCodec: the stream's codec type when its container says it (ASF), else 0 and
  // the first frame's size chooses it. formatTag: 0 voice frames, else the stream's
  // WAVE format tag (ASF_WAVE_*).
  explicit CVoiceTranscoder(int voiceCodec = 0, int formatTag = 0);
  // A WAVE format tag this transcoder turns into PCM (0, the voice frames, included).
  static bool Decodes(int formatTag);

  // Decodes every voice frame of the payload, each frame found by its own header, and
  // appends its samples to pcm. A frame that does not decode stands as silence of the
  // length it claims (so the sound keeps its time), and a payload that holds no whole
  // frame adds nothing. Returns the bytes of PCM appended.
  int Transcode(const uint8_t* data, int length, std::vector<int16_t>& pcm);

 private:
  CG726ADecoder m_decoder;
  int m_type;
  int m_formatTag;
};
