#pragma once

// CVoiceTranscoder: the payload of an audio frame (one or more HiSilicon voice frames
// back to back) as 16-bit PCM at 8000 Hz, for the AVI and MP4 outputs. One stream, one
// thread at a time.

#include <cstdint>
#include <vector>

#include "audio/cg726a_decoder.h"

class CVoiceTranscoder {
 public:
  // voiceCodec: the stream's codec type when its container says it (ASF), else 0 and
  // the first frame's size chooses it.
  explicit CVoiceTranscoder(int voiceCodec = 0);

  // Decodes every voice frame of the payload, each frame found by its own header, and
  // appends its samples to pcm. A frame that does not decode stands as silence of the
  // length it claims (so the sound keeps its time), and a payload that holds no whole
  // frame adds nothing. Returns the bytes of PCM appended.
  int Transcode(const uint8_t* data, int length, std::vector<int16_t>& pcm);

 private:
  CG726ADecoder m_decoder;
  int m_type;
};
