// Different handles from different threads at once: each thread writes its own file
// and reads it back while the others do the same.

#include <gtest/gtest.h>

#include <thread>

#include "asf_fixtures.h"

TEST(AsfThreads, HandlesOfDifferentThreadsWorkAtOnce) {
  TempFolder folder;
  constexpr int kThreads = 4;
  // Each thread touches its own element and the counts are read after join, so no lock is needed.
  int framesRead[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::string path = folder.Path("thread" + std::to_string(t) + ".asf");
      ASF_WRITER w = nullptr;
      // A failed open just returns: the count stays 0 and the check after the join reports the
      // thread.
      if (ASF_CreateWriter(&w, path.c_str()) != ASF_OK) return;
      ASF_VIDEO_PARAMS video{};
      int handle = -1;
      ASF_SetVideoStreamParams(w, &handle, &video);
      ASF_BeginWriting(w);
      // Length and fill value both depend on t, so data from another thread's file would not
      // compare equal.
      std::vector<uint8_t> frame(5000 + t, static_cast<uint8_t>(t));
      for (int i = 0; i < 200; ++i)
        ASF_WriteFrame(w, handle, i * 40, frame.data(), static_cast<int>(frame.size()), i % 25 == 0);
      ASF_EndWriting(w);
      ASF_DestroyWriter(w);
      ASF_READER r = nullptr;
      if (ASF_CreateReader(&r, path.c_str()) != ASF_OK) return;
      ASF_SeekFrame(r, 0, 3000, 0);
      // Back to the start, or the seek to 3000 ms would leave the earlier frames unread.
      ASF_SeekFrame(r, 0, 0, 0);
      for (const ReadFrameCopy& f : ReadAllFrames(r))
        if (f.data == frame) ++framesRead[t];
      ASF_DestroyReader(r);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(framesRead[t], 200) << "thread " << t;
}
