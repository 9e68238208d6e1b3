#pragma once

// The table of the product's writers on a full disk. A row writes into a folder of its
// own in a child process whose files may not grow past fileSizeLimit (RLIMIT_FSIZE,
// with SIGXFSZ ignored: writes past it fail with EFBIG, as on a full disk), reports what
// the writer said, and the parent reads back what the folder holds. Every row must
// show: some call failed, every call after it failed too, what is there opens, and it
// holds exactly the frames (or bytes) that were reported written. A writer joins by
// adding a row (see full_disk_test.cpp).

#include <cstdint>
#include <functional>
#include <string>

namespace writers_test {

// What the writer said, in the child.
struct Reported {
  int64_t units = 0;             // frames (or bytes, or whole files) reported written
  bool failed = false;           // a call returned an error
  bool laterCallsFailed = true;  // every call after the first failure failed too
};

// What the folder holds afterwards.
struct ReadBack {
  bool opens = false;  // what is there opens as what it claims to be (nothing at all counts)
  int64_t units = 0;   // frames (or bytes, or whole files) it gives back
};

struct WriterRow {
  std::string name;
  uint64_t fileSizeLimit;
  std::function<Reported(const std::string& folder)> write;  // in the child, under the limit
  std::function<ReadBack(const std::string& folder)> readBack;
};

// Runs row.write in a child under the row's limit; the child's report, or a report
// with failed false when the child did not finish.
Reported WriteUnderFileSizeLimit(const WriterRow& row, const std::string& folder);

}  // namespace writers_test
