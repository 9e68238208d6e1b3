#include "vanlink/jt/jt_bcd.h"

namespace jt {

void BeWriter::U16(uint16_t value) {
  m_bytes.push_back(static_cast<uint8_t>(value >> 8));
  m_bytes.push_back(static_cast<uint8_t>(value));
}

void BeWriter::U32(uint32_t value) {
  U16(static_cast<uint16_t>(value >> 16));
  U16(static_cast<uint16_t>(value));
}

void BeWriter::U64(uint64_t value) {
  U32(static_cast<uint32_t>(value >> 32));
  U32(static_cast<uint32_t>(value));
}

void BeWriter::Bytes(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

void BeWriter::Fixed(const std::string& text, size_t width) {
  const size_t taken = text.size() < width ? text.size() : width;
  Bytes(text.data(), taken);
  m_bytes.insert(m_bytes.end(), width - taken, 0);
}

bool BeWriter::Bcd(const std::string& digits, size_t width) {
  const bool valid = digits.size() <= 2 * width &&
                     digits.find_first_not_of("0123456789") == std::string::npos;
  const std::string padded = valid ? std::string(2 * width - digits.size(), '0') + digits : std::string(2 * width, '0');
  for (size_t i = 0; i < width; ++i)
    U8(static_cast<uint8_t>((padded[2 * i] - '0') << 4 | (padded[2 * i + 1] - '0')));
  return valid;
}

bool BeReader::Take(size_t length) {
  if (!m_ok || m_left < length) {
    m_ok = false;
    return false;
  }
  return true;
}

uint8_t BeReader::U8() {
  if (!Take(1)) return 0;
  --m_left;
  return *m_data++;
}

uint16_t BeReader::U16() {
  const uint16_t high = U8();
  return static_cast<uint16_t>(high << 8 | U8());
}

uint32_t BeReader::U32() {
  const uint32_t high = U16();
  return high << 16 | U16();
}

uint64_t BeReader::U64() {
  const uint64_t high = U32();
  return high << 32 | U32();
}

const uint8_t* BeReader::Bytes(size_t length) {
  if (!Take(length)) return nullptr;
  const uint8_t* at = m_data;
  m_data += length;
  m_left -= length;
  return at;
}

std::string BeReader::Fixed(size_t width) {
  const uint8_t* at = Bytes(width);
  if (!at) return {};
  size_t length = width;
  while (length > 0 && (at[length - 1] == 0 || at[length - 1] == ' ')) --length;
  return std::string(reinterpret_cast<const char*>(at), length);
}

std::string BeReader::Bcd(size_t width) {
  const uint8_t* at = Bytes(width);
  if (!at) return {};
  std::string digits;
  for (size_t i = 0; i < width; ++i) {
    const int high = at[i] >> 4, low = at[i] & 0x0F;
    if (high > 9 || low > 9) {
      m_ok = false;
      return {};
    }
    digits += static_cast<char>('0' + high);
    digits += static_cast<char>('0' + low);
  }
  return digits;
}

std::string BeReader::Rest() {
  const size_t length = m_left;
  const uint8_t* at = Bytes(length);
  return at ? std::string(reinterpret_cast<const char*>(at), length) : std::string();
}

}  // namespace jt
