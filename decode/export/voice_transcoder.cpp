/*
 * Walks a payload header by header, appending decoded samples or silence, with the codec type
 * fixed at construction or derived from frame sizes.
 */
#include "export/voice_transcoder.h"

#include <cstddef>

#include "audio/hi_voice.h"

namespace {

constexpr int kHeaderBytes = 4;

}  // namespace

CVoiceTranscoder::CVoiceTranscoder(int voiceCodec) : m_type(voiceCodec) {
  if (voiceCodec > 0 && m_decoder.Reset(static_cast<int16_t>(voiceCodec)) == 0) m_decoder.typeChosen = 1;
}

int CVoiceTranscoder::Transcode(const uint8_t* data, int length, std::vector<int16_t>& pcm) {
  const std::size_t before = pcm.size();
  int16_t samples[HI_VOICE_MAX_SAMPLES];
  int pos = 0;
  while (data && length - pos >= kHeaderBytes) {
    // Byte 2 counts 16-bit words: 40 gives 4 + 80 = 84 bytes.
    const int frameBytes = kHeaderBytes + 2 * data[pos + 2];
    if (frameBytes > length - pos) break;  // a frame cut short: nothing of it is sound
    // Set before decoding, because the silence below needs the type when Decode fails.
    if (!m_decoder.typeChosen) m_type = CG726ADecoder::TypeForFrameBytes(frameBytes);
    int pcmBytes = 0;
    if (m_decoder.Decode(data + pos, frameBytes, samples, &pcmBytes)) {
      pcm.insert(pcm.end(), samples, samples + pcmBytes / 2);
    } else {
      const int claimed = HiVoiceSamplesForWords(static_cast<int16_t>(m_type), data[pos + 2]);
      if (claimed > 0) pcm.insert(pcm.end(), static_cast<std::size_t>(claimed), int16_t{0});
    }
    // Advances after a failed decode too, so the next header is still found.
    pos += frameBytes;
  }
  return static_cast<int>((pcm.size() - before) * 2);
}
