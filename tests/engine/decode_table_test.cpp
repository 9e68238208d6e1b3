/*
 * Drives the engine through CDecode and checks both the return codes and the state left in its
 * channel table. The fixture gives each TEST_F an engine of its own, so slot numbers start again
 * at 0. Tests open a slot, feed it headers, frames or commands by index, then look at the channel
 * behind that index with ChannelAt. Several tests rest on the lowest free slot being handed out
 * first: an open that returns 0 at the end shows that failed opens or other threads gave back what
 * they took.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/decode.h"
#include "engine/file_reader.h"
#include "engine/play_shared.h"
#include "jobs/job_runner.h"
#include "platform/memory_window.h"

namespace {

// The export controller of an engine made by CreateDecode.
const ExportJob& ExportOf(CDecode& engine) { return static_cast<JobRunner&>(engine.Jobs()).Export(); }

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateDecode returns the interface type; the cast gives the tests the inner state as well,
    // such as ChannelAt, Shared and Jobs.
    engine = static_cast<CDecode*>(CreateDecode());
    ASSERT_NE(engine, nullptr);
    engine->Init(0);
  }
  void TearDown() override {
    // Tests may leave channels open, with their play workers running. CloseAll ends them while the
    // engine still exists, so it has to come before Release.
    engine->CloseAll();
    engine->Release();
  }

  CDecode* engine = nullptr;
  MemoryWindow window{352, 288};
};

// Forty zero bytes with the codec word at bytes 4 to 7. Eight bytes is therefore the shortest
// header that still holds the codec: a length of 4 is refused below, and the thread test passes
// just 8.
std::vector<uint8_t> LiveHeader(int32_t codec) {
  std::vector<uint8_t> header(40, 0);
  std::memcpy(header.data() + 4, &codec, sizeof codec);
  return header;
}

}  // namespace

TEST_F(EngineTest, TableHolds128AndReusesTheLowestFreeSlot) {
  for (int i = 0; i < MAX_CHANNELS; ++i) ASSERT_EQ(engine->OpenChannel(&window, 0), i);
  EXPECT_EQ(engine->OpenChannel(&window, 0), -1) << "the 129th open";
  // Closed in the order 90, 5 but handed out as 5, 90. A queue of freed slots would give 90 first.
  engine->CloseChannel(90);
  engine->CloseChannel(5);
  EXPECT_EQ(engine->OpenChannel(&window, 0), 5);
  EXPECT_EQ(engine->OpenChannel(&window, 0), 90);
  EXPECT_EQ(engine->OpenChannel(&window, 0), -1);
}

TEST_F(EngineTest, OperationsOnEmptyOrImpossibleSlotsDoNothing) {
  FileInfo info{};
  const uint8_t frame[16] = {};
  // Negative indexes, slots inside the table that nobody opened (3 and 127), the first index past
  // the end (128) and one far beyond it.
  for (int index : {-1, -128, 3, 127, 128, 1000}) {
    EXPECT_EQ(engine->CloseChannel(index), 0);
    EXPECT_EQ(engine->InputData(index, FRAME_CODE_VIDEO, frame, sizeof frame, 0, 0), 0);
    // The same length gives -1 on an open channel, so the answer for an empty slot takes
    // precedence over the length check.
    EXPECT_EQ(engine->InputData(index, FRAME_CODE_VIDEO, frame, MAX_FRAME_BYTES + 1, 0, 0), 0);
    EXPECT_EQ(engine->InputIndexedFrame(index, FRAME_CODE_VIDEO, frame, sizeof frame, 1), 0);
    EXPECT_EQ(engine->Control(index, CONTROL_PAUSE, 1), 0);
    EXPECT_EQ(engine->GetFileInfo(index, &info), 0);
    EXPECT_EQ(engine->GetPlayTime(index), 0);
    EXPECT_EQ(engine->Snapshot(index, "/tmp/x.jpg"), 0);
    EXPECT_EQ(engine->InputVideo(index, 0, frame, sizeof frame, 0, 0), 0);
  }
  EXPECT_EQ(engine->OpenFiles(), 0) << "Control on an empty slot reaches nothing";
}

TEST_F(EngineTest, FrameLengthLimitAndBadArguments) {
  const int index = engine->OpenChannel(&window, 0);
  std::vector<uint8_t> big(MAX_FRAME_BYTES + 1, 0);
  // The limit is inclusive: exactly MAX_FRAME_BYTES is accepted and one byte more is refused by
  // each input call.
  EXPECT_EQ(engine->InputData(index, FRAME_CODE_VIDEO, big.data(), MAX_FRAME_BYTES, 0, 0), 0);
  EXPECT_EQ(engine->InputData(index, FRAME_CODE_VIDEO, big.data(), MAX_FRAME_BYTES + 1, 0, 0), -1);
  EXPECT_EQ(engine->InputData2(index, FRAME_CODE_VIDEO, big.data(), MAX_FRAME_BYTES + 1, 0, 0), -1);
  EXPECT_EQ(engine->InputIndexedFrame(index, FRAME_CODE_VIDEO, big.data(), MAX_FRAME_BYTES + 1, 0), -1);
  EXPECT_EQ(engine->InputVideo(index, 0, big.data(), MAX_FRAME_BYTES + 1, 0, 0), -1);
  EXPECT_EQ(engine->InputData(index, FRAME_CODE_VIDEO, nullptr, 10, 0, 0), -1);
  EXPECT_EQ(engine->InputData(index, FRAME_CODE_VIDEO, big.data(), -1, 0, 0), -1);
  EXPECT_EQ(engine->InputIndexedFrame(index, FRAME_CODE_VIDEO, nullptr, 10, 0), -1);
  EXPECT_EQ(engine->InputVideo(index, 0, nullptr, 10, 0, 0), -1);
  EXPECT_EQ(engine->InputData(index, STREAM_HEADER_LIVE, big.data(), 4, 0, 0), -1)
      << "a live header too short for its codec word";
  // The refused frames left the channel as it was.
  EXPECT_EQ(engine->ChannelAt(index)->mode, CHANNEL_MODE_FILE);
  // Even the accepted full-size frame started no worker; in the next test the worker is running
  // after a stream header.
  EXPECT_FALSE(engine->ChannelAt(index)->work.IsRunning());
}

TEST_F(EngineTest, StreamHeadersRestartTheChannel) {
  const int index = engine->OpenChannel(&window, 0);
  struct Case {
    int type;
    int32_t codec;
    int mode;
    int isH265;
  } cases[] = {
      {STREAM_HEADER_LIVE, 4, CHANNEL_MODE_LIVE, 1},
      {STREAM_HEADER_LIVE, 3, CHANNEL_MODE_LIVE, 1},
      {STREAM_HEADER_LIVE, 5, CHANNEL_MODE_LIVE, 0},
      {STREAM_HEADER_PLAYBACK_H265, 0, CHANNEL_MODE_PLAYBACK, 1},
      {STREAM_HEADER_PLAYBACK_H264, 0, CHANNEL_MODE_PLAYBACK, 0},
  };
  // The cases share one channel that is not closed in between, so each header has to replace what
  // the one before it set. The step from codec 3 to codec 5, for example, must take IsH265 back
  // from 1 to 0. For live headers the codec word decides; for playback headers the type alone
  // does, with the word left at 0.
  for (const Case& c : cases) {
    const std::vector<uint8_t> header = LiveHeader(c.codec);
    ASSERT_EQ(engine->InputData(index, c.type, header.data(), static_cast<int>(header.size()), 0, 0), 0);
    CDecodeChan* channel = engine->ChannelAt(index);
    EXPECT_EQ(channel->mode, c.mode) << "type " << c.type << " codec " << c.codec;
    EXPECT_EQ(channel->work.Mode(), c.mode);
    EXPECT_EQ(channel->work.IsH265(), c.isH265) << "type " << c.type << " codec " << c.codec;
    EXPECT_TRUE(channel->work.IsRunning());
  }
  // A null pointer is accepted here together with length 0, whereas a video frame with a null
  // pointer and length 10 is refused.
  EXPECT_EQ(engine->InputData(index, STREAM_HEADER_PLAYBACK_H264, nullptr, 0, 0, 0), 0)
      << "playback headers carry nothing the engine reads";
  engine->CloseChannel(index);
  EXPECT_EQ(engine->ChannelAt(index), nullptr);
}

TEST_F(EngineTest, StartExportSpan) {
  // The call fails with -2, yet the span is already stored and can be read back: 10 seconds
  // becomes 10 * 1000 = 10000 ms.
  EXPECT_EQ(engine->StartExport("/tmp/a.asf", nullptr, "/tmp", nullptr, 0x464, 10, 0, 1), -2);
  EXPECT_EQ(ExportOf(*engine).SpanStartMs(), 10000);
  EXPECT_EQ(ExportOf(*engine).SpanEndMs(), ExportJob::kToTheEndMs) << "endSec 0 exports to the recording's end";
  engine->StartExport("/tmp/a.asf", nullptr, "/tmp", nullptr, 0x464, 0, 30, 0);
  EXPECT_EQ(ExportOf(*engine).SpanEndMs(), 30000);
  EXPECT_EQ(engine->StartExport("x.as", nullptr, "/tmp", nullptr, 0x464, 0, 30, 0), -2)
      << "a source path of 4 characters or fewer is refused";
  EXPECT_EQ(engine->StartExport(nullptr, nullptr, "/tmp", nullptr, 0x464, 0, 30, 0), -2);
}

TEST_F(EngineTest, CloseAllOnAnEmptyEngineStillClosesFilesAndExport) {
  EXPECT_EQ(engine->CloseAll(), 0);
  EXPECT_EQ(engine->CloseFile(), 0);
  EXPECT_EQ(engine->CloseAll(), 0);
  EXPECT_EQ(engine->OpenFiles(), 0);
}

// A channel plays no file until an open-file operation binds it to one: the reader
// commands have no reader to reach, and none is made or started for them.
TEST_F(EngineTest, ReaderCommandsOnAChannelWithoutAFileStartNothing) {
  const int index = engine->OpenChannel(&window, 0);
  for (int command : {CONTROL_READ, CONTROL_SEEK, CONTROL_BACKWARD, CONTROL_READ_SPEED, CONTROL_PAUSE})
    EXPECT_EQ(engine->Control(index, command, 1), 0);
  EXPECT_EQ(engine->OpenFiles(), 0);
  EXPECT_EQ(engine->ChannelAt(index)->reader, nullptr);
  FileInfo info{};
  // A value the engine would not produce by itself here: reading 0 afterwards proves that
  // GetFileInfo overwrote the record instead of leaving it untouched.
  info.durationSec = 77;
  engine->GetFileInfo(index, &info);
  EXPECT_EQ(info.durationSec, 0) << "a channel without a file has an empty record";
}

TEST_F(EngineTest, FileOperationsWithoutAFileFailAndFreeTheSlot) {
  FileInfo info{};
  // A file that cannot be opened may give any negative code, while a null path or a null record
  // gives exactly -1.
  EXPECT_LT(engine->OpenFile(&window, "/nonexistent/file.264"), 0);
  EXPECT_LT(engine->OpenFileChannel(&window, "/nonexistent/file.264", 0, 0, 0), 0);
  EXPECT_EQ(engine->OpenFileChannel(&window, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(engine->OpenFile(&window, nullptr), -1);
  EXPECT_EQ(engine->QueryFileInfo(nullptr, &info), -1);
  EXPECT_EQ(engine->QueryFileInfo("/x.264", nullptr), -1);
  EXPECT_EQ(engine->OpenChannel(&window, 0), 0) << "the failed opens closed their channels again";
}

TEST_F(EngineTest, SetHoldHoldsThisEngineOnly) {
  CDecode* other = static_cast<CDecode*>(CreateDecode());
  EXPECT_EQ(engine->SetHold(1), 0);
  EXPECT_EQ(engine->Shared().hold, 1);
  EXPECT_EQ(other->Shared().hold, 0) << "another engine of the process plays on";
  engine->SetHold(0);
  EXPECT_EQ(engine->Shared().hold, 0);
  other->Release();
}

TEST_F(EngineTest, CallbackIsCopiedIntoChannelsCreatedLater) {
  auto callback = [](int, int, int, int, void*) { return 0; };
  int user = 0;
  const int before = engine->OpenChannel(&window, 0);
  // Set between the two opens: the earlier channel keeps its null callback, so a callback must be
  // in place before the channels that are to use it are opened.
  engine->SetCallback(callback, &user);
  const int after = engine->OpenChannel(&window, 0);
  EXPECT_EQ(engine->ChannelAt(before)->callback, nullptr);
  EXPECT_EQ(engine->ChannelAt(after)->callback, callback);
  EXPECT_EQ(engine->ChannelAt(after)->callbackUser, &user);
}

TEST_F(EngineTest, OpenAndCloseFromManyThreads) {
  std::vector<std::thread> threads;
  // Eight threads hold at most eight of the 128 slots at a time, so none of the 400 opens has a
  // reason to return -1.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const int index = engine->OpenChannel(&window, 0);
        ASSERT_GE(index, 0);
        const std::vector<uint8_t> header = LiveHeader(0);
        // The header starts the play worker, so the CloseChannel below ends a channel in use, not
        // an idle one.
        engine->InputData(index, STREAM_HEADER_LIVE, header.data(), 8, 0, 0);
        engine->Control(index, CONTROL_SPEED, 1);
        engine->CloseChannel(index);
      }
    });
  // All threads must have finished before the table is checked, or a slot still in use could make
  // the last open return something other than 0.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(engine->OpenChannel(&window, 0), 0) << "every slot was freed";
}

TEST(EngineMerge, StartStopAndProgress) {
  CLumo_Decode* engine = CreateDecode();
  // Starting reports 1 even though the source does not exist. The failure shows up only in
  // GetMergeProgress, which then returns a job code as a float in place of a progress value, and
  // still does so after StopMerge.
  EXPECT_EQ(engine->StartMerge("/tmp/out.264", "/nonexistent.264", 0x5, 0, 0, 0, 0, 0), 1);
  engine->StopMerge();
  EXPECT_EQ(engine->GetMergeProgress(), static_cast<float>(JOB_SOURCE_DAMAGED)) << "a source that cannot be opened";
  engine->Release();
}
