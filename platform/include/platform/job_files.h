#pragma once

// The files of Lumo's jobs that write outputs (export, merge, download, snapshot): each
// output is written under a temporary name beside it and renamed only once complete.
// The temporary name carries the writing process's id, so that the next job of a kind
// removes what an interrupted process (killed, crashed, out of power) left behind,
// and never what a job still running writes. Keeps no state; any thread.

#include <string>

#include "platform/export.h"

// A temporary name for path that no other job uses: "<path>.part-<pid>-<n>".
LUMO_PLATFORM_API std::string JobTempPath(const std::string& path);
// Removes, in folder, the temporary files ("*.part-<pid>-<n>") of processes that no
// longer run. Returns how many were removed.
LUMO_PLATFORM_API int RemoveLeftoverTemps(const std::string& folder);
// The name a partial output is kept under: "<stem>-partial<ext>", or with "-2", "-3"
// ... when that exists.
LUMO_PLATFORM_API std::string PartialPath(const std::string& path);
// The folder of path ("." for a bare name).
LUMO_PLATFORM_API std::string FolderOf(const std::string& path);
