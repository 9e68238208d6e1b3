#include "engine/decode_chan.h"

#include <utility>

CDecodeChan::CDecodeChan(int index, HWND window, LumoDecodeCallback callback, void* callbackUser,
                         PlayShared& shared)
    : callback(callback), callbackUser(callbackUser), index(index), window(window), work(this, shared) {}

CDecodeChan::~CDecodeChan() { work.Stop(); }

void CDecodeChan::Reset() { work.Reset(); }

bool CDecodeChan::Restart(int newMode, int isH265) {
  // The sound is the user's choice for the channel, not the stream's: a new stream
  // header (a live reconnect, a remote seek) keeps it playing.
  const bool soundOn = work.SoundOpen();
  mode = newMode;
  Reset();
  work.SetMode(mode);
  if (!work.Start(window, isH265)) return false;
  if (soundOn) work.Control(CONTROL_SOUND, 1);
  return true;
}

void CDecodeChan::BindFile(FileReader* fileReader, int fileChannel, std::shared_ptr<PlayClock> clock,
                           HANDLE roomEvent) {
  reader = fileReader;
  readerChannel = fileReader ? fileChannel : -1;
  work.SetFile(fileReader ? std::move(clock) : nullptr, fileReader ? roomEvent : nullptr);
}
