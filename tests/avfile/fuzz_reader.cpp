// libFuzzer target: the reader against any bytes. The first byte chooses how the
// input becomes a file: as it is; behind a valid file header; or as frames written by
// the writer and then cut and overwritten where the input says. The file is then
// opened in one of the open call's forms and walked with every read call.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "avfile/avfile.h"

namespace {

struct Scratch {
  int fd = memfd_create("avfile-fuzz", 0);
  int writerFd = memfd_create("avfile-fuzz-writer", 0);
  std::string Path(int which) const { return "/proc/self/fd/" + std::to_string(which); }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

std::vector<uint8_t> Contents(int fd) {
  std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
  if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) < 0) bytes.clear();
  return bytes;
}

// Frames described by the input (type, channel, length and pts step per frame),
// written by the writer; then the rest of the input damages the file.
std::vector<uint8_t> WrittenThenDamaged(const uint8_t* data, size_t size, bool& done) {
  Scratch& scratch = TheScratch();
  int writer = 0;
  if (AVFILE_FWOpenFile(scratch.Path(scratch.writerFd).c_str(), 0xFF, nullptr, 0, data[0] & 1, &writer) != 0) {
    done = true;
    return {};
  }
  size_t at = 1;
  uint64_t pts = 1000000;
  // Frames of up to 16 KB, so that 64 of them outgrow the reader's first stretch and
  // its later reads, jumps and checks of several frames at once are walked too.
  static const uint8_t filler[16384] = {};
  for (int frames = 0; at + 4 <= size && frames < 64; ++frames, at += 4) {
    if (data[at] == 0xFF) {  // the end of the frames
      at += 1;
      break;
    }
    AVFILE_FRAME frame{};
    frame.type = data[at] % 3;
    frame.channel = data[at + 1] % 8;
    frame.length = (data[at + 2] << 6) % 16384;
    frame.data = const_cast<uint8_t*>(filler);
    pts += data[at + 3] * 1000;
    frame.pts = pts;
    AVFILE_FWWriteFrame(writer, &frame);
  }
  if (AVFILE_FECloseFile(writer) != 0) {
    done = true;
    return {};
  }
  std::vector<uint8_t> bytes = Contents(scratch.writerFd);
  // Damage: pairs of (position in three bytes, value); a value of 0 cuts the file there.
  for (; at + 4 <= size && !bytes.empty(); at += 4) {
    const size_t position = ((data[at] << 16) | (data[at + 1] << 8) | data[at + 2]) % bytes.size();
    if (data[at + 3] == 0) bytes.resize(position);
    else bytes[position] ^= data[at + 3];
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Scratch& scratch = TheScratch();
  if (scratch.fd < 0 || scratch.writerFd < 0) return 0;
  const uint8_t mode = data[0] % 3;
  const uint8_t openForm = data[1];
  data += 2;
  size -= 2;

  std::vector<uint8_t> bytes;
  if (mode == 0) {
    bytes.assign(data, data + size);
  } else if (mode == 1) {
    // A real header (from an empty recording), then the input.
    int writer = 0;
    if (AVFILE_FWOpenFile(scratch.Path(scratch.writerFd).c_str(), 0x0F, nullptr, 0, 0, &writer) != 0) return 0;
    const int closed = AVFILE_FECloseFile(writer);
    if (closed != 0) return 0;
    bytes = Contents(scratch.writerFd);
    bytes.resize(64);
    bytes.insert(bytes.end(), data, data + size);
  } else {
    if (size < 1) return 0;
    bool done = false;
    bytes = WrittenThenDamaged(data, size, done);
    if (done) return 0;
  }
  if (ftruncate(scratch.fd, 0) != 0) return 0;
  if (!bytes.empty() && pwrite(scratch.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return 0;

  AVFILE_OPENPARAM param{};
  param.purpose = (openForm & 0x40) ? AVFILE_OPEN_POSITIONS : openForm & 3;
  const int selector = openForm >> 2;
  int handle = 0;
  const int opened = (openForm & 0x80)
                         ? AVFILE_FEOpenFile(scratch.Path(scratch.fd).c_str(), 0, nullptr, 0, 0, &handle)
                         : AVFILE_FEOpenFile(scratch.Path(scratch.fd).c_str(), selector & 7, &param, 1, 0, &handle);
  if (opened != 0) return 0;
  AVFILE_FILEINFO info{};
  AVFILE_FEGetFileInfo(handle, &info);
  // The walk: the input's bytes, again, choose the calls.
  AVFILE_FRAME frame{}, second{};
  for (size_t step = 0; step < 600; ++step) {
    const uint8_t op = size ? data[step % size] : 0;
    int result;
    switch (op % 5) {
      case 0:
      case 4:
        result = AVFILE_FEReadFrame(handle, &frame, &second);
        break;
      case 1:
        result = AVFILE_FEForwardIFrame(handle, &frame, &second);
        break;
      case 2:
        result = AVFILE_FEBackwardIFrame(handle, &frame, &second);
        break;
      default: {
        const uint64_t pts = info.firstPts + (op >> 3) * 40000ull;
        result = AVFILE_FESeekIFrame(handle, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32));
        break;
      }
    }
    if (result == 0 && op % 5 != 3) {
      if (frame.length < 0 || frame.length > 409600 || frame.channel < 0 || frame.channel > 7) __builtin_trap();
      // Both ends of the payload must lie inside memory the library owns (AddressSanitizer checks).
      if (frame.length > 0) {
        volatile uint8_t ends = static_cast<uint8_t>(frame.data[0] + frame.data[frame.length - 1]);
        (void)ends;
      }
    }
  }
  AVFILE_FEGetFileInfo(handle, &info);
  AVFILE_FECloseFile(handle);
  return 0;
}
