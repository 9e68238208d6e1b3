// libFuzzer target: any bytes as an ASF file through the reader's calls (open, file
// information, every frame, a seek and the frames after it).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "asf/asf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lumo_asf_fuzz_" + std::to_string(getpid()) + ".asf";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  ASF_READER reader = nullptr;
  if (ASF_CreateReader(&reader, path.c_str()) == ASF_OK) {
    ASF_FILEINFO info;
    ASF_ReadFileInfo(reader, &info);
    ASF_FRAME frame{};
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 4096 && ASF_ReadFrame(reader, &frame) == ASF_OK; ++i) {
        volatile uint8_t touch = frame.length > 0 ? frame.data[frame.length - 1] : 0;
        (void)touch;
        ASF_FreeFrame(&frame);
      }
      ASF_SeekFrame(reader, 0, size % 5000, 0);
    }
    ASF_DestroyReader(reader);
  }
  std::remove(path.c_str());
  return 0;
}
