#include "engine/decode_chan.h"

CDecodeChan::CDecodeChan(int index, HWND window, LumoDecodeCallback callback, void* callbackUser)
    : callback(callback), callbackUser(callbackUser), index(index), window(window), work(this) {}

CDecodeChan::~CDecodeChan() { work.Stop(); }

void CDecodeChan::Reset() { work.Reset(); }

void CDecodeChan::Restart(int newMode, int isH265) {
  mode = newMode;
  Reset();
  work.SetMode(mode);
  work.Start(window, isH265);
}
