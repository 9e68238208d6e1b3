#pragma once

// Writing numbers and byte runs of one byte order: appended to a growing buffer (the
// writer's own, or the caller's vector), or into a fixed buffer of the caller's. A write
// that does not fit a fixed buffer writes nothing and marks the writer failed; every
// later write fails too, so that a builder checks Ok() once at the end. Fields whose
// value is known only later (a size, a count) are written over with the *At calls.
// One thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/byte_order.h"

namespace lumo {

template <ByteOrder Order>
class ByteWriterOf {
 public:
  // Appends to a buffer of its own (Result()).
  ByteWriterOf() = default;
  // Appends to out, after what it holds; out must outlive the writer.
  explicit ByteWriterOf(std::vector<uint8_t>& out) : m_out(&out) {}
  // Writes into fixed from its start; fixed must outlive the writer.
  explicit ByteWriterOf(std::span<uint8_t> fixed) : m_fixed(fixed), m_isFixed(true) {}
  ByteWriterOf(uint8_t* data, size_t size) : ByteWriterOf(std::span<uint8_t>(data, size)) {}

  // The low width bytes (0 to 8) of value.
  void Uint(uint64_t value, int width) {
    if (uint8_t* p = Room(static_cast<size_t>(width))) StoreBytes<Order>(p, value, width);
  }
  void U8(uint8_t value) { Uint(value, 1); }
  void U16(uint16_t value) { Uint(value, 2); }
  void U32(uint32_t value) { Uint(value, 4); }
  void U64(uint64_t value) { Uint(value, 8); }
  void I16(int16_t value) { U16(static_cast<uint16_t>(value)); }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void I64(int64_t value) { U64(static_cast<uint64_t>(value)); }
  void Bytes(const void* data, size_t length) {
    const auto* from = static_cast<const uint8_t*>(data);
    if (!m_isFixed) {
      if (m_ok) Result().insert(Result().end(), from, from + length);
    } else if (uint8_t* p = Room(length)) {
      std::copy(from, from + length, p);
    }
  }
  void Zeros(size_t count) {
    if (uint8_t* p = Room(count)) std::fill(p, p + count, uint8_t{0});
  }

  // Writes over width bytes at offset at from the start, without moving: inside what has
  // been written (appending) or inside the buffer (fixed). False, and failed, outside.
  bool UintAt(size_t at, uint64_t value, int width) {
    const size_t length = static_cast<size_t>(width);
    const size_t limit = m_isFixed ? m_fixed.size() : Result().size();
    if (!m_ok || at > limit || length > limit - at) {
      m_ok = false;
      return false;
    }
    StoreBytes<Order>(Data() + at, value, width);
    return true;
  }
  bool U16At(size_t at, uint16_t value) { return UintAt(at, value, 2); }
  bool U32At(size_t at, uint32_t value) { return UintAt(at, value, 4); }
  bool U64At(size_t at, uint64_t value) { return UintAt(at, value, 8); }

  bool Ok() const { return m_ok; }
  // Where the next write goes: the bytes written, counted from the start of the buffer.
  size_t Size() const { return m_isFixed ? m_pos : Result().size(); }
  // The growing buffer (the writer's own or the caller's). Not for a fixed buffer.
  std::vector<uint8_t>& Result() { return m_out ? *m_out : m_own; }
  const std::vector<uint8_t>& Result() const { return m_out ? *m_out : m_own; }
  void Reserve(size_t bytes) {
    if (!m_isFixed) Result().reserve(bytes);
  }

 private:
  uint8_t* Data() { return m_isFixed ? m_fixed.data() : Result().data(); }
  // length bytes at the end, made room for; null (and failed) when they do not fit.
  uint8_t* Room(size_t length) {
    if (!m_ok) return nullptr;
    if (!m_isFixed) {
      std::vector<uint8_t>& out = Result();
      out.resize(out.size() + length);
      return out.data() + out.size() - length;
    }
    if (length > m_fixed.size() - m_pos) {
      m_ok = false;
      return nullptr;
    }
    uint8_t* p = m_fixed.data() + m_pos;
    m_pos += length;
    return p;
  }

  std::vector<uint8_t> m_own;
  std::vector<uint8_t>* m_out = nullptr;  // the caller's buffer, or null for m_own
  std::span<uint8_t> m_fixed;
  bool m_isFixed = false;
  size_t m_pos = 0;  // into m_fixed
  bool m_ok = true;
};

using LeWriter = ByteWriterOf<ByteOrder::Little>;
using BeWriter = ByteWriterOf<ByteOrder::Big>;

}  // namespace lumo
