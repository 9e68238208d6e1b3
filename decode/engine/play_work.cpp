#include "engine/play_work.h"

#include "engine/play_shared.h"
#include "lumo/frame_formats.h"

PlayShared& ThePlayShared() {
  static PlayShared shared;
  return shared;
}

CPlayWork::CPlayWork(CDecodeChan* owner) : owner(owner) {}

CPlayWork::~CPlayWork() { Stop(); }

int CPlayWork::Run(int) {
  while (WaitForSingleObject(stopEvent, 1) != WAIT_OBJECT_0) {
  }
  OutputDebugString("playwork ended ----------------\r\n");
  return 0;
}

void CPlayWork::Start(HWND window, int isH265) {
  this->window = window;
  this->isH265 = isH265;
  CThread<void>::Start();
}

void CPlayWork::Stop() {
  CThread<void>::Stop();
  window = nullptr;
}

void CPlayWork::Reset() {
  speed = 0;
  EmptyQueues();
  backward = 0;
  ThePlayShared().backward = 0;
  Stop();
}

int CPlayWork::Input(uint32_t, const void*, int len, uint64_t) { return len > MAX_FRAME_BYTES ? -1 : 0; }

int CPlayWork::InputIndexed(uint32_t, const void*, int len, int) { return len > MAX_FRAME_BYTES ? -1 : 0; }

void CPlayWork::InputVideo(const void*, int) {}

int CPlayWork::Snapshot(const char*) { return -1; }

void CPlayWork::Control(int command, int value) {
  switch (command) {
    case 0:
      speed = value;
      EmptyQueues();
      backward = 0;
      ThePlayShared().backward = 0;
      break;
    case 1:
      paused = value;
      break;
    case 2:
      EmptyQueues();
      break;
    case 4:
      backward = 0;
      ThePlayShared().backward = 0;
      break;
    case 8:
      speed = value;
      backward = 1;
      ThePlayShared().backward = 1;
      EmptyQueues();
      break;
    default:
      break;
  }
}

void CPlayWork::EmptyQueues() {}

void CPlayWork::MoveGroupToDisplay() {}
