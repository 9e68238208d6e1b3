// Seeking costs work bounded by the file's size: a file whose index points at packets
// without key frames makes the search fall back entry by entry, and each packet is
// still read at most once. The work is the bytes the process reads (/proc/self/io).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "asf_fixtures.h"

namespace {

int64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// frames video frames of 3000 bytes at 25 per second, only the first a key frame;
// then every index entry is pointed at a later packet (none of them holds a key frame).
std::string Misindexed(const TempFolder& folder, int frames) {
  const std::string path = folder.Path("misindexed" + std::to_string(frames) + ".asf");
  ASF_WRITER writer = nullptr;
  EXPECT_EQ(ASF_CreateWriter(&writer, path.c_str()), ASF_OK);
  ASF_VIDEO_PARAMS video{};
  video.videoWidth = 352;
  video.videoHeight = 288;
  int stream = -1;
  EXPECT_EQ(ASF_SetVideoStreamParams(writer, &stream, &video), ASF_OK);
  EXPECT_EQ(ASF_BeginWriting(writer), ASF_OK);
  const std::vector<uint8_t> picture(3000, 0x42);
  for (int i = 0; i < frames; ++i)
    EXPECT_EQ(ASF_WriteFrame(writer, stream, i * 40, picture.data(), static_cast<int>(picture.size()), i == 0), ASF_OK);
  EXPECT_EQ(ASF_EndWriting(writer), ASF_OK);
  ASF_DestroyWriter(writer);

  std::vector<uint8_t> bytes = ReadBytes(path);
  // The simple index object: its GUID, size, file id, interval, packet count, entry count, entries.
  const uint8_t guid[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                            0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
  const auto found = std::search(bytes.begin(), bytes.end(), guid, guid + 16);
  EXPECT_NE(found, bytes.end());
  const size_t at = static_cast<size_t>(found - bytes.begin());
  const size_t entries = bytes[at + 52] | bytes[at + 53] << 8;
  for (size_t e = 1; e < entries; ++e) {
    const uint32_t packet = static_cast<uint32_t>(e * 20);  // inside the second: every frame fills a packet
    for (int k = 0; k < 4; ++k) bytes[at + 56 + 6 * e + k] = static_cast<uint8_t>(packet >> (8 * k));
  }
  WriteBytes(path, bytes);
  return path;
}

}  // namespace

TEST(AsfSeekWork, AFallbackThroughTheIndexReadsEachPacketAtMostOnce) {
  TempFolder folder;
  for (const int frames : {1000, 4000}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::string path = Misindexed(folder, frames);
    const int64_t fileBytes = static_cast<int64_t>(ReadBytes(path).size());
    ASF_READER reader = nullptr;
    ASSERT_EQ(ASF_CreateReader(&reader, path.c_str()), ASF_OK);
    ASF_FILEINFO info{};
    ASSERT_EQ(ASF_ReadFileInfo(reader, &info), ASF_OK);
    ASSERT_GT(info.indexEntries, 30);
    const int64_t before = BytesReadByThisProcess();
    ASSERT_EQ(ASF_SeekFrame(reader, 0, frames * 40 - 100, 0), ASF_OK);
    const int64_t work = BytesReadByThisProcess() - before;
    // About the file once (and a packet or two again); rescanning to the end for every
    // entry read 23 times the file of 1000 frames and 93 times that of 4000.
    EXPECT_LE(work, 2 * fileBytes);
    ASF_FRAME frame{};
    ASSERT_EQ(ASF_ReadFrame(reader, &frame), ASF_OK);
    EXPECT_EQ(frame.kind, ASF_KIND_KEY_FRAME) << "the only key frame, at the start";
    EXPECT_EQ(frame.timeMs, 0);
    ASF_FreeFrame(&frame);
    ASF_DestroyReader(reader);
  }
}
