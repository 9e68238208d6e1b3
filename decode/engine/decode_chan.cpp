/*
 * Drives one worker through its life for one window: a restart resets it, sets the mode and starts
 * it, and the destructor stops it.
 */
#include "engine/decode_chan.h"

#include "engine/file_read_work.h"

CDecodeChan::CDecodeChan(int index, HWND window, LumoDecodeCallback callback, void* callbackUser)
    : callback(callback), callbackUser(callbackUser), index(index), window(window), work(this) {}

CDecodeChan::~CDecodeChan() { work.Stop(); }

void CDecodeChan::Reset() { work.Reset(); }

bool CDecodeChan::Restart(int newMode, int isH265) {
  mode = newMode;
  Reset();
  work.SetMode(mode);
  return work.Start(window, isH265);
}

void CDecodeChan::BindFile(CFileReadWorkLumo* fileReader, int fileChannel) {
  reader = fileReader;
  // A null reader forces channel -1, whatever number the caller passed.
  readerChannel = fileReader ? fileChannel : -1;
  work.SetFile(fileReader ? fileReader->Clock() : nullptr, fileReader ? fileReader->RoomEvent() : nullptr);
}
