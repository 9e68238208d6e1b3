/*
 * Checks a file in order of rising cost: first what the file system knows, then a brief open in
 * the recording library. The first failing test decides the text returned, and the facts are
 * written only after every test has passed.
 */
#include "mainwnd/recording_check.h"

#include <QFile>
#include <QFileInfo>
#include <bit>

#include "avfile/avfile.h"
#include "mainwnd/recording_clock.h"

namespace {

// The library counts its users; the player is one for as long as it runs.
void InitialiseLibrary() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const int initialised = AVFILE_Initialize();
  (void)initialised;
}

}  // namespace

bool IsPlayableType(const QString& type) { return type == "264" || type == "cv1"; }

std::optional<Text> CheckRecording(const QString& path, RecordingFacts* facts) {
  const QFileInfo file(path);
  if (!file.exists()) return Text::FileMissing;
  if (file.isDir()) return Text::FileIsFolder;
  if (!file.isFile() || !file.isReadable()) return Text::FileUnreadable;
  // Compares the last three characters of the name, case included.
  if (!IsPlayableType(file.fileName().right(3))) return Text::FileTypeNotPlayed;
  if (file.size() == 0) return Text::FileEmpty;

  InitialiseLibrary();
  AVFILE_OPENPARAM purpose{};
  purpose.purpose = AVFILE_OPEN_INFO_ONLY;
  int handle = 0;
  const int opened = AVFILE_FEOpenFile(QFile::encodeName(path).constData(), 0, &purpose, 1, 0, &handle);
  if (opened == AVFILE_E_FORMAT) return Text::FileNotRecording;
  if (opened != AVFILE_OK) return Text::FileUnreadable;
  AVFILE_FILEINFO info{};
  const int read = AVFILE_FEGetFileInfo(handle, &info);
  // Closed before the result is examined, so a failed read releases the handle too.
  AVFILE_FECloseFile(handle);
  if (read != AVFILE_OK || info.frameCount == 0 || info.keyFrameCount == 0) return Text::FileDamaged;
  if (facts) {
    facts->start = WallClock(info.start.wYear, info.start.wMonth, info.start.wDay, info.start.wHour,
                             info.start.wMinute, info.start.wSecond);
    facts->durationMs = static_cast<int64_t>(info.durationMs);
    // Counts the set bits of the low byte: a mask of 5 gives 2 channels.
    facts->channels = std::popcount(static_cast<unsigned>(info.channelMask & 0xFF));
  }
  return std::nullopt;
}
