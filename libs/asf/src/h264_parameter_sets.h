#pragma once

// H.264 streams whose parameter sets (SPS, PPS) sit only in the stream header, as
// writers with a global header store them: the reader puts them in front of each key
// frame that lacks them, so that every key frame decodes on its own.

#include <cstddef>
#include <cstdint>

// True when the FOURCC names H.264 and codecData is in Annex B form (start codes).
bool IsAnnexBH264Header(uint32_t fourcc, const uint8_t* codecData, size_t size);
// True when the Annex B access unit holds a sequence parameter set.
bool HasSequenceParameterSet(const uint8_t* data, size_t size);
