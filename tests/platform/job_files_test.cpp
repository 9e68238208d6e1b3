// The temporary files of the jobs: whose leftovers the next job removes, and the
// names partial outputs are kept under.

#include "platform/job_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
long EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(JobFiles, LeftoversOfEndedProcessesGoOthersStay) {
  const fs::path folder = fs::temp_directory_path() / ("lumo-job-files-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(getppid());
  const std::string self = std::to_string(getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"a.avi.part-" + ended + "-0", true},
      {"b.264.part-" + ended + "-17", true},
      {"c.asf.part-" + running + "-3", false},  // its process still writes it
      {"d.mp4.part-" + self + "-1", false},     // this process's own job
      {"e.avi", false},
      {"f.part", false},
      {"g.part-" + ended, false},               // no count: not one of ours
      {"h.part-" + ended + "-x", false},
      {".part-" + ended + "-1", false},         // a name that is only the marker
  };
  for (const auto& c : cases) Touch(folder / c.name);
  fs::create_directory(folder / ("dir.part-" + ended + "-2"));  // folders are never removed
  int expected = 0;
  for (const auto& c : cases) expected += c.removed ? 1 : 0;
  EXPECT_EQ(RemoveLeftoverTemps(folder.string()), expected);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(folder / ("dir.part-" + ended + "-2")));
  EXPECT_EQ(RemoveLeftoverTemps((folder / "missing").string()), 0);

  // A temporary name is one of this process's, new on every call.
  const std::string first = JobTempPath((folder / "out.avi").string());
  EXPECT_EQ(first.rfind((folder / "out.avi.part-").string() + self + "-", 0), 0u) << first;
  EXPECT_NE(JobTempPath((folder / "out.avi").string()), first);

  // Partial outputs keep their extension and never replace a file.
  EXPECT_EQ(PartialPath((folder / "D01a.264").string()), (folder / "D01a-partial.264").string());
  Touch(folder / "D01a-partial.264");
  EXPECT_EQ(PartialPath((folder / "D01a.264").string()), (folder / "D01a-partial-2.264").string());
  EXPECT_EQ(PartialPath("x.d/noext"), "x.d/noext-partial");
  EXPECT_EQ(FolderOf("big.264"), ".");
  EXPECT_EQ(FolderOf("/big.264"), "/");
  EXPECT_EQ(FolderOf("a/b/big.264"), "a/b");
  fs::remove_all(folder);
}

}  // namespace
