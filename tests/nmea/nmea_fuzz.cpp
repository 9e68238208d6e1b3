// Any bytes as a sentence and as a block of sentences: the parser never reads outside
// its input, and whatever it accepts is in range and written back as a sound sentence.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nmea/nmea.h"

namespace {

void Check(const NmeaFix& fix) {
  if (!fix.valid) return;
  if (!(std::fabs(fix.latitude) <= 90) || !(std::fabs(fix.longitude) <= 180)) std::abort();
  NmeaFix back;
  if (!ParseNmeaSentence(FormatRmc(fix), back, nullptr) || !back.valid) std::abort();
  if (!ParseNmeaSentence(FormatGga(fix), back, nullptr) || !back.valid) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  NmeaFix fix;
  std::string why;
  if (ParseNmeaSentence(text, fix, &why)) Check(fix);
  if (ParseNmeaText(text, fix, &why)) Check(fix);
  return 0;
}
