#pragma once

// ASF's own kinds of field, over Lumo's little-endian reader and writer: GUIDs, the
// variable-width fields of data packets, and objects (a GUID and a 64-bit size that
// counts the whole object, filled in once the object's body is written).

#include <cstddef>
#include <cstdint>

#include "asf_guid.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

// A field whose width a length type gives: 0 (absent), 1 (byte), 2 (word), 3 (dword).
inline uint32_t ReadSized(lumo::LeReader& in, int lengthType) {
  static constexpr int kBytes[4] = {0, 1, 2, 4};
  return static_cast<uint32_t>(in.Uint(kBytes[lengthType & 3]));
}

// Consumes 16 bytes; true when they are there and are expected.
inline bool ReadGuid(lumo::LeReader& in, const AsfGuid& expected) {
  const uint8_t* p = in.Bytes(16);
  return p && expected.Matches(p);
}

inline void PutGuid(lumo::LeWriter& out, const AsfGuid& g) { out.Bytes(g.bytes.data(), g.bytes.size()); }

// Starts an object; returns where it starts, for EndObject.
inline size_t BeginObject(lumo::LeWriter& out, const AsfGuid& g) {
  const size_t start = out.Size();
  PutGuid(out, g);
  out.U64(0);
  return start;
}
inline void EndObject(lumo::LeWriter& out, size_t start) { out.U64At(start + 16, out.Size() - start); }
