#pragma once

// The engine interface of liblumo_decode.so. The host obtains the engine from
// CreateDecode (looked up by name) and calls only these 25 operations, in slot
// order. Results: 0 or a non-negative index for success, negative codes for
// failure, 99 for busy (hand the same frame again later). Channels are 0..127.

#include <cstdint>

#include "lumo/frame_formats.h"
#include "platform/window.h"

// Host callback: channel index, event code (1 = end of play), two values, user pointer.
using LumoDecodeCallback = int (*)(int index, int event, int value1, int value2, void* user);

class CLumo_Decode {
 public:
  virtual int Init(int reserved) = 0;                                           // 0
  virtual int CloseAll() = 0;                                                   // 1
  virtual void Release() = 0;                                                   // 2
  virtual int OpenChannel(HWND window, int reserved) = 0;                       // 3
  virtual int CloseChannel(int index) = 0;                                      // 4
  virtual int InputData(int index, int type, const void* data, int len,         // 5
                        uint32_t ptsLow, uint32_t ptsHigh) = 0;
  virtual int InputIndexedFrame(int index, uint32_t code, const void* data,    // 6
                                int len, int frameNo) = 0;
  virtual int OpenFile(HWND window, const char* path) = 0;                      // 7
  virtual int OpenFileChannel(HWND window, const char* path, int fileChannel,   // 8
                              int reserved1, int reserved2) = 0;
  virtual int Control(int index, int command, int value) = 0;                   // 9
  virtual void SetCallback(LumoDecodeCallback callback, void* user) = 0;        // 10
  virtual int GetFileInfo(int index, FileInfo* out) = 0;                        // 11
  virtual int QueryFileInfo(const char* path, FileInfo* out) = 0;               // 12
  virtual int GetPlayTime(int index) = 0;                                       // 13
  virtual int Snapshot(int index, const char* path) = 0;                        // 14
  virtual int StartExport(const char* sourcePath, int* outputCount,            // 15
                          const char* destFolder, HWND notifyWindow, UINT notifyMessage,
                          int startSec, int endSec, int aviFlag) = 0;
  virtual int StopExport() = 0;                                                 // 16
  virtual int SetHold(int on) = 0;                                              // 17
  virtual int StartMerge(const char* destPath, const char* sourcePath,         // 18
                         int mask, int audioChannel, uint32_t startLow, uint32_t startHigh,
                         uint32_t endLow, uint32_t endHigh) = 0;
  virtual float GetMergeProgress() = 0;                                         // 19
  virtual void StopMerge() = 0;                                                 // 20
  virtual int CloseFile() = 0;                                                  // 21
  virtual ~CLumo_Decode() = default;                                            // 22
  virtual int InputVideo(int index, int reserved, const void* data, int len,    // 23
                         int reserved1, int reserved2) = 0;
  // The second entry of InputData (slot 24): the same operation under another name,
  // since C++ cannot hold two virtual operations of one name and signature.
  virtual int InputData2(int index, int type, const void* data, int len,       // 24
                         uint32_t ptsLow, uint32_t ptsHigh) = 0;
};

// Control commands (operation 9).
enum LumoControl : int {
  CONTROL_SPEED = 0,     // speed code: 0 normal, 1..6 fast, -1..-5 slow
  CONTROL_PAUSE = 1,     // 1 pause, 0 resume
  CONTROL_POSITION = 2,  // restart pacing after a jump
  CONTROL_SOUND = 3,     // 1 on, 0 off
  CONTROL_READ = 4,      // start the file reader forward
  CONTROL_STEP = 5,      // single step
  CONTROL_SEEK = 6,      // seconds from the file's first time stamp
  CONTROL_READ_SPEED = 7,
  CONTROL_BACKWARD = 8,  // backward play at a speed code
};

constexpr int DECODE_EVENT_END_OF_PLAY = 1;

// The one engine export. Null when memory runs out.
extern "C" CLumo_Decode* CreateDecode();
using CreateDecodeFunction = CLumo_Decode* (*)();
