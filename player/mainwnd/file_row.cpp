/*
 * Turns a file's path into the texts of its row in the file list. Name, type and channel are cut
 * from the path alone. The start time has a chain of sources, each used when the one before gives
 * nothing: the recording check's facts, the date in the ASF header, then the file system's times.
 */
#include "mainwnd/file_row.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "asf/asf.h"
#include "mainwnd/recording_check.h"

namespace {

// Reads the recording date of an ASF file; false when the library does not open it.
bool ReadAsfDate(const QString& path, int* year, int* month, int* day) {
  ASF_READER reader = nullptr;
  if (ASF_CreateReader(&reader, QFile::encodeName(path).constData()) != ASF_OK || !reader) return false;
  ASF_FILEINFO info{};
  const bool read = ASF_ReadFileInfo(reader, &info) == ASF_OK;
  ASF_DestroyReader(reader);
  if (!read) return false;
  *year = info.audioParams.infoYear;
  *month = info.audioParams.infoMonth;
  *day = info.audioParams.infoDay;
  return true;
}

}  // namespace

QString FileStartText(const QString& path, const QString& name) {
  int year = 0, month = 0, day = 0;
  // The header holds the year counted from 2000 and the name holds the time: 19, 3, 5 and
  // "F093015_..." give "2019-03-05 09:30:15".
  if (ReadAsfDate(path, &year, &month, &day) && year != 0)
    return QString::asprintf("%04d-%02d-%02d ", 2000 + year, month, day) + name.mid(1, 2) + ":" + name.mid(3, 2) +
           ":" + name.mid(5, 2);
  const QFileInfo file(path);
  QDateTime created = file.birthTime();
  if (!created.isValid()) created = file.lastModified();
  // With no file time at all the text is 1970-01-01 00:00:00.
  if (!created.isValid()) created = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
  return created.toUTC().toString("yyyy-MM-dd HH:mm:ss");
}

QString FileNameOf(const QString& path) {
  // Without a separator both searches give -1, so the text starts at 0 and is the whole path.
  return path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

QString DurationText(int seconds) {
  // 3725 seconds: 1 hour, 62 % 60 = 2 minutes, 5 seconds, "01:02:05".
  return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

FileRow DescribeFile(const QString& path, const RecordingFacts* facts) {
  FileRow row;
  row.path = path;
  row.name = FileNameOf(path);
  row.type = row.name.right(3);
  row.channel = row.name.endsWith(".asf", Qt::CaseInsensitive) ? row.name.mid(10, 1) : QString("0");
  // A recorder's own clock says when its recording began; the file system only when it was copied.
  row.start = facts && facts->start.isValid() ? facts->start.toString("yyyy-MM-dd HH:mm:ss")
                                               : FileStartText(path, row.name);
  // A negative duration means not known and leaves the length empty; part seconds are dropped.
  if (facts && facts->durationMs >= 0) row.length = DurationText(static_cast<int>(facts->durationMs / 1000));
  return row;
}
