#include "vanlink/jt/jt_bcd.h"

#include <vector>

namespace jt {

bool BcdBytes(const std::string& digits, size_t width, uint8_t* out) {
  const bool valid = digits.size() <= 2 * width && digits.find_first_not_of("0123456789") == std::string::npos;
  const std::string padded = valid ? std::string(2 * width - digits.size(), '0') + digits : std::string(2 * width, '0');
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>((padded[2 * i] - '0') << 4 | (padded[2 * i + 1] - '0'));
  return valid;
}

bool BcdDigits(const uint8_t* at, size_t width, std::string& digits) {
  std::string read;
  for (size_t i = 0; i < width; ++i) {
    const int high = at[i] >> 4, low = at[i] & 0x0F;
    if (high > 9 || low > 9) return false;
    read += static_cast<char>('0' + high);
    read += static_cast<char>('0' + low);
  }
  digits = std::move(read);
  return true;
}

bool WriteBcd(lumo::BeWriter& writer, const std::string& digits, size_t width) {
  std::vector<uint8_t> bytes(width);
  const bool valid = BcdBytes(digits, width, bytes.data());
  writer.Bytes(bytes.data(), width);
  return valid;
}

bool ReadBcd(lumo::BeReader& reader, size_t width, std::string& digits) {
  const uint8_t* at = reader.Bytes(width);
  return at && BcdDigits(at, width, digits);
}

}  // namespace jt
