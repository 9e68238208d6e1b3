#pragma once

// Little-endian reading from a bounded byte range and writing into a growing buffer.
// A read past the end yields 0 and marks the reader failed, so that a parser checks
// once after a group of fields instead of before each one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asf_guid.h"

class CByteReader {
 public:
  CByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool Ok() const { return m_ok; }
  size_t Position() const { return m_pos; }
  size_t Remaining() const { return m_size - m_pos; }
  const uint8_t* Here() const { return m_data + m_pos; }

  uint64_t Read(int bytes) {
    if (!Take(static_cast<size_t>(bytes))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(m_data[m_pos - bytes + i]) << (8 * i);
    return value;
  }
  uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
  uint64_t U64() { return Read(8); }
  // ASF's variable-width fields: length type 0 (absent), 1 (byte), 2 (word), 3 (dword).
  uint32_t Sized(int lengthType) {
    static constexpr int kBytes[4] = {0, 1, 2, 4};
    return static_cast<uint32_t>(Read(kBytes[lengthType & 3]));
  }
  bool Guid(const AsfGuid& expected) {
    const uint8_t* p = Here();
    return Take(16) && expected.Matches(p);
  }
  // Skips bytes; returns where they start (null when they are not all there).
  const uint8_t* Skip(size_t bytes) {
    const uint8_t* p = Here();
    return Take(bytes) ? p : nullptr;
  }

 private:
  bool Take(size_t bytes) {
    if (!m_ok || bytes > m_size - m_pos) {
      m_ok = false;
      m_pos = m_size;
      return false;
    }
    m_pos += bytes;
    return true;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

class CByteWriter {
 public:
  std::vector<uint8_t>& Bytes() { return m_bytes; }
  size_t Size() const { return m_bytes.size(); }

  void Put(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void U8(uint64_t v) { Put(v, 1); }
  void U16(uint64_t v) { Put(v, 2); }
  void U32(uint64_t v) { Put(v, 4); }
  void U64(uint64_t v) { Put(v, 8); }
  void Guid(const AsfGuid& g) { m_bytes.insert(m_bytes.end(), g.bytes.begin(), g.bytes.end()); }
  void Raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
  }
  void Zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
  // Starts an object (GUID and a size to patch); returns the position for EndObject.
  size_t BeginObject(const AsfGuid& g) {
    const size_t start = m_bytes.size();
    Guid(g);
    U64(0);
    return start;
  }
  void EndObject(size_t start) { Patch(start + 16, m_bytes.size() - start, 8); }
  void Patch(size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) m_bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }

 private:
  std::vector<uint8_t> m_bytes;
};
