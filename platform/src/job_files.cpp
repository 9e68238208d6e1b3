/*
 * Names the files a job writes before its result is final, and clears away those of processes that
 * have ended. A temporary name carries its maker's process id, which the clean-up reads back to
 * decide whether the file still has an owner. The remaining functions work on path text, with a
 * look at the disk only to avoid a partial name already taken.
 */
#include "platform/job_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kMarker[] = ".part-";

// The process id of a temporary name ("...part-<pid>-<n>"), 0 when it is none.
long TempOwner(const char* name) {
  const char* marker = nullptr;
  // The last marker counts, since the target's own name may contain one: "a.part-b.part-12-3"
  // gives 12.
  for (const char* at = std::strstr(name, kMarker); at; at = std::strstr(at + 1, kMarker)) marker = at;
  if (!marker || marker == name) return 0;
  const char* digits = marker + sizeof kMarker - 1;
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  // The id must be positive because kill treats 0 and negative values as process groups.
  if (end == digits || *end != '-' || pid <= 0) return 0;
  const char* count = end + 1;
  if (!*count) return 0;
  for (const char* c = count; *c; ++c)
    if (*c < '0' || *c > '9') return 0;
  return pid;
}

bool Exists(const std::string& path) {
  // lstat also finds a dangling link, so its name counts as taken.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string JobTempPath(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + kMarker + std::to_string(static_cast<long>(getpid())) + "-" +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

int RemoveLeftoverTemps(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const long pid = TempOwner(entry->d_name);
    if (pid == 0 || pid == static_cast<long>(getpid())) continue;
    // A process that runs (or that we may not signal) still owns its file.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + entry->d_name;
    struct stat st {};
    // Links and folders with a matching name are left alone; only regular files go.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

std::string PartialPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The dot must belong to the last path component and not be its first character after a slash:
  // "/a.b/c" and "/a/.cfg" have no extension.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : std::string();
  std::string candidate = stem + "-partial" + extension;
  // For "clip.avi" the names tried are "clip-partial.avi", "clip-partial-2.avi" and so on, ending
  // at 9999.
  for (int n = 2; Exists(candidate) && n < 10000; ++n) candidate = stem + "-partial-" + std::to_string(n) + extension;
  return candidate;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
