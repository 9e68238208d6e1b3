#include "jobs/jpeg_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// Creates a file of its own beside path ("<path>.part-<pid>-<n>", with the permissions
// a new file gets) for writing; its name goes to temp. Null when none can be made.
std::FILE* CreateBeside(const char* path, char* temp, size_t tempSize) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int length = std::snprintf(temp, tempSize, "%s.part-%ld-%u", path, static_cast<long>(getpid()),
                                     counter.fetch_add(1, std::memory_order_relaxed));
    if (length < 0 || static_cast<size_t>(length) >= tempSize) return nullptr;
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
      close(fd);
      unlink(temp);
    }
    return file;
  }
  return nullptr;
}

}  // namespace

// Only plain data lives in this frame: the error exit leaves it by longjmp, which skips
// destructors. The file handle is volatile because it is read again after the jump.
int WriteJpeg(const char* path, const uint8_t* rgb, int width, int height, const uint8_t* exifSegment,
              size_t exifBytes) {
  if (!path || !*path || !rgb || width <= 0 || height <= 0) return 0;

  jpeg_compress_struct compress;
  JumpingErrorManager errors;
  compress.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = ErrorExitJumpingBack;
  errors.standard.output_message = OutputToDebug;
  // The picture is written under a name of its own beside path and renamed to path
  // once it is complete, so that a failure (a full disk) leaves no truncated JPEG.
  char temp[4096];
  std::FILE* volatile file = nullptr;
  if (setjmp(errors.jumpBack)) {
    jpeg_destroy_compress(&compress);
    if (file) {
      std::fclose(file);
      unlink(temp);
    }
    return 0;
  }

  jpeg_create_compress(&compress);
  file = CreateBeside(path, temp, sizeof temp);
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
  if (exifSegment && exifBytes > 4 && exifBytes - 4 <= 65533)  // the marker and length are libjpeg's to write
    jpeg_write_marker(&compress, JPEG_APP0 + 1, exifSegment + 4, static_cast<unsigned int>(exifBytes - 4));
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  while (compress.next_scanline < compress.image_height) {
    // libjpeg's row type is not const; it only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + rowBytes * compress.next_scanline);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);  // a failed write of the last bytes jumps back too
  jpeg_destroy_compress(&compress);
  std::FILE* written = file;
  file = nullptr;
  const bool complete = std::fclose(written) == 0;
  if (!complete || std::rename(temp, path) != 0) {
    unlink(temp);
    return 0;
  }
  return 1;
}
