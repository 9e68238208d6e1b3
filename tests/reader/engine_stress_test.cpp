// Many host threads on one engine at once, as the interface allows: files opened into
// channels and closed again, live streams fed, every command, and the questions the
// player polls. Run under ThreadSanitizer by the test command; here it checks that
// nothing hangs and the engine is whole at the end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "avfile_fixtures.h"
#include "engine/decode.h"
#include "engine_harness.h"
#include "platform/memory_window.h"

namespace {

constexpr int HOST_THREADS = 8;
constexpr auto RUN_TIME = std::chrono::milliseconds(1500);

TEST(EngineStress, ManyHostThreadsCallEveryOperation) {
  avtest::TempFolder folder;
  // Sound switched on by the commands goes to a file, not to a device.
  setenv("LUMO_WAVE_CAPTURE", folder.Path("sound.wav").c_str(), 1);
  const std::string files[2] = {folder.Path("a.264"), folder.Path("b.264")};
  ASSERT_EQ(avtest::WriteFrames(files[0], avtest::SyntheticFrames(0x03, 200), 0x03, 0), AVFILE_OK);
  ASSERT_EQ(avtest::WriteFrames(files[1], avtest::SyntheticFrames(0x11, 200), 0x11, 0), AVFILE_OK);
  const std::vector<playwork_test::AccessUnit> units = playwork_test::RampStream(false);
  CLumo_Decode* engine = CreateDecode();
  ASSERT_NE(engine, nullptr);
  engine->Init(0);
  MemoryWindow window(64, 64);
  // One deadline for all threads, tested only between operations. A call that never returns keeps
  // its thread in the loop, and the join below then waits for it, so a hang shows as a test that
  // does not end.
  const auto until = std::chrono::steady_clock::now() + RUN_TIME;
  std::atomic<int> calls{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < HOST_THREADS; ++t)
    threads.emplace_back([&, t] {
      // A fixed seed for each thread gives it the same series of numbers on every run; how the
      // threads interleave still varies.
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      // Channels this thread opened and has not closed itself. The list is local to the thread, so
      // it needs no lock.
      std::vector<int> mine;
      uint64_t pts = 1000000;
      while (std::chrono::steady_clock::now() < until) {
        // Drawn without regard to mine, so the calls below can land on a channel another thread is
        // opening, feeding or closing at that moment.
        const int index = static_cast<int>(random() % 24);
        // Three of the twelve draws open a channel and one closes the newest, so the list tends to
        // grow while opens succeed.
        switch (random() % 12) {
          case 0: {
            const int opened = engine->OpenFileChannel(&window, files[random() % 2].c_str(), static_cast<int>(random() % 5), 0, 0);
            if (opened >= 0) mine.push_back(opened);
            break;
          }
          case 1: {
            const int opened = engine->OpenFile(&window, files[random() % 2].c_str());
            if (opened >= 0) mine.push_back(opened);
            break;
          }
          case 2: {
            const int opened = engine->OpenChannel(&window, 0);
            // Leaves only the switch: a refused open still counts as a call and the loop goes on.
            if (opened < 0) break;
            mine.push_back(opened);
            uint8_t header[8] = {};
            engine->InputData(opened, random() % 2 ? STREAM_HEADER_LIVE : STREAM_HEADER_PLAYBACK_H264, header, 8, 0, 0);
            break;
          }
          case 3:
            if (!mine.empty()) {
              engine->CloseChannel(mine.back());
              mine.pop_back();
            }
            break;
          case 4:
            // The pts grows by 40000 per thread, starting at 1040000, so a channel fed by several
            // threads can see it go backwards.
            playwork_test::Feed(engine, index, units[random() % units.size()], pts += 40000);
            break;
          case 5:
            engine->Control(index, static_cast<int>(random() % 9), static_cast<int>(random() % 4));
            break;
          case 6: {
            FileInfo info{};
            engine->GetFileInfo(index, &info);
            engine->GetPlayTime(index);
            break;
          }
          case 7:
            // Kept rare, about one draw in 96, since it takes no channel number and is not matched
            // to an open by this thread.
            if (random() % 8 == 0) engine->CloseFile();
            break;
          case 8: {
            FileInfo info{};
            engine->QueryFileInfo(files[random() % 2].c_str(), &info);
            break;
          }
          case 9:
            engine->InputIndexedFrame(index, FRAME_CODE_VIDEO, units[0].bytes.data(),
                                      static_cast<int>(units[0].bytes.size()), 1);
            break;
          case 10:
            engine->InputVideo(index, 0, units[0].bytes.data(), static_cast<int>(units[0].bytes.size()), 0, 0);
            break;
          default:
            engine->SetHold(static_cast<int>(random() % 2));
            break;
        }
        ++calls;
      }
      for (int opened : mine) engine->CloseChannel(opened);
    });
  // The lambdas hold references to the window, files, units and counter, so every thread must end
  // before these go out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(calls.load(), HOST_THREADS);
  // The last SetHold from the threads may have been 1, so the hold is cleared before the closing
  // checks.
  engine->SetHold(0);
  EXPECT_EQ(engine->CloseAll(), 0);
  EXPECT_EQ(static_cast<CDecode*>(engine)->OpenFiles(), 0);
  EXPECT_EQ(engine->OpenChannel(&window, 0), 0) << "every slot was freed";
  engine->Release();
  // Changed only after the join and Release, so no host thread runs while the environment is
  // modified.
  unsetenv("LUMO_WAVE_CAPTURE");
}

}  // namespace
