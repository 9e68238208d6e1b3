#pragma once

// Reading numbers and byte runs of one byte order from a bounded span: files, packets and
// messages from outside. A read past the end yields 0 (or null), reads nothing, leaves
// the reader at the end and marks it failed; every later read fails too, so that a
// parser checks Ok() once after a group of fields instead of before each one. The bytes
// are the caller's and must outlive the reader. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/byte_order.h"

namespace lumo {

template <ByteOrder Order>
class ByteReaderOf {
 public:
  explicit ByteReaderOf(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  ByteReaderOf(const uint8_t* data, size_t size) : m_bytes(data, size) {}
  explicit ByteReaderOf(const std::vector<uint8_t>& bytes) : m_bytes(bytes.data(), bytes.size()) {}

  // The next width bytes (0 to 8) as one number.
  uint64_t Uint(int width) {
    const uint8_t* p = Here();
    return Take(static_cast<size_t>(width)) ? LoadBytes<Order>(p, width) : 0;
  }
  uint8_t U8() { return static_cast<uint8_t>(Uint(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Uint(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Uint(4)); }
  uint64_t U64() { return Uint(8); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }

  // The next length bytes, consumed; null when fewer are left.
  const uint8_t* Bytes(size_t length) {
    const uint8_t* p = Here();
    return Take(length) ? p : nullptr;
  }
  bool Skip(size_t length) { return Take(length); }
  // Moves to offset at from the start; fails past the end.
  bool Seek(size_t at) {
    if (!m_ok || at > m_bytes.size()) return Fail();
    m_pos = at;
    return true;
  }

  // width bytes at offset at from the start, without moving; 0 and failed when they are
  // not all there. For records whose fields sit at fixed offsets.
  uint64_t UintAt(size_t at, int width) {
    const size_t length = static_cast<size_t>(width);
    if (!m_ok || at > m_bytes.size() || length > m_bytes.size() - at) {
      Fail();
      return 0;
    }
    return LoadBytes<Order>(m_bytes.data() + at, width);
  }
  uint16_t U16At(size_t at) { return static_cast<uint16_t>(UintAt(at, 2)); }
  uint32_t U32At(size_t at) { return static_cast<uint32_t>(UintAt(at, 4)); }
  uint64_t U64At(size_t at) { return UintAt(at, 8); }

  bool Ok() const { return m_ok; }
  // Everything read and nothing left over.
  bool Done() const { return m_ok && m_pos == m_bytes.size(); }
  size_t Position() const { return m_pos; }
  size_t Remaining() const { return m_bytes.size() - m_pos; }
  // What is left, not consumed.
  std::span<const uint8_t> Rest() const { return m_bytes.subspan(m_pos); }
  const uint8_t* Here() const { return m_bytes.data() + m_pos; }

 private:
  bool Fail() {
    m_ok = false;
    m_pos = m_bytes.size();
    return false;
  }
  bool Take(size_t length) {
    if (!m_ok || length > m_bytes.size() - m_pos) return Fail();
    m_pos += length;
    return true;
  }

  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
  bool m_ok = true;
};

using LeReader = ByteReaderOf<ByteOrder::Little>;
using BeReader = ByteReaderOf<ByteOrder::Big>;

}  // namespace lumo
