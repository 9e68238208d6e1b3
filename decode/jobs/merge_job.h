#pragma once

// CMergeJob: the four-channel merge job. Up to four video channels (0..3) of a
// recorded file become one new file whose single video channel shows them as a 2 x 2
// mosaic (H.264), with the sound of one channel carried over.
//
// Threads: the host (the engine's caller) runs Start, Progress and Stop; the job runs
// on a thread of its own started by Start and joined by Stop (or the next Start).
// m_stop and m_progress are shared (atomics); the arguments are written by Start
// before the thread exists; every other field belongs to the thread while it runs.
// Each mosaic's channels are decoded side by side: the job's thread starts a helper
// thread per further channel for that one round and joins them before it goes on;
// a helper touches only its own channel's decoder, frame and picture. The encoder
// (MergeEncoder) works on one picture at a time on a helper thread of its own while
// the job's thread reads and composes the next. No lock is taken.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avfile/avfile_records.h"
#include "jobs/merge_encoder.h"
#include "jobs/merge_mosaic.h"
#include "jobs/merge_output.h"
#include "platform/sys.h"

class CMergeJob {
 public:
  CMergeJob();
  ~CMergeJob();
  CMergeJob(const CMergeJob&) = delete;
  CMergeJob& operator=(const CMergeJob&) = delete;

  // Stores the arguments and starts the thread (a job still running is stopped first).
  // mask: bit n puts channel n (0..3) into the mosaic; audioChannel: the channel whose
  // sound is carried over (outside 0..7: none); start, end: microseconds from the
  // source's first frame (end 0: to the end of the file). Returns 1.
  int Start(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint64_t start,
            uint64_t end);
  // A negative JOB_* code (lumo_decode.h) when the job did not complete (a stop, a
  // source that cannot be read or holds no picture, a write that failed: a container
  // output then keeps what was written under its partial name, PartialPath); else
  // percent, 100 once the output is complete under its name.
  float Progress() const { return m_progress; }
  // Asks the thread to stop and waits for it; what was merged is kept, closed and
  // playable, under the output's partial name.
  // Returns at once when no job runs.
  void Stop();

 private:
  class ChannelDecoder;

  DWORD Run();
  bool Open();
  // 0 while frames come; AVFILE_END at the end of the source; -2 past the end of the
  // span; another negative code when reading failed.
  int ReadStep();
  void TakeFrame(const AVFILE_FRAME& frame);
  // True when a mosaic was composed: every selected channel has a frame waiting, or
  // has none to wait for (missing from the file, silent for a second, or the source ended).
  bool ComposeStep(bool sourceEnded);
  bool ChannelReady(int channel, bool sourceEnded) const;
  bool WriteStep();
  void UpdateProgress();
  void Finish(bool completed);

  // Arguments: written by Start before the thread runs.
  std::string m_destPath;
  std::string m_sourcePath;
  int m_mask = 0;
  int m_audioChannel = 0;
  uint64_t m_start = 0;
  uint64_t m_end = 0;
  // Shared between the thread and the host.
  std::atomic<int> m_stop{0};
  std::atomic<float> m_progress{0};
  HANDLE m_thread = nullptr;  // host side only

  // The thread's own, from Start to the thread's end.
  int m_reader = 0;
  std::unique_ptr<CMergeOutput> m_output;
  AVFILE_FILEINFO m_sourceInfo{};
  int64_t m_firstPts = -1;  // the source's first frame; -1 until read
  int64_t m_firstVideoPts = -1;  // first and largest video time stamp read; -1 until read
  int64_t m_lastVideoPts = -1;
  int64_t m_lastChannelPts[CMergeMosaic::SLOTS] = {};  // each channel's latest video frame; -1 none
  bool m_channelStarted[CMergeMosaic::SLOTS] = {};     // its first key frame was read
  std::map<int, std::deque<MergeFrame>> m_pending;  // 0..3 channels' video, 8 audio, 9 encoded
  std::unique_ptr<ChannelDecoder> m_decoders[CMergeMosaic::SLOTS];
  std::unique_ptr<CMergeMosaic> m_mosaic;
  uint64_t m_mosaicPts = 0;
  std::unique_ptr<MergeEncoder> m_encoder;  // see MergeEncoder for its helper thread
  int64_t m_picturesOut = 0;               // pictures written
  bool m_skippedRound = false;             // the last mosaic lay before the span
  int m_failure = 0;                       // why the job did not complete (JOB_*), 0 none
};
