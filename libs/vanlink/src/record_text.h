#pragma once

// Texts into the fixed, zero-terminated fields of the records the library hands out
// (DeviceInfoRecord and the like): cut to fit, always terminated.

#include <cstddef>
#include <cstring>
#include <string>

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}
