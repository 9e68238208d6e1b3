#pragma once

// The engine interface of liblumo_decode.so. The host obtains the engine from
// CreateDecode (looked up by name) and calls only these 25 operations, in slot
// order. Results: 0 or a non-negative index for success, negative codes for
// failure, 99 for busy (hand the same frame again later). Channels are 0..127; a
// per-channel operation on a negative index or an empty slot does nothing and returns 0.
//
// Threads: every operation may be called from any host thread, also from several at
// once (the window thread and the device library's data threads). None of them waits
// for a channel's pacing: each channel's frames are timed and decoded on its own worker
// thread, so a call returns within about one frame's work (a decode, or stopping a
// worker) at every speed. Nothing the engine allocates is freed by the host, nor the
// reverse; data handed in is copied during the call and stays the caller's.
//
// Files: the engine plays up to 16 recorded files at once, one reader each. A channel
// opened with OpenFile or OpenFileChannel plays one file channel of one file; opening a
// path that a reader already plays joins that reader (paths compare after making them
// absolute). The channels of one file share its clock, and Control's reader commands
// (4, 6, 7, 8, and the reader's part of 0 and 1) go to the file of the channel they
// name: each file plays, jumps and turns on its own. A file is closed when its last
// channel closes, and by CloseFile and CloseAll.

#include <cstdint>
#include <string>

#include "lumo/frame_formats.h"
#include "platform/window.h"

// Host callback: channel index, event code (1 = end of play), two values, user pointer.
// Kept per channel; no play mode raises an event at present.
using LumoDecodeCallback = int (*)(int index, int event, int value1, int value2, void* user);

class CLumo_Decode {
 public:
  // 0. reserved: pass 0. Returns 0. Call once after CreateDecode (each file's reader
  // belongs to this engine already).
  virtual int Init(int reserved) = 0;
  // 1. Closes every file, then resets and deletes every channel, then stops a running
  // export. Returns StopExport's result (1 when an export was stopped, else 0).
  virtual int CloseAll() = 0;
  // 2. Destroys the engine (CloseAll, the merge job and the export stopped first). The
  // object is gone afterwards; call from a thread that makes no other call meanwhile.
  virtual void Release() = 0;
  // 3. A channel on window (drawn into until the channel closes; the window must live
  // that long). reserved: pass 0. The lowest free index, or -1 when all 128 are taken.
  // The channel decodes nothing until a stream header (InputData types 1-3) or an
  // open-file operation starts it.
  virtual int OpenChannel(HWND window, int reserved) = 0;
  // 4. Resets and deletes the channel (its worker stopped, its frames and pictures
  // freed, its sound closed); the file it played closes with its last channel. 0.
  virtual int CloseChannel(int index) = 0;
  // 5. A stream header or a frame. type 1: live header, H.265 when the int at offset 4
  // of data is 3 or 4 (len at least 8); 2 / 3: remote playback header, H.264 / H.265
  // (data may be null); each restarts the channel, except that a remote playback header
  // of the codec a remote playback channel plays starts its stream again (a jump: its
  // picture stays until the new stream's first, shown though paused). When data holds
  // the unit's stream information (at least 44 bytes, valid: 1 at 32) with a begin
  // (ms at 40) after the recording's start (time stamp at 24), the stream's pictures
  // before start + begin are decoded without being shown: the first picture shown,
  // playing or paused, is the last one at or before the begin. Other types are frame codes
  // ("00db", "00dc", "00wb"; "01wb" is ignored) with a 64-bit time stamp in
  // microseconds as two halves. data (len bytes) is copied. 0; -1 for len above 409600,
  // a negative len, missing data or a failed restart; 99 when a file or remote channel
  // holds more than 60 frames not yet shown (the frame is not kept: hand it again).
  virtual int InputData(int index, int type, const void* data, int len,         // 5
                        uint32_t ptsLow, uint32_t ptsHigh) = 0;
  // 6. A frame without a time stamp for a running live channel, decoded in arrival
  // order; frameNo is kept with it. "01wb" goes on the channel's second list (any
  // mode; emptied by the channel's reset). 0; -1 for len above 409600, missing data,
  // or a channel that is not a running live one.
  virtual int InputIndexedFrame(int index, uint32_t code, const void* data,    // 6
                                int len, int frameNo) = 0;
  // 7. A channel on window playing the first channel of the file at path (opened, or
  // the reader that plays it joined), and that file's reader started. The index; -1
  // when the table is full, 16 files are open or the worker does not start; else the
  // file library's code. On failure nothing stays open. path is read during the call.
  virtual int OpenFile(HWND window, const char* path) = 0;                      // 7
  // 8. A channel on window playing fileChannel (0..7) of the file at path, opened or
  // joined; the reader is not started (Control command 4 does that). reserved1,
  // reserved2: pass 0. The index; -1 when the file has no such channel, the table is
  // full, 16 files are open or the worker does not start; else the file library's code.
  // On failure the channel is closed again, and the file too if it was opened for it.
  virtual int OpenFileChannel(HWND window, const char* path, int fileChannel,   // 8
                              int reserved1, int reserved2) = 0;
  // 9. A command (LumoControl below) for the channel and, for the reader commands,
  // its file's reader. 0, except for the questions, CONTROL_PICTURE_TIME,
  // CONTROL_FILE_CHANNEL and CONTROL_EXPORT_REFUSAL, and CONTROL_EXPORT_STOP. The
  // export's commands are the engine's, not a channel's: index is not used (pass -1);
  // call them from the thread that calls StartExport.
  virtual int Control(int index, int command, int value) = 0;                   // 9
  // 10. Stores the callback and its user pointer; channels opened later copy them.
  // Call before opening channels, from one thread.
  virtual void SetCallback(LumoDecodeCallback callback, void* user) = 0;        // 10
  // 11. Copies the record of the file the channel plays (28 bytes: duration, start,
  // channel mask, codec; no end time) to out, or an empty record for a channel without
  // a file. 0.
  virtual int GetFileInfo(int index, FileInfo* out) = 0;                        // 11
  // 12. Opens path on a handle of its own, fills out completely (the end time too) and
  // closes it. 0; -1 for a null argument; else the file library's code.
  virtual int QueryFileInfo(const char* path, FileInfo* out) = 0;               // 12
  // 13. Whole seconds from the first frame to the picture shown last: the file's first
  // frame handed over since it was opened, or for a stream the channel's first frame
  // since its start. 0 before a picture, or for an empty slot.
  virtual int GetPlayTime(int index) = 0;                                       // 13
  // 14. Writes the channel's current picture to path as a JPEG file of the picture's
  // own size and shape (704 x 576 stays 704 x 576). 0, or -1 (no picture, no memory,
  // the file cannot be written).
  virtual int Snapshot(int index, const char* path) = 0;                        // 14
  // 15. Stops a running export and starts one of sourcePath (an ASF recording or a
  // container file; any path form) from startSec to endSec (0: to the recording's end)
  // into destFolder: ASF when aviFlag is 0 (sound as 16-bit PCM), MP4 when 2, ASF with
  // the recorder's own voice frames when 3, else AVI. Progress is posted as
  // notifyMessage to notifyWindow: wParam 0 and lParam the percent (100 once every output
  // is complete under its name), or, for a job that did not complete, a JOB_* code as
  // wParam with lParam 100. *outputCount (when given) is the job's count of outputs,
  // written by the job's thread: keep it until the job ends. 0, or -2 when the job does
  // not start (Control's CONTROL_EXPORT_REFUSAL then says why).
  virtual int StartExport(const char* sourcePath, int* outputCount,            // 15
                          const char* destFolder, HWND notifyWindow, UINT notifyMessage,
                          int startSec, int endSec, int aviFlag) = 0;
  // 16. 1 when a running export was stopped (waited for), else 0. Nothing incomplete is
  // kept (Control's CONTROL_EXPORT_STOP can keep it).
  virtual int StopExport() = 0;                                                 // 16
  // 17. on 1: every channel discards its decoded pictures (the shown ones stay); 0
  // ends it. Library-wide. 0.
  virtual int SetHold(int on) = 0;                                              // 17
  // 18. Starts the merge of the channels in mask (bit n: file channel n) of sourcePath into one
  // 2 x 2 channel at destPath, with the sound of audioChannel, between the two 64-bit
  // time stamps (microseconds, as halves). The paths are copied. 1.
  virtual int StartMerge(const char* destPath, const char* sourcePath,         // 18
                         int mask, int audioChannel, uint32_t startLow, uint32_t startHigh,
                         uint32_t endLow, uint32_t endHigh) = 0;
  // 19. The merge job's progress in percent (100 once the output is complete under its
  // name); a negative JOB_* code when it did not complete.
  virtual float GetMergeProgress() = 0;                                         // 19
  // 20. Asks the merge job to stop and waits for it.
  virtual void StopMerge() = 0;                                                 // 20
  // 21. Stops every reader and closes every file; the channels stay (showing their last
  // picture) and play no file any more. 0.
  virtual int CloseFile() = 0;                                                  // 21
  // 22. Runs CloseAll and everything Release does; Release calls it.
  virtual ~CLumo_Decode() = default;                                            // 22
  // 23. Decodes one access unit at once with the channel's decoder and shows it, with
  // no pacing and no queue. reserved, reserved1, reserved2: pass 0. 0; -1 for len
  // above 409600, missing data, a channel not started, or a live channel (whose
  // decoder works through its queue).
  virtual int InputVideo(int index, int reserved, const void* data, int len,    // 23
                         int reserved1, int reserved2) = 0;
  // 24. The second entry of InputData: the same operation under another name, since
  // C++ cannot hold two virtual operations of one name and signature.
  virtual int InputData2(int index, int type, const void* data, int len,       // 24
                         uint32_t ptsLow, uint32_t ptsHigh) = 0;
};

// Control commands (operation 9), with their value. Commands 0, 2 and 8 empty the
// queue of a live or remote channel; a file's queue is emptied by its reader where its
// reading jumps or turns.
enum LumoControl : int {
  CONTROL_SPEED = 0,       // speed code: 0 normal, 1..6 fast x2..x64, -1..-5 slow x1/2..x1/32;
                           // sound silenced unless 0; backward play ends (also the file's)
  CONTROL_PAUSE = 1,       // 1 pause, 0 resume, the channel and its file's reader (which then reads
                           // nothing until a step asks for pictures)
  CONTROL_POSITION = 2,    // restart pacing after a jump; send to every channel. value: for a remote
                           // playback channel above 0, the picture time (ms, counted as
                           // CONTROL_PICTURE_TIME counts) it jumps to: the frames before it (the unit
                           // sends from the key frame before) are decoded without being shown, and
                           // the last picture at or before it is shown first, playing or paused;
                           // 0 and for other channels unused
  CONTROL_SOUND = 3,       // 1 on, 0 off
  CONTROL_READ = 4,        // start the file's reader forward at speed 0 (value unused)
  CONTROL_STEP = 5,        // single step; silences the sound. A paused file or remote channel:
                           // value 0 (or more): the channel shows its next picture (send to each
                           // channel of the file); -1: the whole file goes back one picture, each
                           // of its channels showing the one before its own, decoded from the
                           // key frame before it (send to one channel of the file; each step back
                           // waits for the one before). Streams without reordered pictures (the
                           // recorders' own) step exactly one picture.
  CONTROL_SEEK = 6,        // the file jumps to its first time stamp + value seconds; lifts its
                           // pause; its paused channels show the picture where it landed
  CONTROL_READ_SPEED = 7,  // the file reader's speed code: from 2 (5 for up to 4 channels) key frames only
  CONTROL_BACKWARD = 8,    // backward play at a speed code, the channel and its file
  // Returns the time of the channel's current picture in milliseconds, counted as
  // GetPlayTime counts (from the file's first frame, or the stream's); -1 while it has
  // none (value unused). What Snapshot saves now was taken at that time.
  CONTROL_PICTURE_TIME = 9,
  // Returns the file channel (0..7) the channel plays, -1 for a channel without a file
  // (value unused).
  CONTROL_FILE_CHANNEL = 10,
  // Why the last StartExport returned -2 (index unused): value 0 asks the JOB_* code
  // (0 when it started), value 1 the FOURCC of the video's codec when the code is
  // JOB_VIDEO_CODEC (its four characters, the first in the lowest byte; else 0).
  CONTROL_EXPORT_REFUSAL = 11,
  // Stops a running export and waits for it (index unused). value 0: as StopExport,
  // nothing incomplete is kept. value 1: the output being written is completed as far
  // as it got, a readable file of the span written so far, under its partial name
  // ("<name>-partial.asf", ".avi", ".mp4"; "-partial-2" ... when that exists), and the
  // job ends with JOB_KEPT_PARTIAL (outputs it had completed stay; one without a
  // picture yet is removed, ending with JOB_STOPPED). 1 when an export was stopped,
  // else 0.
  CONTROL_EXPORT_STOP = 12,
};

constexpr int DECODE_EVENT_END_OF_PLAY = 1;

// How a job that writes files ended without completing: the export's progress message
// carries it as wParam, the merge's progress as its value. Nothing incomplete is left
// under an output's name.
enum : int {
  JOB_FAILED = -1,          // a read or write error of another kind
  JOB_DISK_FULL = -2,       // the output's disk (or the quota, or the file size limit) is full
  JOB_NOT_WRITABLE = -3,    // the output cannot be made there (no right, a read-only disk)
  JOB_SOURCE_DAMAGED = -4,  // the source cannot be read (damaged past use)
  JOB_STOPPED = -5,         // stopped before its end
  JOB_NO_PICTURES = -6,     // the source (or the span) holds no picture
  JOB_KEPT_PARTIAL = -7,    // stopped, what was written kept under a partial name
  // Why StartExport did not start (CONTROL_EXPORT_REFUSAL), besides JOB_SOURCE_DAMAGED
  // and JOB_FAILED:
  JOB_NOT_A_RECORDING = -8, // the source is no ASF or container file (or no such file)
  JOB_NO_VIDEO = -9,        // the source has no video stream
  JOB_VIDEO_CODEC = -10,    // its video is not H.264 or H.265 (the FOURCC names it)
  JOB_EMPTY_SPAN = -11,     // the span asked holds nothing of the recording
  JOB_NO_FOLDER = -12,      // the output folder is not one
};

// The reason of a JOB_* code in English, for the command-line tools.
inline const char* JobFailureText(int code) {
  switch (code) {
    case JOB_DISK_FULL: return "the disk is full";
    case JOB_NOT_WRITABLE: return "the output cannot be written there";
    case JOB_SOURCE_DAMAGED: return "the source is damaged past use";
    case JOB_STOPPED: return "it was stopped";
    case JOB_NO_PICTURES: return "the source holds no pictures";
    case JOB_KEPT_PARTIAL: return "it was stopped; what was written is kept under a -partial name";
    case JOB_NOT_A_RECORDING: return "it is not a recording (no such file, or no ASF or container file)";
    case JOB_NO_VIDEO: return "it has no video";
    case JOB_VIDEO_CODEC: return "the video is not H.264 or H.265";
    case JOB_EMPTY_SPAN: return "the span holds nothing of the recording";
    case JOB_NO_FOLDER: return "the output folder does not exist";
    default: return "a read or write error";
  }
}

// The four characters of a FOURCC as CONTROL_EXPORT_REFUSAL gives it ("WMV3"), each
// that is not a printable ASCII character as '?'.
inline std::string FourccText(uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(fourcc >> (8 * i) & 0xFF);
    text += c >= ' ' && c <= '~' ? c : '?';
  }
  return text;
}

// The one engine export. Null when memory runs out.
extern "C" CLumo_Decode* CreateDecode();
using CreateDecodeFunction = CLumo_Decode* (*)();
