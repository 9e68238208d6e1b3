#pragma once

// Big-endian fields and BCD digits, as JT/T 808 and JT/T 1078 lay out every number.
// Reading never trusts a length: once a read runs past the end every later one fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jt {

class BeWriter {
 public:
  void U8(uint8_t value) { m_bytes.push_back(value); }
  void U16(uint16_t value);
  void U32(uint32_t value);
  void U64(uint64_t value);
  void Bytes(const void* data, size_t length);
  // Exactly width bytes: the text cut, or padded with zero bytes.
  void Fixed(const std::string& text, size_t width);
  // digits (decimal) as width BCD bytes, padded with leading zeros; false (and zeros
  // written) when they are no digits or do not fit.
  bool Bcd(const std::string& digits, size_t width);
  std::vector<uint8_t>& Result() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

class BeReader {
 public:
  BeReader(const uint8_t* data, size_t length) : m_data(data), m_left(length) {}
  explicit BeReader(const std::vector<uint8_t>& bytes) : BeReader(bytes.data(), bytes.size()) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  // The next length bytes, consumed; null when fewer are left.
  const uint8_t* Bytes(size_t length);
  // A fixed field of width bytes, its trailing zero bytes and spaces cut.
  std::string Fixed(size_t width);
  // width BCD bytes as 2 x width digits; fails on a nibble above 9.
  std::string Bcd(size_t width);
  // Everything that is left.
  std::string Rest();
  size_t Left() const { return m_left; }
  bool Ok() const { return m_ok; }
  bool Done() const { return m_ok && m_left == 0; }

 private:
  bool Take(size_t length);
  const uint8_t* m_data;
  size_t m_left;
  bool m_ok = true;
};

}  // namespace jt
