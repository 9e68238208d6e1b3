#pragma once

// Private-profile (INI file) access with the Windows semantics callers rely on:
// sections and keys match without regard to case, lines the caller does not touch
// are kept as they were, values are cut to the caller's buffer, and writing creates
// the file. Keys and values are trimmed of surrounding blanks; a value wholly inside
// double quotes loses them. Reads and writes are serialised in-process. Section and
// key are always named: the enumerating forms of the Windows calls are not offered.

#include <string>

#include "platform/export.h"
#include "platform/types.h"

// Copies the value (or defaultValue when the key or file is missing) into out, cut to
// size - 1 characters and always terminated. Returns the characters copied.
LUMO_PLATFORM_API DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                                char* out, DWORD size, const char* fileName);
// The whole value, however long (or defaultValue, or "" for a null one, when the key
// or file is missing): Lumo's own reading, which cuts nothing.
LUMO_PLATFORM_API std::string GetPrivateProfileText(const char* section, const char* key, const char* defaultValue,
                                                    const char* fileName);
// The value's leading decimal number (an optional '-' first), 0 when it has no
// digits, defaultValue when the key is missing.
LUMO_PLATFORM_API UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                                            const char* fileName);
// Sets key to value in section, adding the section or key at need. A null value
// removes the key; a null key removes the section. The file is written with Unix
// line ends to a new file beside it that is renamed over it: TRUE only once the new
// text is on disk; FALSE when it cannot be written (a full disk, a missing or
// protected folder), with the old file left whole and the last error holding errno.
LUMO_PLATFORM_API BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                                                 const char* fileName);
