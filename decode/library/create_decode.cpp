// The library's one engine export.

#include <new>

#include "engine/decode.h"

extern "C" __attribute__((visibility("default"))) CLumo_Decode* CreateDecode() {
  return new (std::nothrow) CDecode();
}
