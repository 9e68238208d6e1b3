#pragma once

// CAviFile: one export job. It cuts the span out of its source (CSpanCut) into an ASF
// or MP4 output (CutAsf), or, for an AVI export, the AVI stage (ConvertToAvi) scans the
// cut's frames into an AVI file through four temporary files: the scanned chunks, the
// movie data, the header and the index. A container source with several channels gives
// one output per channel. CAviFileAsf supplies the source's stream description and its
// frames; only it is ever created.
//
// Threads: the owner's thread (the export controller's caller) calls Init, Start and
// RequestStop; the job thread runs RunJob. The owner reads `m_running` and waits for the
// thread's end before it deletes the job; stopRequested is the only other signal. Progress
// goes out as posted messages only.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "jobs/avi_chunk_writer.h"
#include "jobs/avi_layout.h"
#include "jobs/export_sink.h"
#include "jobs/export_source.h"
#include "jobs/span_cut.h"
#include "platform/sys.h"
#include "platform/window.h"

// AsfVoice: ASF with the recorder's own voice frames instead of PCM.
enum class ExportKind : int { Avi = 0, Asf = 2, Mp4 = 3, AsfVoice = 4 };

// The progress of the cut at a frame elapsedMs after its first picture, over a span of
// spanMs: up to 90 for an output written by the cut alone, up to 30 when the AVI stage
// follows (64-bit, truncated).
int64_t CutProgress(int64_t elapsedMs, int64_t spanMs, bool aviFollows);

class CAviFile {
 public:
  CAviFile();
  virtual ~CAviFile();
  CAviFile(const CAviFile&) = delete;
  CAviFile& operator=(const CAviFile&) = delete;

  // The source's stream description: 1, or 0 when the source cannot be read.
  virtual int OpenSource() { return 0; }
  // Writes picture size, frame rate and codec into the header: 1.
  virtual int AdjustHeader(AviHeader& header) = 0;
  virtual int WriteIndex();
  virtual int ScanSource();
  virtual int Assemble();
  virtual int ConvertToAvi();
  virtual int RunJob();
  // Bytes between a source record's 8-byte header and its payload.
  virtual int KeyFramePrefix() const { return 8; }
  virtual int FramePrefix() const { return 0; }
  virtual int AudioPrefix() const { return 0; }
  // The PCM of an audio record's payload, appended to pcm: 1.
  virtual int TranscodeAudio(const uint8_t* data, int length, std::vector<int16_t>& pcm) = 0;
  // Appends the next record of the cut to the scan buffer: 1, or 0 at its end (or when
  // reading failed: readFailed says so).
  virtual int ReadMore() = 0;

  // Stores the source and reads its description; *outputCount = the outputs the job
  // makes (one per channel). 1, or 0 when the path or the source is not usable or the
  // span, clamped to the recording, is empty (refusal says why).
  int Init(const char* sourcePath, int* outputCount);
  // Starts the job thread: 1, or 0 when a job runs, the folder is not one or no thread
  // could be made (refusal says why).
  int Start(const char* destFolder, HWND window, UINT message);
  // Signals the job to end early: it deletes what it has not finished, or, with
  // keepPartial, completes the output it writes under its partial name.
  void RequestStop(bool keepPartial = false);
  // Waits for the job thread to end and closes its handle.
  void Join();

  // Writes the header (with AdjustHeader) to headerTemp: 1 or 0.
  int WriteHeader();
  // Makes the movie data the output under its temporary name (the movie file keeps
  // room for the header at its start, so the data is never copied): 1 or 0.
  int OpenOutput();
  // The span cut into sink, finished: 1, or 0 on failure.
  int CutAsf(CSpanCut& cut, CExportSink& sink);

  // --- Set by Init and Start, read by the job thread ---
  std::string m_sourcePath;
  std::string m_destFolder;
  std::string m_baseName;
  std::vector<int> m_channels;  // the source's channels that export, -1 for an ASF recording
  ExportKind m_kind = ExportKind::Avi;
  int m_aviOutput = 1;        // 1: the AVI stage scans the cut
  int64_t m_startMs = 0;
  int64_t m_endMs = INT64_MAX;
  bool m_toTheEnd = false;    // Init: the span runs to the recording's end
  int m_noAudio = 0;          // -1: the source has no sound
  ExportSourceInfo m_sourceInfo;
  int m_standardCode = '0';   // 'N' or 'P'
  int m_resolutionCode = '0'; // '1'..'4' from the recorders' naming, '0' when not known
  int m_framesPerSecond = 25;
  int m_outputCount = 1;
  HWND m_notifyWindow = nullptr;
  UINT m_notifyMessage = 0;
  // Set to end the job early; tested between records. An atomic flag rather than an
  // event: the test runs once per frame, and a zero-time wait costs the timer's slack.
  std::atomic<bool> m_stopRequested{false};
  // Set before stopRequested: the stop keeps what was written (read after the stop is seen).
  std::atomic<bool> m_keepPartial{false};
  HANDLE m_thread = nullptr;
  std::atomic<int> m_running{0};
  // Every output, in channel order; the job thread renames a kept partial one in it, so
  // the owner reads it after the job's end.
  std::vector<std::string> m_outputPaths;
  // Why Init or Start refused the job (the owner's thread).
  ExportRefusal m_refusal;
  // The job thread's: why the job did not complete (a JOB_* code of lumo_decode.h), 0
  // while nothing failed. The owner reads it after the job's end.
  int m_failure = 0;

  // --- The job thread's own, per output ---
  std::string m_outputPath;
  std::string m_headerTemp, m_moviTemp, m_indexTemp, m_scanTemp, m_partTemp;
  CSpanCut* m_cut = nullptr;  // what the AVI stage scans
  AviChunkWriter m_chunks;    // the scan's movie chunks
  FILE* m_outputFile = nullptr;
  std::vector<uint8_t> m_buffer;  // source records not yet scanned
  size_t m_readPos = 0;
  size_t m_fillLength = 0;
  int64_t m_progressNow = 0;   // the scan's position and length, in the cut's milliseconds
  int64_t m_progressTotal = 1;
  bool m_readFailed = false;
  bool m_scanCutShort = false;  // the scan ended at a stop that keeps what it wrote

 protected:
  bool Stopped() const;
  // Stopped, and what is not finished goes.
  bool Discarding() const;
  // The current output, stopped and kept, goes under its partial name.
  void NamePartial();
  // Posts a progress value of the current output, scaled to the whole job; repeated
  // values are not posted again.
  void PostProgress(int64_t percent);
  void PostFailure(int code);
  // Keeps the first reason the job did not complete; false, for the caller's return.
  bool NoteFailure(int code);
  // A write or create that failed just now: its reason from errno.
  bool NoteWriteFailure();
  // The file names of output index `output` (its channel) formed at tick.
  void FormNames(size_t output, int tick);
  // 0, after noting why the job cannot start.
  int Refuse(int code, uint32_t fourcc = 0);
  void DeleteTemporaries();
  // One output: cut, and for AVI the AVI stage. 1 when written.
  int ExportOne(size_t output);

  int m_tick = 0;  // the names' number, read when the job starts
  size_t m_currentOutput = 0;
  int64_t m_lastPosted = -1;
};
