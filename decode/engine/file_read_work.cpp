/*
 * Provides one shared reader whose thread idles until stopped, while opens and queries return a
 * fixed error code.
 */
#include "engine/file_read_work.h"

CFileReadWorkLumo& TheFileReader() {
  static CFileReadWorkLumo reader;
  return reader;
}

// Closing here ends the thread while the quit flag that Run polls still exists.
CFileReadWorkLumo::~CFileReadWorkLumo() { CloseReader(); }

int CFileReadWorkLumo::Run(int) {
  // A timed-out wait falls through to quit, so either signal ends the loop.
  while (WaitForSingleObject(stopEvent, 1) != WAIT_OBJECT_0 && !quit) {
  }
  return 0;
}

// The container library arrives with the recorded-files work; until then no file opens.
constexpr int NO_FILE_LIBRARY = -1;

int CFileReadWorkLumo::OpenFileAll(const char*) { return NO_FILE_LIBRARY; }

int CFileReadWorkLumo::OpenFileOne(const char*, int) { return NO_FILE_LIBRARY; }

int CFileReadWorkLumo::QueryInfo(const char*, FileInfo*) { return NO_FILE_LIBRARY; }

void CFileReadWorkLumo::CloseReader() {
  fileOpen = 0;
  quit = 1;
  Stop();
  file = -1;
  startPts = 0;
  paused = 0;
  speed = 0;
  seekRequest = 0;
  seekSeconds = 0;
}

void CFileReadWorkLumo::StartReader() {
  if (!IsRunning()) Start();
}

void CFileReadWorkLumo::MoveGroupsToDisplay() {}
