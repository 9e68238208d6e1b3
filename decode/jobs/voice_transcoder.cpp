/*
 * Turns sound payloads into PCM by one of two routes, chosen by the format tag given at
 * construction. A nonzero tag means plain samples converted in one step; tag 0 means a walk over
 * framed voice data with a decoder that is kept from one payload to the next.
 */
#include "jobs/voice_transcoder.h"

#include <cstddef>

#include "asf/asf.h"
#include "audio/g711.h"
#include "audio/hi_voice.h"
#include "platform/byte_order.h"

namespace {

constexpr int kHeaderBytes = 4;

}  // namespace

CVoiceTranscoder::CVoiceTranscoder(int voiceCodec, int formatTag) : m_type(voiceCodec), m_formatTag(formatTag) {
  // With the type marked as chosen, Transcode does not derive one from the frame size.
  if (formatTag == 0 && voiceCodec > 0 && m_decoder.Reset(static_cast<int16_t>(voiceCodec)) == 0)
    m_decoder.typeChosen = 1;
}

bool CVoiceTranscoder::Decodes(int formatTag) {
  return formatTag == 0 || formatTag == ASF_WAVE_PCM || formatTag == ASF_WAVE_ALAW || formatTag == ASF_WAVE_MULAW;
}

int CVoiceTranscoder::Transcode(const uint8_t* data, int length, std::vector<int16_t>& pcm) {
  const std::size_t before = pcm.size();
  if (m_formatTag != 0) {
    if (!data || length <= 0 || !Decodes(m_formatTag)) return 0;
    const bool pcm16 = m_formatTag == ASF_WAVE_PCM;
    // An odd last byte of 16-bit PCM is dropped: 5 bytes give 2 samples.
    const std::size_t count = pcm16 ? static_cast<std::size_t>(length) / 2 : static_cast<std::size_t>(length);
    pcm.resize(before + count);
    if (pcm16)
      for (std::size_t i = 0; i < count; ++i)
        pcm[before + i] = static_cast<int16_t>(lumo::Load16<lumo::ByteOrder::Little>(data + 2 * i));
    else if (m_formatTag == ASF_WAVE_ALAW)
      g711::DecodeAlaw(data, count, pcm.data() + before);
    else
      g711::DecodeUlaw(data, count, pcm.data() + before);
    return static_cast<int>(count * 2);
  }
  int16_t samples[HI_VOICE_MAX_SAMPLES];
  int pos = 0;
  while (data && length - pos >= kHeaderBytes) {
    // The header's third byte counts the 16-bit words after the header: 20 words make a frame of 4
    // + 2 x 20 = 44 bytes. The result is at least 4, so the loop always advances.
    const int frameBytes = kHeaderBytes + 2 * data[pos + 2];
    if (frameBytes > length - pos) break;  // a frame cut short: nothing of it is sound
    if (!m_decoder.typeChosen) m_type = CG726ADecoder::TypeForFrameBytes(frameBytes);
    int pcmBytes = 0;
    if (m_decoder.Decode(data + pos, frameBytes, samples, &pcmBytes)) {
      pcm.insert(pcm.end(), samples, samples + pcmBytes / 2);
    } else {
      // m_type is used here, so it has to be set before the decoding attempt.
      const int claimed = HiVoiceSamplesForWords(static_cast<int16_t>(m_type), data[pos + 2]);
      if (claimed > 0) pcm.insert(pcm.end(), static_cast<std::size_t>(claimed), int16_t{0});
    }
    pos += frameBytes;
  }
  return static_cast<int>((pcm.size() - before) * 2);
}
