#pragma once

// Sound of a JT/T 1078 stream as the engine takes it: HiSilicon voice frames (a 4-byte
// head, then the codes). A frame that already carries that head (many terminals send
// one) passes as it is; raw G.711 codes are cut into frames of 160 samples (A-law
// turned into mu-law, the G.711 law the engine picks for frames of that size), raw
// G.726 into frames of 160 samples at 32 kbit/s. Other codings (AAC among them) give
// no frames.

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> VoiceFrames(uint8_t payloadType, const uint8_t* data, size_t length);
