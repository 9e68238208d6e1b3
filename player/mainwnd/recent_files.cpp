/*
 * Keeps the recent files as one text value in the settings file and parses it again on each call,
 * so the object holds no list of its own. Remember rebuilds the value from what List accepts, so
 * an entry that fails the checks is gone from the file after the next successful write.
 */
#include "mainwnd/recent_files.h"

#include <QByteArray>
#include <QStringList>

#include "app/services/settings.h"
#include "platform/profile.h"

namespace {

constexpr int kLongestRecording = 100 * 24 * 3600;  // seconds: anything longer is no position
constexpr qsizetype kLongestPath = 4096;

}  // namespace

std::vector<RecentFile> CRecentFiles::List() const {
  std::vector<RecentFile> files;
  const QString text = QString::fromStdString(ReadLongConfigText(kRecentFilesKey.section, kRecentFilesKey.key, m_file));
  for (const QString& entry : text.split(';', Qt::SkipEmptyParts)) {
    // Percent-encoding escapes ';' and '|' inside a path, so neither split can cut one apart.
    const QStringList fields = entry.split('|');
    if (fields.size() != 2) continue;
    bool number = false;
    const int seconds = fields[0].toInt(&number);
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[1].toUtf8()));
    if (!number || seconds < 0 || seconds > kLongestRecording || path.isEmpty() || path.size() > kLongestPath ||
        !path.startsWith('/'))
      continue;
    files.push_back({path, seconds});
    if (files.size() == kMaxFiles) break;
  }
  return files;
}

bool CRecentFiles::Remember(const QString& path, int positionSeconds) {
  std::vector<RecentFile> files = List();
  // The old entry goes first, so a path is listed once, with its new position.
  std::erase_if(files, [&](const RecentFile& file) { return file.path == path; });
  files.insert(files.begin(), {path, positionSeconds});
  if (files.size() > kMaxFiles) files.resize(kMaxFiles);
  QStringList entries;
  for (const RecentFile& file : files)
    entries << QString::number(file.positionSeconds) + "|" + QString::fromLatin1(file.path.toUtf8().toPercentEncoding());
  return WritePrivateProfileString(kRecentFilesKey.section, kRecentFilesKey.key, entries.join(';').toUtf8().constData(),
                                   m_file.c_str());
}
