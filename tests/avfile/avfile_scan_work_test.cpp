// Opening a crafted file costs work in proportion to its size, whatever it holds: the
// library is built into this program with a checksum that counts the bytes it is given.
// The crafted files hold a record header every 32 bytes whose header checksum holds,
// each claiming a frame of 409600 bytes whose payload checksum fails.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "avfile/avfile.h"
#include "counting_crc32c.h"
#include "fixtures/file_bytes.h"
#include "fixtures/temp_folder.h"
#include "format.h"
#include "platform/byte_writer.h"

namespace {

using namespace avfile;

// A record header with a good header checksum and a payload checksum that cannot hold.
void ForgeHeader(uint8_t* at, uint32_t length, uint32_t sequence) {
  lumo::LeWriter out(at, RECORD_HEADER_SIZE);
  out.Bytes(RECORD_MARKER_BYTES, 4);
  out.U8(AVFILE_FRAME_VIDEO_KEY);
  out.U8(0);   // channel
  out.U16(0);  // flags
  out.U32(length);
  out.U32(sequence);
  out.U64(1000000 + sequence);
  out.U32(0x12345678);
  out.U32(Crc32c(0, at, 28));
}

// A file header, then `bytes` of forged headers, then (when given) one good frame.
std::vector<uint8_t> Crafted(size_t bytes, bool goodFrameAfter) {
  std::vector<uint8_t> file(FILE_HEADER_SIZE + bytes);
  FileHeader header;
  header.codec = AVFILE_CODEC_H264;
  header.channelMask = 1;
  header.start = SYSTEMTIME{2020, 1, 3, 2, 10, 0, 0, 0};
  EncodeFileHeader(header, file.data());
  for (size_t at = FILE_HEADER_SIZE; at + RECORD_HEADER_SIZE <= file.size(); at += RECORD_HEADER_SIZE)
    ForgeHeader(file.data() + at, MAX_FRAME_LENGTH, static_cast<uint32_t>(at / RECORD_HEADER_SIZE));
  if (goodFrameAfter) {
    const std::vector<uint8_t> payload(1000, 0x5A);
    RecordHeader good;
    good.type = AVFILE_FRAME_VIDEO_KEY;
    good.length = static_cast<uint32_t>(payload.size());
    good.pts = 5000000;
    uint8_t record[RECORD_HEADER_SIZE];
    EncodeRecord(good, payload.data(), record);
    file.insert(file.end(), record, record + RECORD_HEADER_SIZE);
    file.insert(file.end(), payload.begin(), payload.end());
  }
  return file;
}

// Bytes checksummed by opening the file and reading it to its end; the frames read.
uint64_t WorkToOpenAndRead(const std::string& path, int& frames, AVFILE_FILEINFO& info) {
  const uint64_t before = ChecksummedBytes();
  int handle = 0;
  EXPECT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle), AVFILE_OK);
  EXPECT_EQ(AVFILE_FEGetFileInfo(handle, &info), AVFILE_OK);
  AVFILE_FRAME frame{};
  for (frames = 0; AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK;) ++frames;
  AVFILE_FECloseFile(handle);
  return ChecksummedBytes() - before;
}

}  // namespace

TEST(AvFileScanWork, ACraftedFileCostsWorkInProportionToItsSize) {
  lumo_fixtures::TempFolder folder;
  struct Case {
    size_t bytes;
    bool goodFrameAfter;
  };
  for (const Case& test : {Case{1 << 20, false}, Case{4 << 20, false}, Case{1 << 20, true}, Case{4 << 20, true}}) {
    SCOPED_TRACE(std::to_string(test.bytes) + (test.goodFrameAfter ? " bytes and a good frame" : " bytes"));
    const std::vector<uint8_t> bytes = Crafted(test.bytes, test.goodFrameAfter);
    const std::string path = folder.Path("crafted.264");
    lumo_fixtures::WriteBytes(path, bytes);
    int frames = -1;
    AVFILE_FILEINFO info{};
    const uint64_t work = WorkToOpenAndRead(path, frames, info);
    // Every byte is searched once and checksummed about once (a header's bytes, or the
    // payload of the one candidate a stretch ends with): a small multiple of the size,
    // where checking every claimed payload would checksum 12800 bytes for each one.
    EXPECT_LE(work, 3 * bytes.size());
    EXPECT_EQ(frames, test.goodFrameAfter ? 1 : 0) << "the good frame behind the crafted stretch is found";
    EXPECT_EQ(info.frameCount, test.goodFrameAfter ? 1u : 0u);
    EXPECT_TRUE(info.flags & AVFILE_INFO_REBUILT);
  }
}
