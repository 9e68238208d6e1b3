#pragma once

// The recordings played last and where each was left, so that a file can be taken up
// again where the user stopped: section [Recent] of the settings file, key Files, the
// latest first, at most kMaxFiles, each entry "seconds|path" percent-encoded and the
// entries joined by ';'. What is read back is checked; an entry that does not parse is
// left out. GUI thread.

#include <QString>
#include <string>
#include <vector>

struct RecentFile {
  QString path;
  int positionSeconds = 0;
};

class CRecentFiles {
 public:
  static constexpr size_t kMaxFiles = 10;

  explicit CRecentFiles(std::string settingsFile) : m_file(std::move(settingsFile)) {}

  std::vector<RecentFile> List() const;
  // The file first in the list, left at positionSeconds; false when the settings file
  // cannot be written.
  bool Remember(const QString& path, int positionSeconds);

 private:
  std::string m_file;
};
