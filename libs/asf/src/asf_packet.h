#pragma once

// One data packet of an ASF file: parsing it into its payloads (the pieces of media
// objects it carries), as the format's payload parsing information describes them.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AsfPayload {
  int stream = 0;  // ASF stream number 1..127
  bool keyFrame = false;
  uint32_t objectNumber = 0;
  uint32_t offset = 0;      // where this piece sits in its media object
  uint32_t objectSize = 0;  // bytes of the whole media object
  uint32_t presentationMs = 0;  // preroll included
  const uint8_t* data = nullptr;  // points into the packet
  uint32_t length = 0;
};

// Appends the payloads of packet (size bytes) to out; false when the packet is
// damaged (out may then hold the payloads before the damage, which the caller drops).
// Compressed payloads come out as one payload per media object.
bool ParseAsfPacket(const uint8_t* packet, size_t size, std::vector<AsfPayload>& out, uint32_t* sendTimeMs);
