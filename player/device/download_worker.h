#pragma once

// The download of a recording's span into a local container file: the frames of the
// download connection are queued by the device library's receiver thread (Push) and
// written by the worker thread in arrival order, in batches (once a second, or at once
// when much has come). What the unit sent for the span is kept as it is: each frame's
// channel, kind (pictures, sound, positions) and time stamp, the recording's codec, and
// as the file's start the recording's start moved on to the first frame written;
// frames past the span's end are not written. The file is written under a temporary
// name (JobTempPath) and gets its own name only from Keep(true), the partial name from
// Keep(false). The worker posts to the notify window:
//   kMsgDownloadFailed (wParam: a DownloadFailure): the file could not be made, a write
//     failed or the unit gave an impossible date; the worker has ended, and everything
//     reported written before is in the file;
//   kMsgDownloadProgress (wParam: whole percent of the span written), when it changes.
//
// Threads: Push on the library's thread; every other call on the owner's (GUI) thread.
// m_lock guards the queue, the spare buffers and the flags below it; the worker takes it
// only to take the queue out and to give the written frames' buffers back, and writes
// outside it. The file (m_writer, m_path, the time stamps) is the
// worker's while it runs and the owner's after Finish or Abandon has joined it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avfile/avfile_records.h"
#include "platform/types.h"
#include "platform/window.h"
#include "vanlink/vanlink.h"

constexpr UINT kMsgDownloadFailed = 0x1408;
constexpr UINT kMsgDownloadProgress = 0x1409;

// Why a download's worker ended early (the JOB_* codes of lumo_decode.h where they fit).
enum DownloadFailure : int {
  kDownloadWriteFailed = -1,  // JOB_FAILED
  kDownloadDiskFull = -2,     // JOB_DISK_FULL
  kDownloadNotWritable = -3,  // JOB_NOT_WRITABLE
  kDownloadBadDate = -10,     // the unit dated the recording on a day that does not exist
};

// A frame waiting for the worker: an owned copy of what the library delivered.
struct QueuedFrame {
  int32_t channel;
  std::vector<uint8_t> data;
  int32_t type;
  uint32_t ptsLow, ptsHigh;
};

class DownloadWorker {
 public:
  // The queue holds at most this many bytes; Push waits for the worker beyond it, so a
  // unit that sends faster than the disk takes is slowed down, not buffered in memory.
  static constexpr size_t kMaxQueuedBytes = 64u << 20;
  // The worker writes at once when this much is queued, else once a second.
  static constexpr size_t kWakeBytes = 4u << 20;
  // The written frames' buffers kept for Push to fill again, at most this much: fresh
  // buffers for every frame, freed by the other thread, cost a page fault each.
  static constexpr size_t kMaxSpareBytes = 8u << 20;

  // The output goes into folder, named after the record's file; notify (may be null)
  // receives the messages. The span asked for: beginMs to endMs from the recording's
  // start (endMs below beginMs: not known, every frame is kept). Nothing starts yet.
  DownloadWorker(HWND notify, const RecordFileInfo& record, std::string folder, int32_t beginMs = 0,
                 int32_t endMs = -1);
  // Abandons a worker still running: its thread ended, the file closed and what it
  // holds kept under the partial name (nothing is ever lost silently).
  ~DownloadWorker();
  DownloadWorker(const DownloadWorker&) = delete;
  DownloadWorker& operator=(const DownloadWorker&) = delete;

  // Starts the worker thread; false when it cannot be made.
  bool Start();
  // A frame of the download connection (device thread): copied onto the queue. Dropped
  // once the worker is stopping or has failed.
  void Push(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh);
  // The connection has ended and delivers nothing more: the worker writes every queued
  // frame and ends, and the file is closed. 0, or the first failure of the writer.
  int Finish();
  // Ends the worker without writing what is queued and closes the file.
  void Abandon();
  // After Finish or Abandon: puts the file under its own name (complete) or under its
  // partial name (PartialPath), and returns that name; empty when there is no file or
  // it cannot be renamed.
  std::string Keep(bool complete);
  // After Finish or Abandon: removes the file.
  void Discard();

  // The output's name (its own name until Keep, then the name it was kept under); empty
  // until the worker made the file. Owner's thread, after Finish or Abandon (or from the
  // messages on: the worker sets it before it posts any).
  std::string Path() const;
  bool Failed() const;
  // After Finish or Abandon: why the worker ended early (a DownloadFailure), 0 if not.
  int Failure() const;
  // After Finish: the pictures written cover the span asked for.
  bool CoversSpan() const;
  // After Finish or Abandon: seconds of pictures written, and of the span asked for.
  double SecondsWritten() const;
  double SecondsAsked() const;
  // The impossible date the unit gave (kDownloadBadDate), as it gave it.
  std::string BadDate() const { return m_badDate; }

  // The file name of a download: folder/D<tick as %08u><name after the last / or \>.
  static std::string OutputPath(const std::string& folder, const char* recordName, DWORD tick);

 private:
  void Run();
  // Writes a batch in arrival order, its frames of pictures and sound in one call of the
  // writer (many records to a system call); false when the file cannot be made or the
  // write failed.
  bool WriteBatch(const std::deque<QueuedFrame>& batch);
  // Takes in what the frame tells and adds its record to m_records when it is written,
  // opening the file at the first frame that carries pictures or sound; false when the
  // file cannot be made.
  bool AddRecord(const QueuedFrame& frame);
  // Counts a video frame written into the progress and posts the progress when it changes.
  void CountWritten(uint64_t pts);
  // The span on the frames' clock, from the stream information or the first picture.
  void FixSpan(uint64_t beginPts);
  bool OpenOutput(const QueuedFrame& first);
  // A buffer for Push to fill: a spare one when there is.
  std::vector<uint8_t> TakeBuffer();
  // Keeps the written frames' buffers for Push, up to kMaxSpareBytes.
  void Recycle(std::deque<QueuedFrame>& batch);
  void Post(UINT message, WPARAM wParam);
  void EndThread(bool writeQueued);
  void CloseWriter();

  const HWND m_notify;
  const RecordFileInfo m_record;
  const std::string m_folder;
  const int32_t m_beginMs, m_endMs;
  std::thread m_thread;

  mutable std::mutex m_lock;
  std::condition_variable m_queued;   // the worker waits on it for frames or a stop
  std::condition_variable m_drained;  // Push waits on it for room
  std::deque<QueuedFrame> m_queue;    // under m_lock
  size_t m_queuedBytes = 0;           // under m_lock
  std::vector<std::vector<uint8_t>> m_spare;  // under m_lock: buffers of written frames
  size_t m_spareBytes = 0;            // under m_lock: their capacity
  bool m_stop = false;                // under m_lock: end the thread
  bool m_writeQueued = false;         // under m_lock: write what is queued before ending
  bool m_failed = false;              // under m_lock: the worker met a failure and ended
  std::string m_path;                 // under m_lock (set once by the worker; by Keep after its end)
  std::string m_tempPath;             // under m_lock, with m_path
  bool m_kept = false;                // the owner's: Keep or Discard ran

  // The worker's while it runs (see above).
  int m_writer = 0;
  std::vector<AVFILE_FRAME> m_records;  // the batch's records being written (into the queued bytes)
  int m_writeResult = 0;       // the first failure of the writer, 0 none
  int m_failure = 0;           // why the worker ended early (DownloadFailure), 0 none
  std::string m_badDate;
  bool m_haveSpan = false;     // m_spanBeginPts and m_spanEndPts are known
  uint64_t m_spanBeginPts = 0, m_spanEndPts = UINT64_MAX;
  bool m_haveInfo = false;     // a playback stream information frame came
  SYSTEMTIME m_recordingStart{};
  uint64_t m_infoPts = 0;      // time stamp of the recording's start
  bool m_h265 = false;
  uint64_t m_firstPts = 0, m_lastPts = 0;  // first and highest video time stamp
  int64_t m_postedSeconds = -1;
};
