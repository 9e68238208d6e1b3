#pragma once

// Checked file operations for the export's outputs and temporary files: every read and
// write reports whether all its bytes were moved, so a full disk is never taken for
// success. Keeps no state; any thread.

#include <cstdint>
#include <cstdio>
#include <string>

// All size bytes written: true; false on any short write or stream error.
bool WriteAll(FILE* file, const void* data, size_t size);
// Exactly size bytes read: true.
bool ReadExact(FILE* file, void* data, size_t size);
// A 32-bit little-endian value written at offset (the write position moves).
bool PatchU32(FILE* file, int64_t offset, uint32_t value);
// Size of an open file, -1 when unknown.
int64_t FileSize(FILE* file);
// Copies everything from `from`'s current position to its end onto `to`: true when
// every byte arrived. afterBlock, when given, hears the bytes copied so far.
bool CopyRest(FILE* from, FILE* to, void (*afterBlock)(void* user, int64_t copied) = nullptr, void* user = nullptr);
// fflush and fclose with their results: true when both succeeded. file may be null (true).
bool CloseChecked(FILE* file);
// Removes the file when there is one.
void RemoveFile(const std::string& path);
// The JOB_* code (lumo_decode.h) of a failed write or create with that errno.
int JobFailureOfErrno(int error);
