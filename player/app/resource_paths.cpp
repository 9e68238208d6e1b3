/*
 * Locates the executable through /proc and picks the folder with the skin pictures, looking beside
 * the program first and then in the compiled-in share folder.
 */
#include "app/resource_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string ProgramFolder() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string folder(path, static_cast<size_t>(length));
  const size_t slash = folder.find_last_of('/');
  // /opt/lumo/player gives /opt/lumo; for /player the root's slash is kept, as substr(0, 0) would
  // be empty.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
}

std::string ResourceFolder() {
  const std::string program = ProgramFolder();
  if (IsFolder(program + "/bmp")) return program;
  if (IsFolder(LUMO_SHARE_FOLDER "/bmp")) return LUMO_SHARE_FOLDER;
  return program;
}

std::string SkinFolder() { return ResourceFolder() + "/bmp/"; }
