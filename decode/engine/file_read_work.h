#pragma once

// CFileReadWorkLumo: the library's one file reader. It opens one recorded file
// through libavfile and hands its frames, in file order, to the engine channel whose
// index is the frame's channel number. The Control commands write its words from the
// host's threads; the reader thread reads them on its next pass.

#include <atomic>
#include <cstdint>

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
  int fileIsH265 = 0;  // the open file's codec number is 10 or more
};

// The library's reader, constructed when the library loads.
CFileReadWorkLumo& TheFileReader();
