#pragma once

// CFileReadWorkLumo: the library's one file reader. It opens one recorded file
// through libavfile and hands its frames, in file order, to the engine channel whose
// index is the frame's channel number.
//
// Threads: the host's threads open and close the file and run the Control commands,
// which write the atomic words below; the reader thread (Run) reads them on its next
// pass. The thread runs only while a file is open and uses file and m_fileInfo, which
// the host writes only while it does not run. Locks: none of its own; every hand-over
// and group move takes the engine's channel lock.

#include <atomic>
#include <cstdint>

#include "avfile/avfile_records.h"
#include "lumo/frame_formats.h"
#include "platform/thread.h"

class CDecode;

class CFileReadWorkLumo : public CThread<void> {
 public:
  CFileReadWorkLumo() = default;
  ~CFileReadWorkLumo() override;

  int Run(int argument) override;

  // Engine OpenFile: every channel of the file; starts the thread. 0 or the library's code.
  int OpenFileAll(const char* path);
  // Engine OpenFileChannel with no file open: 0 when the file holds fileChannel, -1
  // when it does not, else the library's code. The thread is not started.
  int OpenFileOne(const char* path, int fileChannel);
  // Engine QueryFileInfo: opens a handle of its own, fills out completely, closes it.
  int QueryInfo(const char* path, FileInfo* out);
  // Engine CloseFile: stops the thread and closes the file.
  void CloseReader();
  // Control command 4: starts the thread if it is not running.
  void StartReader();
  // Under the engine's channel lock: every open channel moves its group to display.
  void MoveGroupsToDisplay();
  // Hands one frame record to the engine channel of its file channel (below).
  void Deliver(const AVFILE_FRAME& rec);

  bool IsFileOpen() const { return fileOpen != 0; }
  bool FileIsH265() const { return fileIsH265 != 0; }

  CDecode* engine = nullptr;  // set by the engine's Init
  std::atomic<int> paused{0};
  std::atomic<int> speed{0};
  std::atomic<int> backward{0};
  std::atomic<int> seekRequest{0};
  std::atomic<int> seekSeconds{0};
  int file = -1;  // the libavfile handle
  std::atomic<int> fileOpen{0};
  FileInfo info{};
  std::atomic<uint64_t> startPts{0};
  std::atomic<int> quit{0};

 private:
  // Opens path into handle and reads its information; prints and returns the
  // library's code on failure (the handle stays open when only the information failed).
  static int OpenAndQuery(const char* path, int selector, bool selectorForm, int& handle, AVFILE_FILEINFO& fileInfo);
  // The passes of the thread body.
  void ReadForward();
  void BackwardKeyPass();
  // Group-reversing play; false when the return seek failed (the thread then ends).
  bool GroupReversePass(int channelCount);
  // True while nothing asks the current pass to end early.
  bool KeepReading(int passSpeed) const;

  int fileIsH265 = 0;            // the open file's codec number is 10 or more
  AVFILE_FILEINFO m_fileInfo{};  // the library's record of the open file, whichever open filled info
  int m_backwardPasses = 0;      // backward passes at speed 5 and more, for the extra steps (thread only)
};

// The library's reader, constructed when the library loads.
CFileReadWorkLumo& TheFileReader();
