#pragma once

// Fixtures of the container tests: real H.264/H.265 streams made by the ffmpeg command,
// container files made by the avfile_make tool or the writer, the frames read back, and
// records forged byte by byte.

#include <cstdint>
#include <string>
#include <vector>

#include "avfile/avfile.h"
#include "fixtures/file_bytes.h"
#include "fixtures/run_program.h"
#include "fixtures/temp_folder.h"

namespace avtest {

using lumo_fixtures::ReadBytes;
using lumo_fixtures::RunProgram;
using lumo_fixtures::TempFolder;
using lumo_fixtures::WriteBytes;

// A 176 x 144 testsrc stream at 25 pictures per second with a key frame every 25,
// made once per process.
std::string FixtureStream(bool h265, int seconds);
// A container made by avfile_make with the given arguments (output first); fails the
// test when the tool fails.
void MakeContainer(const std::string& path, const std::vector<std::string>& arguments);
// A file of n HiSilicon voice frames (G.711 sized, 40 ms each).
std::string FixtureVoice(int frames);

struct Frame {
  uint64_t pts = 0;
  int type = 0;
  int channel = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Frame&) const = default;
};

// Every frame AVFILE_FEReadFrame returns; result gets the open's result.
std::vector<Frame> ReadAll(const std::string& path, int* result = nullptr, AVFILE_FILEINFO* info = nullptr);
// Writes frames with the writer; closes it unless close is false (the handle is then
// left open, as a recorder that lost its power leaves it; the caller closes it later
// or lets AVFILE_UnInitialize do it). Returns the first failure.
int WriteFrames(const std::string& path, const std::vector<Frame>& frames, int mask, int isH265, bool close = true,
                int* handle = nullptr);
// Deterministic frames of the channels in mask: pictures at fps with a key frame every
// gop, and a voice frame per picture when audio is set; payloads of realistic sizes.
std::vector<Frame> SyntheticFrames(int mask, int pictures, bool audio = true, uint64_t firstPts = 5000000,
                                   int fps = 25, int gop = 25);
// File offsets at which each frame's record ends, for frames written in this order.
std::vector<uint64_t> RecordEnds(const std::vector<Frame>& frames);

// CRC-32C, bit by bit: the tests' own, to forge records whose checksums hold.
uint32_t Crc32c(const uint8_t* data, size_t length, uint32_t crc = 0);
// Recomputes the checksum of the file header at bytes[0..63].
void SealFileHeader(std::vector<uint8_t>& bytes);
// Recomputes both checksums of the record whose header starts at offset.
void SealRecord(std::vector<uint8_t>& bytes, size_t offset);
// Little-endian fields of a file's bytes.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset);
uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset);
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void Put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value);

}  // namespace avtest
