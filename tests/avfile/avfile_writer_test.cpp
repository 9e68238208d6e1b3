// The writer's failures, the handle rules, a recording that never closed, and
// different handles used from different threads.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "avfile/avfile.h"
#include "avfile_fixtures.h"

using namespace avtest;

namespace {

// The record borrows the payload: data points into f.bytes, so the Frame must outlive every use of
// the record. The const_cast is needed because the API's data pointer is not const.
AVFILE_FRAME Record(const Frame& f) {
  AVFILE_FRAME frame{};
  frame.pts = f.pts;
  frame.data = const_cast<uint8_t*>(f.bytes.data());
  frame.length = static_cast<int32_t>(f.bytes.size());
  frame.type = f.type;
  frame.channel = f.channel;
  return frame;
}

// The result holds pointers into the payloads of frames, so the caller keeps that vector alive and
// unchanged for as long as the records are used.
std::vector<AVFILE_FRAME> Records(const std::vector<Frame>& frames) {
  std::vector<AVFILE_FRAME> records;
  for (const Frame& f : frames) records.push_back(Record(f));
  return records;
}

// Writes frames[from, from + count) with AVFILE_FWWriteFrame when count is 0 (one
// frame), else with one AVFILE_FWWriteFrames call; written: the frames it reports in the file.
int WriteSome(int handle, const std::vector<AVFILE_FRAME>& records, size_t from, int count, int& written) {
  // The single-frame call reports no count, so one is derived from its result: 1 on success, 0 on
  // any failure.
  if (count == 0) {
    const int result = AVFILE_FWWriteFrame(handle, &records[from]);
    written = result == AVFILE_OK ? 1 : 0;
    return result;
  }
  return AVFILE_FWWriteFrames(handle, records.data() + from, count, &written);
}

// The file size limit of the full-disk tests: the disk is full at 256 KiB.
constexpr uint64_t kFullAt = 256 * 1024;

// In a child process: writes until the disk is full, `batch` frames a call (0: one
// AVFILE_FWWriteFrame a frame); 0 when every call after the first failure failed too,
// the close included (nothing reports success that did not happen). The number of
// frames reported written goes to path + ".written".
int WriteUntilFull(const std::string& path, const std::vector<Frame>& frames, int batch) {
  // By default this signal kills a process that writes past its file size limit. Ignored, the
  // write fails with an error instead, and the writer gets to report it.
  signal(SIGXFSZ, SIG_IGN);
  // The limit holds for the whole process, and lowering the hard limit too means an ordinary
  // process cannot raise it again. That is why this runs in a child.
  const rlimit limit{kFullAt, kFullAt};
  setrlimit(RLIMIT_FSIZE, &limit);
  int handle = 0;
  // Each failed check returns its own code, from 10 to 15, which becomes the child's exit status
  // and tells which step went wrong.
  if (AVFILE_FWOpenFile(path.c_str(), 0x0F, nullptr, 0, 0, &handle) != AVFILE_OK) return 10;
  const std::vector<AVFILE_FRAME> records = Records(frames);
  size_t reported = 0;
  bool full = false;
  while (reported < frames.size() && !full) {
    // The loop condition leaves at least one frame to write, so count is 0 only when batch is 0,
    // which selects the single-frame call. A batch of 100000 shrinks to the frames that remain.
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(batch), frames.size() - reported));
    int written = -1;
    const int result = WriteSome(handle, records, reported, count, written);
    // max(count, 1) is the number of frames this call was asked to write, since a count of 0 still
    // means one frame. The -1 set above fails here if the call never stores a number.
    if (written < 0 || written > std::max(count, 1)) return 15;
    // Added before the result is looked at, because a call that meets the full disk may have
    // written some of its frames first: with 7 asked and 3 written, those 3 still count.
    reported += static_cast<size_t>(written);
    if (result == AVFILE_E_NOSPACE) full = true;
    else if (result != AVFILE_OK || written != std::max(count, 1)) return 11;
  }
  // Every frame went in without meeting the limit, so the run has proved nothing about a full
  // disk.
  if (!full) return 12;
  // The count travels to the parent as the length of this file, not as its contents. The size
  // limit applies to each file separately, so this small one can still be written.
  WriteBytes(path + ".written", std::vector<uint8_t>(reported));
  int written = -1;
  // Starts again from frame 0: even frames accepted earlier must now be refused, with none
  // reported written.
  const int again = static_cast<int>(std::min<size_t>(static_cast<size_t>(batch), frames.size()));
  if (WriteSome(handle, records, 0, again, written) != AVFILE_E_NOSPACE || written != 0) return 13;
  return AVFILE_FECloseFile(handle) == AVFILE_E_NOSPACE ? 0 : 14;
}

}  // namespace

TEST(AvFileWriter, PathsThatCannotBeWrittenFailAtOnce) {
  TempFolder folder;
  // Neither a success nor the 0 expected below, so the check proves that the failed open stored
  // the 0 itself.
  int handle = -7;
  EXPECT_EQ(AVFILE_FWOpenFile(folder.Path("no/such/folder.264").c_str(), 1, nullptr, 0, 0, &handle), AVFILE_E_OPEN);
  EXPECT_EQ(handle, 0) << "a failed open leaves no handle";
  EXPECT_EQ(AVFILE_FWOpenFile(folder.Path("").c_str(), 1, nullptr, 0, 0, &handle), AVFILE_E_OPEN);
  // On Linux every write to this device fails for lack of space, so the error can come from the
  // open only if the open already writes to the file.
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
  // In order: no path, a negative channel mask, a mask with a bit above the eight channels, a flag
  // of 2, a flag of 1 without its parameter block, and an isH265 of 2.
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
  // The limits are met from both sides: types 4 and -1, channels 8 and -1, and a length of 409601,
  // one above the largest payload. Missing data is refused for a length of 5 but accepted for a
  // length of 0.
  const Case cases[] = {
      {4, 0, 16, true, AVFILE_E_ARG},      {-1, 0, 16, true, AVFILE_E_ARG},   {0, 8, 16, true, AVFILE_E_ARG},
      {0, -1, 16, true, AVFILE_E_ARG},     {0, 0, -1, true, AVFILE_E_ARG},    {0, 0, 409601, true, AVFILE_E_ARG},
      {1, 0, 5, false, AVFILE_E_ARG},      {0, 0, 16, true, AVFILE_OK},       {1, 0, 0, false, AVFILE_OK},
      {2, 6, 16, true, AVFILE_OK},  // a channel the recording did not declare is kept
  };
  size_t kept = 0;
  for (const Case& test : cases) {
    AVFILE_FRAME frame{};
    frame.pts = 1000000;
    frame.type = test.type;
    frame.channel = test.channel;
    frame.length = test.length;
    frame.data = test.data ? payload : nullptr;
    EXPECT_EQ(AVFILE_FWWriteFrame(handle, &frame), test.expected) << test.type << "/" << test.channel << "/" << test.length;
    // Among others in one call: the frames before it are written, the call ends at it.
    AVFILE_FRAME good{};
    good.pts = 2000000;
    good.type = AVFILE_FRAME_VIDEO;
    good.length = sizeof payload;
    good.data = payload;
    const AVFILE_FRAME batch[] = {good, frame, good};
    int written = -1;
    EXPECT_EQ(AVFILE_FWWriteFrames(handle, batch, 3, &written), test.expected) << test.type << "/" << test.channel;
    // A refused frame in the middle leaves just the good one before it written; the good one after
    // it is not tried.
    EXPECT_EQ(written, test.expected == AVFILE_OK ? 3 : 1) << test.type << "/" << test.channel << "/" << test.length;
    // An accepted frame is written once alone and three times in the batch, a refused one leaves
    // only the first of its batch. The 3 accepted and 7 refused cases make 3 * 4 + 7 * 1 = 19
    // frames.
    kept += test.expected == AVFILE_OK ? 4 : 1;
  }
  EXPECT_EQ(AVFILE_FWWriteFrame(handle, nullptr), AVFILE_E_ARG);
  int written = -1;
  AVFILE_FRAME frame{};
  // None of these calls may add a frame, or the count read back at the end would exceed kept.
  EXPECT_EQ(AVFILE_FWWriteFrames(handle, nullptr, 1, &written), AVFILE_E_ARG);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(AVFILE_FWWriteFrames(handle, &frame, -1, &written), AVFILE_E_ARG);
  EXPECT_EQ(AVFILE_FWWriteFrames(handle, &frame, 1, nullptr), AVFILE_E_ARG);
  EXPECT_EQ(AVFILE_FWWriteFrames(123456, &frame, 1, &written), AVFILE_E_HANDLE);
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
  AVFILE_FILEINFO info{};
  EXPECT_EQ(ReadAll(path, nullptr, &info).size(), kept);
  // Bit 0 was declared at the open, and bit 6 comes from the frame written on channel 6: 0x01 |
  // 0x40 = 0x41.
  EXPECT_EQ(info.channelMask, 0x41);
}

TEST(AvFileWriter, AFullDiskIsReportedByTheCallThatMetItAndEveryLaterOne) {
  const std::vector<Frame> frames = SyntheticFrames(0x0F, 200);
  // The frames whose records end within the limit: exactly those stay, however they were written.
  const std::vector<uint64_t> ends = RecordEnds(frames);
  // upper_bound also counts a record that ends exactly at the limit. Ends of 1000, 262144 and
  // 262145 would give 2, as the third passes 262144 by one byte.
  const size_t fit = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), kFullAt) - ends.begin());
  // The limit has to fall inside the recording: with nothing fitting there would be nothing to
  // read back, and with everything fitting the child would never meet a full disk.
  ASSERT_GT(fit, 0u);
  ASSERT_LT(fit, frames.size());
  // 0: a call a frame; 7: the full disk met in the middle of a call; the rest: one call
  // (more frames than one system call takes), or more than remain.
  for (const int batch : {0, 1, 7, 600, 100000}) {
    TempFolder folder;
    const std::string path = folder.Path("full.264");
    // In a child whose files may not grow past 256 KiB: the disk is full there.
    EXPECT_EXIT(_exit(WriteUntilFull(path, frames, batch)), ::testing::ExitedWithCode(0), "") << batch;
    // What reached the disk is a readable recording: exactly the frames reported written, each intact.
    int result = -100;
    AVFILE_FILEINFO info{};
    const std::vector<Frame> read = ReadAll(path, &result, &info);
    ASSERT_EQ(result, AVFILE_OK) << batch;
    // The close failed as well, so the file must open the way an unclosed recording does.
    EXPECT_TRUE(info.flags & AVFILE_INFO_REBUILT) << batch;
    EXPECT_FALSE(info.flags & AVFILE_INFO_TORN) << batch << ": the frame that failed is not left half written";
    // The length of this file is the number of frames the child was told are written. It must be
    // neither more nor less than what fits, whatever the batch.
    EXPECT_EQ(ReadBytes(path + ".written").size(), fit) << batch;
    EXPECT_EQ(read, std::vector<Frame>(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(fit))) << batch;
  }
}

TEST(AvFileWriter, FramesWrittenManyAtATimeReadBackAsWritten) {
  // More frames than one system call takes.
  std::vector<Frame> frames = SyntheticFrames(0xFF, 120);
  frames.push_back(Frame{frames.back().pts, AVFILE_FRAME_AUDIO, 3, {}});  // an empty payload
  // With more than 1100 frames even batches of 513 need at least three calls, while the last batch
  // size puts everything into one.
  ASSERT_GT(frames.size(), 1100u);
  const std::vector<AVFILE_FRAME> records = Records(frames);
  for (const int batch : {1, 2, 511, 512, 513, static_cast<int>(frames.size())}) {
    TempFolder folder;
    const std::string path = folder.Path("batches.264");
    int handle = 0;
    ASSERT_EQ(AVFILE_FWOpenFile(path.c_str(), 0xFF, nullptr, 0, 0, &handle), AVFILE_OK);
    int written = -1;
    // A null array is accepted here because the count is 0; with a count of 1 it is an argument
    // error.
    EXPECT_EQ(AVFILE_FWWriteFrames(handle, nullptr, 0, &written), AVFILE_OK) << "nothing to write";
    EXPECT_EQ(written, 0);
    for (size_t from = 0; from < records.size(); from += static_cast<size_t>(batch)) {
      // The last call takes what is left: 1101 frames in batches of 512 would go as 512, 512 and
      // 77.
      const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(batch), records.size() - from));
      ASSERT_EQ(AVFILE_FWWriteFrames(handle, records.data() + from, count, &written), AVFILE_OK) << batch;
      ASSERT_EQ(written, count) << batch;
    }
    ASSERT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
    AVFILE_FILEINFO info{};
    EXPECT_EQ(ReadAll(path, nullptr, &info), frames) << batch;
    // Compared as a whole, not bit by bit, so a rebuilt or torn flag beside the index flag fails
    // too.
    EXPECT_EQ(info.flags, AVFILE_INFO_INDEXED) << batch;
  }
}

TEST(AvFileWriter, ARecordingWhoseWriterNeverClosedOpensUpToWhatReachedTheDisk) {
  TempFolder folder;
  const std::string path = folder.Path("recording.264");
  const std::vector<Frame> frames = SyntheticFrames(0xFF, 200);
  int handle = 0;
  // Passing a place for the handle leaves the writer open after the frames are written. The copy
  // below must be taken before the close, or it would be a finished recording.
  ASSERT_EQ(WriteFrames(path, frames, 0xFF, 0, false, &handle), AVFILE_OK);
  // The power goes now: the disk holds every frame reported written.
  WriteBytes(folder.Path("after-power-loss.264"), ReadBytes(path));
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);

  int result = -100;
  AVFILE_FILEINFO info{};
  const std::vector<Frame> read = ReadAll(folder.Path("after-power-loss.264"), &result, &info);
  ASSERT_EQ(result, AVFILE_OK);
  // Masking with both flags demands that the rebuilt one is set and the indexed one clear, and
  // leaves the others out of the comparison.
  EXPECT_EQ(info.flags & (AVFILE_INFO_REBUILT | AVFILE_INFO_INDEXED), AVFILE_INFO_REBUILT);
  EXPECT_EQ(read, frames);
  EXPECT_EQ(info.frameCount, read.size());
  // The pts are in microseconds and the duration in milliseconds, with 40 added to the span
  // between first and last frame. From 1000000 to 2960000 that is 1960 + 40 = 2000 ms.
  EXPECT_EQ(info.durationMs, (read.back().pts - frames.front().pts) / 1000 + 40);
  EXPECT_EQ(ReadAll(path), frames) << "the closed one holds everything";
}

TEST(AvFileWriter, TheLastUnInitializeFinishesWritersLeftOpen) {
  TempFolder folder;
  const std::string path = folder.Path("left-open.264");
  const std::vector<Frame> frames = SyntheticFrames(0x01, 20);
  int handle = 0;
  // Two calls, so that the first AVFILE_UnInitialize below is not the last one and must leave the
  // writer open.
  ASSERT_EQ(AVFILE_Initialize(), AVFILE_OK);
  ASSERT_EQ(AVFILE_Initialize(), AVFILE_OK);
  ASSERT_EQ(WriteFrames(path, frames, 0x01, 0, false, &handle), AVFILE_OK);
  EXPECT_EQ(AVFILE_UnInitialize(), AVFILE_OK);
  EXPECT_GT(ReadBytes(path).size(), 0u);
  // The null frame probes the handle without writing anything: a live handle gets a different
  // error, and only a dead one gives AVFILE_E_HANDLE.
  EXPECT_NE(AVFILE_FWWriteFrame(handle, nullptr), AVFILE_E_HANDLE) << "still open after the first";
  EXPECT_EQ(AVFILE_UnInitialize(), AVFILE_OK);
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_E_HANDLE) << "closed by the last";
  AVFILE_FILEINFO info{};
  EXPECT_EQ(ReadAll(path, nullptr, &info), frames);
  // The index flag alone shows that the last AVFILE_UnInitialize finished the file as a normal
  // close does, so the reader had nothing to rebuild.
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
  // A live handle of the wrong kind gives AVFILE_E_MODE, which keeps it distinct from a closed or
  // invented one, which gives AVFILE_E_HANDLE.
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
  // If the new handle had the old number, a caller still holding the closed one would silently
  // read from this file.
  EXPECT_NE(again, reader);
  EXPECT_EQ(AVFILE_FEReadFrame(reader, &frame, nullptr), AVFILE_E_HANDLE);
  // 0 is among them because it is what a failed open leaves behind.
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
  // Both vectors get their full size before any thread starts, and each thread touches only its
  // own element, so they need no lock. The -100 shows up if a thread never stored its result.
  std::vector<int> written(THREADS, -100);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      const std::string path = folder.Path("copy" + std::to_string(t) + ".264");
      written[t] = WriteFrames(path, frames, 0x03, 0);  // a download writing while the others read
      // Threads 1, 3 and 5 read the one shared source at the same time, each through its own
      // handle; 0, 2 and 4 read back the copy they have just written.
      read[t] = ReadAll(t % 2 ? source : path);
    });
  // The results may be looked at only after every join, which is also what makes the threads'
  // writes visible here.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(written[t], AVFILE_OK);
    EXPECT_EQ(read[t], frames) << "thread " << t;
  }
}
