#pragma once

// CDecodeChan: one open channel of the engine, bound to one window.

#include "engine/play_worker.h"
#include "lumo/lumo_decode.h"

// Channel modes.
constexpr int CHANNEL_MODE_FILE = 0;      // frames from the file reader, decoded in its thread
constexpr int CHANNEL_MODE_LIVE = 1;      // frames on the shared queue, decoded by the worker
constexpr int CHANNEL_MODE_PLAYBACK = 2;  // remote playback, decoded in the caller's thread

class FileReader;

class CDecodeChan {
 public:
  // shared: the engine's state its workers share, which outlives the channel.
  CDecodeChan(int index, HWND window, LumoDecodeCallback callback, void* callbackUser, PlayShared& shared);
  ~CDecodeChan();
  CDecodeChan(const CDecodeChan&) = delete;
  CDecodeChan& operator=(const CDecodeChan&) = delete;

  // The channel reset (used by close and before every restart).
  void Reset();
  // Reset, then the worker started in the given mode with the given codec. False when
  // the worker did not start.
  bool Restart(int newMode, int isH265);
  // Binds the channel to file channel fileChannel of reader (null: no file), pacing by
  // the reader's clock and told of room on its queue through the reader's roomEvent.
  void BindFile(FileReader* fileReader, int fileChannel, std::shared_ptr<PlayClock> clock = nullptr,
                HANDLE roomEvent = nullptr);

  LumoDecodeCallback callback;
  void* callbackUser;
  int index;
  HWND window;
  int mode = CHANNEL_MODE_FILE;
  FileReader* reader = nullptr;  // the engine's channelLock; the file this channel plays
  int readerChannel = -1;               // channelLock; its file channel
  PlayWorker work;
};
