#include "export/avi.h"

#include <cstring>

CAvi::~CAvi() { Stop(); }

int CAvi::Start(const char* sourcePath, int*, const char*, HWND, UINT, int) {
  if (!sourcePath || std::strlen(sourcePath) <= 4) return 0;
  // The export job (ASF cut and AVI stage) arrives with the export work; until then
  // no job starts and the caller is told so.
  return 0;
}

int CAvi::Stop() { return 0; }
