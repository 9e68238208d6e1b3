/*
 * Turns GBK bytes into displayable UTF-8 in two passes: iconv converts what it can, then a walk
 * over the characters drops controls and stops at the size limit.
 */
#include "jt_text.h"

#include <iconv.h>

#include <vector>

namespace {

// Bytes of the UTF-8 character that begins with lead (1 for a stray byte).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string TerminalText(const std::string& gbk, size_t max) {
  std::string utf8;
  iconv_t converter = iconv_open("UTF-8", "GBK");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    for (const char c : gbk)  // no converter: the ASCII alone
      if (c >= 0x20 && c < 0x7F) utf8 += c;
  } else {
    // Four output bytes for each input byte leave ample room, so a failing iconv points to the
    // input and not to a full buffer.
    std::vector<char> out(gbk.size() * 4 + 4);
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* to = out.data();
    size_t toLeft = out.size();
    while (inLeft > 0) {
      if (iconv(converter, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1)) break;
      ++in;  // a byte that is no GBK: dropped
      --inLeft;
    }
    iconv_close(converter);
    utf8.assign(out.data(), static_cast<size_t>(to - out.data()));
  }
  std::string clean;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = Utf8Length(lead);
    // The pair 0xC2 0x80 to 0xC2 0x9F encodes the control characters U+0080 to U+009F.
    const bool control = lead < 0x20 || lead == 0x7F || (lead == 0xC2 && i + 1 < utf8.size() &&
                                                         static_cast<unsigned char>(utf8[i + 1]) < 0xA0);
    if (!control) {
      // With max 31, ten characters of three bytes give 30 and the eleventh is left out whole.
      if (clean.size() + length > max) break;
      clean.append(utf8, i, length);
    }
    i += length;
  }
  return clean;
}
