// The library's one engine export: the engine object with the jobs it runs.

#include <memory>
#include <new>

#include "engine/decode.h"
#include "jobs/job_runner.h"

extern "C" __attribute__((visibility("default"))) CLumo_Decode* CreateDecode() {
  std::unique_ptr<JobRunner> jobs(new (std::nothrow) JobRunner());
  if (!jobs) return nullptr;
  return new (std::nothrow) CDecode(std::move(jobs));
}
