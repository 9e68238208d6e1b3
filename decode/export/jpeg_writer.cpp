#include "export/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>

// clang-format off
// Before jpeglib.h, which defines TRUE and FALSE as macros where they are not defined yet.
#include "platform/sys.h"
#include <jpeglib.h>
// clang-format on

namespace {

// The standard error manager with an exit that formats the message and jumps back
// into WriteJpeg instead of ending the process.
struct JumpingErrorManager {
  jpeg_error_mgr standard;  // first, so that libjpeg's pointer is also ours
  std::jmp_buf jumpBack;
};

void ErrorExitJumpingBack(j_common_ptr info) {
  auto* manager = reinterpret_cast<JumpingErrorManager*>(info->err);
  char message[JMSG_LENGTH_MAX];
  manager->standard.format_message(info, message);
  char line[JMSG_LENGTH_MAX + 32];
  std::snprintf(line, sizeof line, "WriteJpeg: %s\n", message);
  OutputDebugString(line);
  std::longjmp(manager->jumpBack, 1);
}

// Warnings go to the debug output too: the library stays silent on the terminal.
void OutputToDebug(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  info->err->format_message(info, message);
  char line[JMSG_LENGTH_MAX + 32];
  std::snprintf(line, sizeof line, "WriteJpeg: %s\n", message);
  OutputDebugString(line);
}

}  // namespace

// Only plain data lives in this frame: the error exit leaves it by longjmp, which skips
// destructors. The file handle is volatile because it is read again after the jump.
int WriteJpeg(const char* path, const uint8_t* rgb, int width, int height) {
  if (!path || !*path || !rgb || width <= 0 || height <= 0) return 0;

  jpeg_compress_struct compress;
  JumpingErrorManager errors;
  compress.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = ErrorExitJumpingBack;
  errors.standard.output_message = OutputToDebug;
  std::FILE* volatile file = nullptr;
  if (setjmp(errors.jumpBack)) {
    jpeg_destroy_compress(&compress);
    if (file) std::fclose(file);
    return 0;
  }

  jpeg_create_compress(&compress);
  file = std::fopen(path, "wb");
  if (!file) {
    jpeg_destroy_compress(&compress);
    return 0;
  }
  jpeg_stdio_dest(&compress, file);

  compress.image_width = static_cast<JDIMENSION>(width);
  compress.image_height = static_cast<JDIMENSION>(height);
  compress.input_components = 3;
  compress.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, 100, TRUE);  // baseline-compatible tables forced

  jpeg_start_compress(&compress, TRUE);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  while (compress.next_scanline < compress.image_height) {
    // libjpeg's row type is not const; it only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + rowBytes * compress.next_scanline);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  std::fclose(file);
  file = nullptr;
  jpeg_destroy_compress(&compress);
  return 1;
}
