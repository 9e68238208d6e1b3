// The pages' reading of a unit's answer against any bytes: parsed, its channel count
// taken, and compared as a change against itself and an empty reading.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ConfigAnswer answer;
  if (!ParseConfigAnswer(text, answer)) return 0;
  (void)AnsweredChannelCount(answer);
  (void)ChangedElements(answer.elements, answer.elements);
  (void)ChangedElements(answer.elements, {});
  (void)SetPageRequest("Channels", answer.elements);
  return 0;
}
