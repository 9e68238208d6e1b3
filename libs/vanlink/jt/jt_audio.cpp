#include "jt_audio.h"

#include "vanlink/jt/jt808_messages.h"

namespace {

// G.711 A-law to mu-law through the linear value (ITU-T G.711's tables, computed).
int16_t ALawToLinear(uint8_t code) {
  code ^= 0x55;
  const int exponent = (code >> 4) & 0x07;
  int magnitude = ((code & 0x0F) << 4) + 8;
  if (exponent != 0) magnitude = (magnitude + 0x100) << (exponent - 1);
  return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

uint8_t LinearToMuLaw(int16_t sample) {
  constexpr int kBias = 0x84, kClip = 32635;
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  if (value < 0) value = -value;
  if (value > kClip) value = kClip;
  value += kBias;
  int exponent = 7;
  for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (value >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

bool HasVoiceHead(const uint8_t* data, size_t length) {
  return length > 4 && data[0] == 0x00 && data[1] == 0x01 && size_t{data[2]} * 2 + 4 == length;
}

void Cut(const uint8_t* data, size_t length, size_t piece, std::vector<std::vector<uint8_t>>& frames) {
  for (size_t at = 0; at + 1 < length; at += piece) {
    size_t taken = length - at < piece ? length - at : piece;
    taken &= ~size_t{1};  // whole 16-bit words
    std::vector<uint8_t> frame = {0x00, 0x01, static_cast<uint8_t>(taken / 2), 0x00};
    frame.insert(frame.end(), data + at, data + at + taken);
    frames.push_back(std::move(frame));
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> VoiceFrames(uint8_t payloadType, const uint8_t* data, size_t length) {
  std::vector<std::vector<uint8_t>> frames;
  if (length == 0) return frames;
  if (HasVoiceHead(data, length)) {
    frames.emplace_back(data, data + length);
    return frames;
  }
  switch (payloadType) {
    case jt::kG711A: {
      std::vector<uint8_t> mu(length);
      for (size_t i = 0; i < length; ++i) mu[i] = LinearToMuLaw(ALawToLinear(data[i]));
      Cut(mu.data(), mu.size(), 160, frames);
      break;
    }
    case jt::kG711U: Cut(data, length, 160, frames); break;
    case jt::kG726: Cut(data, length, 80, frames); break;
    default: break;
  }
  return frames;
}
