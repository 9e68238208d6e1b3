// The writer's failures, the handle rules, a recording that never closed, and
// different handles used from different threads.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "avfile/avfile.h"
#include "avfile_fixtures.h"

using namespace avtest;

namespace {

AVFILE_FRAME Record(const Frame& f) {
  AVFILE_FRAME frame{};
  frame.pts = f.pts;
  frame.data = const_cast<uint8_t*>(f.bytes.data());
  frame.length = static_cast<int32_t>(f.bytes.size());
  frame.type = f.type;
  frame.channel = f.channel;
  return frame;
}

// In a child process: writes until the disk is full; 0 when every call after the
// first failure failed too, the close included (nothing reports success that did not
// happen). The number of frames reported written goes to path + ".written".
int WriteUntilFull(const std::string& path, const std::vector<Frame>& frames) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{256 * 1024, 256 * 1024};
  setrlimit(RLIMIT_FSIZE, &limit);
  int handle = 0;
  if (AVFILE_FWOpenFile(path.c_str(), 0x0F, nullptr, 0, 0, &handle) != AVFILE_OK) return 10;
  size_t failedAt = 0;
  for (size_t i = 0; i < frames.size() && !failedAt; ++i) {
    const AVFILE_FRAME frame = Record(frames[i]);
    const int result = AVFILE_FWWriteFrame(handle, &frame);
    if (result == AVFILE_E_NOSPACE) failedAt = i + 1;
    else if (result != AVFILE_OK) return 11;
  }
  if (!failedAt) return 12;
  WriteBytes(path + ".written", std::vector<uint8_t>(failedAt - 1));
  const AVFILE_FRAME frame = Record(frames[0]);
  if (AVFILE_FWWriteFrame(handle, &frame) != AVFILE_E_NOSPACE) return 13;
  return AVFILE_FECloseFile(handle) == AVFILE_E_NOSPACE ? 0 : 14;
}

}  // namespace

TEST(AvFileWriter, PathsThatCannotBeWrittenFailAtOnce) {
  TempFolder folder;
  int handle = -7;
  EXPECT_EQ(AVFILE_FWOpenFile(folder.Path("no/such/folder.264").c_str(), 1, nullptr, 0, 0, &handle), AVFILE_E_OPEN);
  EXPECT_EQ(handle, 0) << "a failed open leaves no handle";
  EXPECT_EQ(AVFILE_FWOpenFile(folder.Path("").c_str(), 1, nullptr, 0, 0, &handle), AVFILE_E_OPEN);
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(AVFILE_FWOpenFile("/dev/full", 1, nullptr, 0, 0, &handle), AVFILE_E_NOSPACE);
    EXPECT_EQ(handle, 0);
  }
  struct Case {
    const char* path;
    int channels, flag, isH265;
    bool buffer;
  };
  const std::string ok = folder.Path("ok.264");
  for (const Case& test : {Case{nullptr, 1, 0, 0, false}, Case{ok.c_str(), -1, 0, 0, false},
                           Case{ok.c_str(), 256, 0, 0, false}, Case{ok.c_str(), 1, 2, 0, false},
                           Case{ok.c_str(), 1, 1, 0, false}, Case{ok.c_str(), 1, 0, 2, false}}) {
    AVFILE_WRITEPARAM param{};
    EXPECT_EQ(AVFILE_FWOpenFile(test.path, test.channels, test.buffer ? &param : nullptr, test.flag, test.isH265,
                                &handle),
              AVFILE_E_ARG);
  }
  EXPECT_EQ(AVFILE_FWOpenFile(ok.c_str(), 1, nullptr, 0, 0, nullptr), AVFILE_E_ARG);
}

TEST(AvFileWriter, BadFramesAreRefusedAndTheWriterGoesOn) {
  TempFolder folder;
  const std::string path = folder.Path("frames.264");
  int handle = 0;
  ASSERT_EQ(AVFILE_FWOpenFile(path.c_str(), 0x01, nullptr, 0, 0, &handle), AVFILE_OK);
  uint8_t payload[16] = {1, 2, 3};
  struct Case {
    int type, channel, length;
    bool data;
    int expected;
  };
  const Case cases[] = {
      {4, 0, 16, true, AVFILE_E_ARG},      {-1, 0, 16, true, AVFILE_E_ARG},   {0, 8, 16, true, AVFILE_E_ARG},
      {0, -1, 16, true, AVFILE_E_ARG},     {0, 0, -1, true, AVFILE_E_ARG},    {0, 0, 409601, true, AVFILE_E_ARG},
      {1, 0, 5, false, AVFILE_E_ARG},      {0, 0, 16, true, AVFILE_OK},       {1, 0, 0, false, AVFILE_OK},
      {2, 6, 16, true, AVFILE_OK},  // a channel the recording did not declare is kept
  };
  for (const Case& test : cases) {
    AVFILE_FRAME frame{};
    frame.pts = 1000000;
    frame.type = test.type;
    frame.channel = test.channel;
    frame.length = test.length;
    frame.data = test.data ? payload : nullptr;
    EXPECT_EQ(AVFILE_FWWriteFrame(handle, &frame), test.expected) << test.type << "/" << test.channel << "/" << test.length;
  }
  EXPECT_EQ(AVFILE_FWWriteFrame(handle, nullptr), AVFILE_E_ARG);
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
  AVFILE_FILEINFO info{};
  EXPECT_EQ(ReadAll(path, nullptr, &info).size(), 3u);
  EXPECT_EQ(info.channelMask, 0x41);
}

TEST(AvFileWriter, AFullDiskIsReportedByTheCallThatMetItAndEveryLaterOne) {
  TempFolder folder;
  const std::string path = folder.Path("full.264");
  const std::vector<Frame> frames = SyntheticFrames(0x0F, 200);
  // In a child whose files may not grow past 256 KiB: the disk is full there.
  EXPECT_EXIT(_exit(WriteUntilFull(path, frames)), ::testing::ExitedWithCode(0), "");
  // What reached the disk is a readable recording: exactly the frames reported written, each intact.
  int result = -100;
  AVFILE_FILEINFO info{};
  const std::vector<Frame> read = ReadAll(path, &result, &info);
  ASSERT_EQ(result, AVFILE_OK);
  EXPECT_TRUE(info.flags & AVFILE_INFO_REBUILT);
  EXPECT_FALSE(info.flags & AVFILE_INFO_TORN) << "the frame that failed is not left half written";
  const size_t written = ReadBytes(path + ".written").size();
  ASSERT_GT(written, 0u);
  EXPECT_EQ(read, std::vector<Frame>(frames.begin(), frames.begin() + written));
}

TEST(AvFileWriter, ARecordingWhoseWriterNeverClosedOpensUpToWhatReachedTheDisk) {
  TempFolder folder;
  const std::string path = folder.Path("recording.264");
  const std::vector<Frame> frames = SyntheticFrames(0xFF, 200);
  int handle = 0;
  ASSERT_EQ(WriteFrames(path, frames, 0xFF, 0, false, &handle), AVFILE_OK);
  // The power goes now: the disk holds every frame reported written.
  WriteBytes(folder.Path("after-power-loss.264"), ReadBytes(path));
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);

  int result = -100;
  AVFILE_FILEINFO info{};
  const std::vector<Frame> read = ReadAll(folder.Path("after-power-loss.264"), &result, &info);
  ASSERT_EQ(result, AVFILE_OK);
  EXPECT_EQ(info.flags & (AVFILE_INFO_REBUILT | AVFILE_INFO_INDEXED), AVFILE_INFO_REBUILT);
  EXPECT_EQ(read, frames);
  EXPECT_EQ(info.frameCount, read.size());
  EXPECT_EQ(info.durationMs, (read.back().pts - frames.front().pts) / 1000 + 40);
  EXPECT_EQ(ReadAll(path), frames) << "the closed one holds everything";
}

TEST(AvFileWriter, TheLastUnInitializeFinishesWritersLeftOpen) {
  TempFolder folder;
  const std::string path = folder.Path("left-open.264");
  const std::vector<Frame> frames = SyntheticFrames(0x01, 20);
  int handle = 0;
  ASSERT_EQ(AVFILE_Initialize(), AVFILE_OK);
  ASSERT_EQ(AVFILE_Initialize(), AVFILE_OK);
  ASSERT_EQ(WriteFrames(path, frames, 0x01, 0, false, &handle), AVFILE_OK);
  EXPECT_EQ(AVFILE_UnInitialize(), AVFILE_OK);
  EXPECT_GT(ReadBytes(path).size(), 0u);
  EXPECT_NE(AVFILE_FWWriteFrame(handle, nullptr), AVFILE_E_HANDLE) << "still open after the first";
  EXPECT_EQ(AVFILE_UnInitialize(), AVFILE_OK);
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_E_HANDLE) << "closed by the last";
  AVFILE_FILEINFO info{};
  EXPECT_EQ(ReadAll(path, nullptr, &info), frames);
  EXPECT_EQ(info.flags, AVFILE_INFO_INDEXED);
}

TEST(AvFileHandles, EachCallTakesOnlyItsOwnKindOfLiveHandle) {
  TempFolder folder;
  const std::string path = folder.Path("h.264");
  ASSERT_EQ(WriteFrames(path, SyntheticFrames(0x01, 5), 1, 0), AVFILE_OK);
  int reader = 0, writer = 0;
  ASSERT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &reader), AVFILE_OK);
  ASSERT_EQ(AVFILE_FWOpenFile(folder.Path("w.264").c_str(), 1, nullptr, 0, 0, &writer), AVFILE_OK);
  EXPECT_NE(reader, writer);
  AVFILE_FRAME frame{};
  AVFILE_FILEINFO info{};
  EXPECT_EQ(AVFILE_FWWriteFrame(reader, &frame), AVFILE_E_MODE);
  EXPECT_EQ(AVFILE_FEReadFrame(writer, &frame, nullptr), AVFILE_E_MODE);
  EXPECT_EQ(AVFILE_FEGetFileInfo(writer, &info), AVFILE_E_MODE);
  EXPECT_EQ(AVFILE_FEGetFileInfo(reader, nullptr), AVFILE_E_ARG);
  EXPECT_EQ(AVFILE_FEReadFrame(reader, nullptr, nullptr), AVFILE_E_ARG);
  EXPECT_EQ(AVFILE_FECloseFile(reader), AVFILE_OK);
  EXPECT_EQ(AVFILE_FECloseFile(reader), AVFILE_E_HANDLE);
  // The slot is used again, but the old handle stays dead.
  int again = 0;
  ASSERT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &again), AVFILE_OK);
  EXPECT_NE(again, reader);
  EXPECT_EQ(AVFILE_FEReadFrame(reader, &frame, nullptr), AVFILE_E_HANDLE);
  for (const int bogus : {0, -1, -5, 123456, 0x7FFFFFFF})
    EXPECT_EQ(AVFILE_FEReadFrame(bogus, &frame, nullptr), AVFILE_E_HANDLE) << bogus;
  EXPECT_EQ(AVFILE_FECloseFile(again), AVFILE_OK);
  EXPECT_EQ(AVFILE_FECloseFile(writer), AVFILE_OK);
}

TEST(AvFileThreads, DifferentHandlesWorkAtTheSameTimeFromDifferentThreads) {
  TempFolder folder;
  const std::vector<Frame> frames = SyntheticFrames(0x03, 60);
  const std::string source = folder.Path("source.264");
  ASSERT_EQ(WriteFrames(source, frames, 0x03, 0), AVFILE_OK);
  constexpr int THREADS = 6;
  std::vector<std::vector<Frame>> read(THREADS);
  std::vector<int> written(THREADS, -100);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      const std::string path = folder.Path("copy" + std::to_string(t) + ".264");
      written[t] = WriteFrames(path, frames, 0x03, 0);  // a download writing while the others read
      read[t] = ReadAll(t % 2 ? source : path);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(written[t], AVFILE_OK);
    EXPECT_EQ(read[t], frames) << "thread " << t;
  }
}
