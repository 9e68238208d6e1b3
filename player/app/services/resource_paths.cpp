/*
 * Resolves the program's data folders from the path of its executable. InstalledOrBeside does the
 * choosing: a probe name found beside the program wins, then the installed tree, and the program's
 * folder is also the answer when neither has it.
 */
#include "app/services/resource_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// The installed tree beside the program's bin folder, or the program's folder.
std::string InstalledOrBeside(const std::string& installed, const std::string& probe) {
  const std::string program = ProgramFolder();
  if (Exists(program + "/" + probe)) return program;
  // For a program in /opt/lumo/bin and "share/lumo" this is /opt/lumo/bin/../share/lumo, which
  // realpath shortens to /opt/lumo/share/lumo.
  const std::string other = program + "/../" + installed;
  if (!Exists(other + "/" + probe)) return program;
  char resolved[PATH_MAX];
  return realpath(other.c_str(), resolved) ? std::string(resolved) : other;
}

}  // namespace

std::string ProgramFolder() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  // readlink writes no terminating null, so the length it returns sets the end.
  std::string folder(path, static_cast<size_t>(length));
  const size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
}

std::string ResourceFolder() { return InstalledOrBeside("share/lumo", "bmp"); }

std::string SkinFolder() { return ResourceFolder() + "/bmp/"; }

std::string EngineFolder() { return InstalledOrBeside("lib/lumo", "liblumo_decode.so"); }

std::string ResourcePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return ResourceFolder() + "/" + path;
}
