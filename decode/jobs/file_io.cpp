/*
 * Wraps stdio calls so that short transfers and late flush errors reach the caller as a result,
 * and turns errno values into job codes.
 */
#include "jobs/file_io.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

#include "lumo/lumo_decode.h"
#include "platform/byte_order.h"

bool WriteAll(FILE* file, const void* data, size_t size) {
  if (!file) return false;
  if (size == 0) return true;
  return std::fwrite(data, 1, size, file) == size && !std::ferror(file);
}

bool ReadExact(FILE* file, void* data, size_t size) {
  if (!file) return false;
  if (size == 0) return true;
  return std::fread(data, 1, size, file) == size;
}

// On success the position is left just behind the patched four bytes, so a caller that goes on
// appending has to seek to the end first.
bool PatchU32(FILE* file, int64_t offset, uint32_t value) {
  uint8_t bytes[4];
  lumo::Store32<lumo::ByteOrder::Little>(bytes, value);
  return file && fseeko(file, offset, SEEK_SET) == 0 && WriteAll(file, bytes, 4);
}

int64_t FileSize(FILE* file) {
  if (!file) return -1;
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file);
  // Puts the position back, so the size can be asked for in the middle of reading or writing.
  if (fseeko(file, here, SEEK_SET) != 0) return -1;
  return size;
}

bool CopyRest(FILE* from, FILE* to, void (*afterBlock)(void* user, int64_t copied), void* user) {
  constexpr size_t kBlock = 1 << 16;
  std::vector<uint8_t> block(kBlock);
  int64_t copied = 0;
  for (;;) {
    const size_t got = std::fread(block.data(), 1, kBlock, from);
    if (got > 0 && !WriteAll(to, block.data(), got)) return false;
    copied += static_cast<int64_t>(got);
    if (afterBlock && got > 0) afterBlock(user, copied);
    // A short block means the end or an error, which ferror tells apart. With exactly 131072 bytes
    // to copy, two full blocks are followed by a read of 0 that ends the loop.
    if (got < kBlock) return !std::ferror(from);
  }
}

bool CloseChecked(FILE* file) {
  if (!file) return true;
  // The stream's error flag also catches a write that failed earlier. fclose runs whatever the
  // outcome here, so the handle is released even after a failed flush.
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  return flushed && closed;
}

void RemoveFile(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
}

int JobFailureOfErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return JOB_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR: return JOB_NOT_WRITABLE;
    default: return JOB_FAILED;
  }
}
