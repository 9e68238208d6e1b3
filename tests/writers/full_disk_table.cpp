/*
 * Runs a row's write function in a forked child and takes its Reported back through a pipe as raw
 * bytes, which works because the struct holds only plain values.
 */
#include "full_disk_table.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace writers_test {

Reported WriteUnderFileSizeLimit(const WriterRow& row, const std::string& folder) {
  int channel[2];
  if (pipe(channel) != 0) return Reported{};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{row.fileSizeLimit, row.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Reported reported = row.write(folder);
    const bool sent = write(channel[1], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported);
    _exit(sent ? 0 : 1);
  }
  // Must come before the read: while the parent holds a write end, a child that dies without
  // reporting would leave it blocked forever.
  close(channel[1]);
  Reported reported;
  const bool received = child > 0 && read(channel[0], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported);
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Reported{};
  return reported;
}

}  // namespace writers_test
