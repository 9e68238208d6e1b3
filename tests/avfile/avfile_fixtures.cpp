/*
 * Makes the inputs of the container tests and reads the results back. Frames go from
 * SyntheticFrames through WriteFrames into a file and return through ReadAll, to be compared as
 * plain values, while RecordEnds works out where each one lies in that file. To forge a file, a
 * test changes fields in its bytes with the Put functions and then seals the checksums, in that
 * order. Encoded streams are slow to make, so they are kept in one folder for the whole process.
 */
#include "avfile_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "fixtures/stream_recipe.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace avtest {

namespace {

// Created on first use and kept until the process ends, so the paths handed out stay good across
// tests.
TempFolder& FixtureFolder() {
  static TempFolder folder("lumo-avfile");
  return folder;
}

}  // namespace

std::string FixtureStream(bool h265, int seconds) {
  static std::mutex lock;
  static std::map<std::pair<bool, int>, std::string> made;
  // Held while the stream is being made, so a second caller waits for the finished file instead of
  // reading half of it.
  std::lock_guard<std::mutex> guard(lock);
  // A new key gets an empty string, which marks a stream not made yet. The reference lets the
  // assignment below fill the cache.
  auto& path = made[{h265, seconds}];
  if (!path.empty()) return path;
  path = FixtureFolder().Path(std::string("testsrc-") + std::to_string(seconds) + (h265 ? ".h265" : ".h264"));
  const lumo_fixtures::StreamRecipe recipe{.codec = h265 ? lumo_fixtures::Codec::H265 : lumo_fixtures::Codec::H264,
                                           .frames = 25 * seconds,
                                           .preset = "ultrafast"};
  EXPECT_TRUE(lumo_fixtures::MakeStream(recipe, path)) << "ffmpeg could not make the fixture stream";
  return path;
}

void MakeContainer(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {AVFILE_MAKE_TOOL, "-o", path};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // A failed ASSERT returns from this function only. The calling test is marked as failed but
  // carries on.
  ASSERT_EQ(RunProgram(command), 0) << "avfile_make failed for " << path;
}

std::string FixtureVoice(int frames) {
  const std::string path = FixtureFolder().Path("voice-" + std::to_string(frames) + ".hisi");
  std::vector<uint8_t> bytes;
  for (int i = 0; i < frames; ++i) {
    // The third byte counts 16-bit words, so 160 stands for the 320 bytes that follow, and each
    // frame takes 324 bytes in all.
    const uint8_t header[4] = {0x00, 0x01, 160, 0};  // audio frame, 160 words: 320 G.711 samples
    bytes.insert(bytes.end(), header, header + 4);
    for (int k = 0; k < 320; ++k) bytes.push_back(static_cast<uint8_t>(i + k));
  }
  WriteBytes(path, bytes);
  return path;
}

// Stops at the first read that is not AVFILE_OK and does not tell the end of the file from an
// error. When the open fails, result is still set but info stays as the caller left it.
std::vector<Frame> ReadAll(const std::string& path, int* result, AVFILE_FILEINFO* info) {
  std::vector<Frame> frames;
  int handle = 0;
  const int opened = AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle);
  if (result) *result = opened;
  if (opened != AVFILE_OK) return frames;
  AVFILE_FRAME frame{}, second{};
  while (AVFILE_FEReadFrame(handle, &frame, &second) == AVFILE_OK)
    frames.push_back(Frame{frame.pts, frame.type, frame.channel,
                           std::vector<uint8_t>(frame.data, frame.data + frame.length)});
  if (info) AVFILE_FEGetFileInfo(handle, info);
  AVFILE_FECloseFile(handle);
  return frames;
}

int WriteFrames(const std::string& path, const std::vector<Frame>& frames, int mask, int isH265, bool close,
                int* handleOut) {
  int handle = 0;
  AVFILE_WRITEPARAM param{};
  // The third member of SYSTEMTIME is the day of the week: this is Tuesday, 31 December 2019,
  // 23:59:30.
  param.start = SYSTEMTIME{2019, 12, 2, 31, 23, 59, 30, 0};
  int result = AVFILE_FWOpenFile(path.c_str(), mask, &param, 1, isH265, &handle);
  if (handleOut) *handleOut = handle;
  if (result != AVFILE_OK) return result;
  for (const Frame& f : frames) {
    AVFILE_FRAME frame{};
    frame.pts = f.pts;
    frame.data = const_cast<uint8_t*>(f.bytes.data());
    frame.length = static_cast<int32_t>(f.bytes.size());
    frame.type = f.type;
    frame.channel = f.channel;
    if ((result = AVFILE_FWWriteFrame(handle, &frame)) != AVFILE_OK) break;
  }
  if (!close) return result;
  const int closed = AVFILE_FECloseFile(handle);
  // A failed write ends the loop, but the file is still closed, and the write's code wins over the
  // close's.
  return result != AVFILE_OK ? result : closed;
}

std::vector<Frame> SyntheticFrames(int mask, int pictures, bool audio, uint64_t firstPts, int fps, int gop) {
  std::vector<Frame> frames;
  for (int i = 0; i < pictures; ++i) {
    // Microseconds, multiplied before dividing so that rounding does not add up: at 25 pictures
    // per second picture 3 comes 120000 after the first.
    const uint64_t pts = firstPts + static_cast<uint64_t>(i) * 1000000 / static_cast<uint64_t>(fps);
    for (int c = 0; c < 8; ++c) {
      if (!(mask >> c & 1)) continue;
      const bool key = i % gop == 0;
      Frame picture{pts, key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, c, {}};
      // Key frames have 6000 bytes and up, other pictures 700 to 1599. Picture 1 of channel 0 gets
      // 700 + 131 = 831.
      picture.bytes.resize(key ? 6000 + 37 * c : 700 + (i * 131 + c * 17) % 900);
      for (size_t k = 0; k < picture.bytes.size(); ++k)
        picture.bytes[k] = static_cast<uint8_t>(k * 7 + i * 13 + c * 29);
      frames.push_back(std::move(picture));
      if (audio) {
        Frame voice{pts, AVFILE_FRAME_AUDIO, c, std::vector<uint8_t>(324, static_cast<uint8_t>(i + c))};
        frames.push_back(std::move(voice));
      }
    }
  }
  return frames;
}

std::vector<uint64_t> RecordEnds(const std::vector<Frame>& frames) {
  std::vector<uint64_t> ends;
  uint64_t offset = 64;  // the file header
  // Pushes the running total: frames of 6000 and 324 bytes end at 6096 and 6452.
  for (const Frame& frame : frames) ends.push_back(offset += 32 + frame.bytes.size());
  return ends;
}

// The inversion on entry undoes the one on exit, so passing an earlier result as crc continues
// that checksum over further bytes.
uint32_t Crc32c(const uint8_t* data, size_t length, uint32_t crc) {
  crc = ~crc;
  while (length--) {
    crc ^= *data++;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0x82F63B78 : crc >> 1;
  }
  return ~crc;
}

namespace {

// A field outside the file is a fault of the test itself.
void RequireInside(bool inside) {
  if (!inside) throw std::out_of_range("field outside the file's bytes");
}

}  // namespace

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  lumo::LeReader in(bytes);
  const uint32_t value = in.U32At(offset);
  // Checked before the value is returned, so a read outside the bytes throws instead of passing as
  // a number.
  RequireInside(in.Ok());
  return value;
}

uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  lumo::LeReader in(bytes);
  const uint64_t value = in.U64At(offset);
  RequireInside(in.Ok());
  return value;
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  RequireInside(lumo::LeWriter(bytes).U32At(offset, value));
}

void Put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
  RequireInside(lumo::LeWriter(bytes).U64At(offset, value));
}

// The checksum fills the last 4 of the 64 header bytes and covers the 60 before it.
void SealFileHeader(std::vector<uint8_t>& bytes) { Put32(bytes, 60, Crc32c(bytes.data(), 60)); }

// Takes the length from the record itself, so set that field first. The header must lie wholly
// inside bytes.
void SealRecord(std::vector<uint8_t>& bytes, size_t offset) {
  const uint32_t length = Get32(bytes, offset + 8);
  // A forged length may reach past the end of the file; the checksum then covers the bytes that
  // are there.
  const size_t payload = std::min<size_t>(length, bytes.size() - offset - 32);
  // Covers the first 24 header bytes and then the payload. It must be stored before the header
  // checksum, which covers this field too.
  Put32(bytes, offset + 24, Crc32c(bytes.data() + offset + 32, payload, Crc32c(bytes.data() + offset, 24)));
  Put32(bytes, offset + 28, Crc32c(bytes.data() + offset, 28));
}

}  // namespace avtest
