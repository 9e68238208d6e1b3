#pragma once

// Test signals for the voice codecs: speech-like sound (two tones with a slow
// envelope and a little noise) and the signal-to-noise ratio of a decoded copy.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<int16_t> SpeechLikeSignal(size_t count, double peak = 12000.0, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, peak / 200.0);
  std::vector<int16_t> samples(count);
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / 8000.0;
    const double envelope = 0.55 + 0.45 * std::sin(2.0 * M_PI * 3.0 * t);
    const double tones = 0.6 * std::sin(2.0 * M_PI * 440.0 * t) + 0.4 * std::sin(2.0 * M_PI * 1230.0 * t);
    samples[n] = static_cast<int16_t>(std::lround(peak * envelope * tones + noise(random)));
  }
  return samples;
}

// 10 log10(signal power / error power), skipping the first `settle` samples while an
// adaptive coder finds its scale.
inline double SignalToNoiseDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
                              size_t settle = 0) {
  double signal = 0.0;
  double error = 0.0;
  for (size_t n = settle; n < original.size() && n < decoded.size(); ++n) {
    signal += static_cast<double>(original[n]) * original[n];
    const double difference = static_cast<double>(original[n]) - decoded[n];
    error += difference * difference;
  }
  return 10.0 * std::log10(signal / std::max(error, 1.0));
}
