/*
 * Reads and changes INI-style text files of "[section]" headers and "key=value" lines. Nothing is
 * cached: each lookup or change reads the file again under profileLock, so edits made elsewhere
 * are seen at the next call. Lookups share FindValue, while a write rebuilds the list of lines,
 * keeps unrelated ones as they are, and replaces the file by a rename. The text and integer
 * readers differ only in how they convert the value found.
 */
#include "platform/profile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys.h"

namespace {

std::mutex profileLock;  // serialises every read and write of any profile file

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The section name of a "[name]" line, or false for any other line.
bool SectionOf(const std::string& line, std::string* name) {
  const std::string trimmed = Trim(line);
  // Text after the closing bracket is ignored, so "[main] note" still names main.
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  const size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(trimmed.substr(1, close - 1));
  return true;
}

// The key and value of a "key=value" line, or false for any other line.
bool EntryOf(const std::string& line, std::string* key, std::string* value) {
  // The first equals sign splits the line, so "a=b=c" gives key a and value "b=c".
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *key = Trim(line.substr(0, equals));
  // A line whose key starts with a semicolon is a comment, even when it contains an equals sign.
  if (key->empty() || (*key)[0] == ';') return false;
  *value = Trim(line.substr(equals + 1));
  // One pair of quotes is removed after trimming, which lets a value keep blanks at its ends. The
  // size test leaves a lone quote as it is.
  if (value->size() >= 2 && value->front() == '"' && value->back() == '"') *value = value->substr(1, value->size() - 2);
  return true;
}

// A file that cannot be opened gives no lines, so lookups find nothing and a write starts from
// empty. Carriage returns are dropped here, and a write ends its lines with a plain newline.
std::vector<std::string> ReadLines(const char* fileName) {
  std::vector<std::string> lines;
  std::ifstream in(fileName, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The caller must hold profileLock. The first match wins, and a section that appears twice is
// searched in both places. When nothing matches, value stays untouched, which is how
// GetPrivateProfileText keeps its default.
bool FindValue(const char* section, const char* key, const char* fileName, std::string* value) {
  std::string current, entryKey, entryValue;
  bool inSection = false;
  for (const std::string& line : ReadLines(fileName)) {
    if (SectionOf(line, &current)) {
      inSection = SameName(current, section);
    } else if (inSection && EntryOf(line, &entryKey, &entryValue) && SameName(entryKey, key)) {
      *value = entryValue;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string GetPrivateProfileText(const char* section, const char* key, const char* defaultValue,
                                  const char* fileName) {
  std::string value = defaultValue ? defaultValue : "";
  if (section && key && fileName) {
    std::lock_guard<std::mutex> guard(profileLock);
    FindValue(section, key, fileName, &value);
  }
  return value;
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                              DWORD size, const char* fileName) {
  if (!out || size == 0) return 0;
  const std::string value = GetPrivateProfileText(section, key, defaultValue, fileName);
  // One byte is kept for the terminator: with size 5, "abcdef" becomes "abcd" and the result is 4.
  const size_t copied = std::min<size_t>(value.size(), size - 1);
  std::memcpy(out, value.data(), copied);
  out[copied] = '\0';
  return static_cast<DWORD>(copied);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
  std::string value;
  {
    std::lock_guard<std::mutex> guard(profileLock);
    // The default covers only a missing key. A key that is present but has no leading digits reads
    // as 0, and "12px" reads as 12.
    if (!section || !key || !fileName || !FindValue(section, key, fileName, &value))
      return static_cast<UINT>(defaultValue);
  }
  size_t at = 0;
  const bool negative = !value.empty() && value[0] == '-';
  if (negative) at = 1;
  long long number = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    number = number * 10 + (value[at] - '0');
    if (number > 0xFFFFFFFFLL) number = 0xFFFFFFFFLL;  // no overflow on absurd input
  }
  // A negative number wraps into the unsigned result: "-5" returns 4294967291, which a caller
  // casting back to int sees as -5.
  return static_cast<UINT>(negative ? -number : number);
}

// A null key removes the whole section and a null value removes the key; otherwise the entry is
// replaced or added.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName) {
  if (!section || !fileName) return FALSE;
  std::lock_guard<std::mutex> guard(profileLock);
  const std::vector<std::string> lines = ReadLines(fileName);
  std::vector<std::string> result;
  std::string current, entryKey, entryValue;
  bool inSection = false, sectionSeen = false, written = false;
  const std::string newLine = key && value ? std::string(key) + "=" + value : std::string();

  for (const std::string& line : lines) {
    if (SectionOf(line, &current)) {
      // Reaching the next header means the wanted section has just ended, the last chance to add
      // the key inside it.
      if (inSection && !written && key && value) {
        // The key was not in its section: add it at the section's end, before blank lines.
        size_t insertAt = result.size();
        while (insertAt > 0 && Trim(result[insertAt - 1]).empty()) --insertAt;
        result.insert(result.begin() + static_cast<ptrdiff_t>(insertAt), newLine);
        written = true;
      }
      inSection = SameName(current, section);
      sectionSeen = sectionSeen || inSection;
      if (inSection && !key) continue;  // removing the whole section
      result.push_back(line);
      continue;
    }
    if (inSection && !key) continue;
    if (inSection && EntryOf(line, &entryKey, &entryValue) && SameName(entryKey, key)) {
      // The new line takes the place of the first match. Later duplicates are dropped, because
      // written is already set.
      if (value && !written) result.push_back(newLine);
      written = true;
      continue;
    }
    result.push_back(line);
  }
  // Still unwritten here means that the section is the last in the file or does not exist yet.
  if (key && value && !written) {
    if (!sectionSeen) {
      if (!result.empty() && !Trim(result.back()).empty()) result.push_back("");
      result.push_back("[" + std::string(section) + "]");
    }
    result.push_back(newLine);
  }

  // Write a new file beside the old one and rename it over it, so that a full disk or
  // any other failure leaves the old file whole and no partial one behind.
  std::string temporary = std::string(fileName) + ".XXXXXX";
  // mkstemp replaces the X characters in the string, so temporary then holds the real name for the
  // rename and the removal.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    SetLastError(static_cast<DWORD>(errno));
    return FALSE;
  }
  struct stat old {};
  // mkstemp makes the file private to its owner, so the old file's permissions are carried over
  // before it takes that name.
  fchmod(fd, stat(fileName, &old) == 0 ? (old.st_mode & 0777) : 0644);
  std::string text;
  for (const std::string& line : result) text += line + "\n";
  int error = 0;
  // write may accept only part of the text, so the loop continues from done; an interrupted call
  // is tried again.
  for (size_t done = 0; done < text.size() && !error;) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) error = wrote < 0 ? errno : ENOSPC;
    else done += static_cast<size_t>(wrote);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(temporary.c_str(), fileName) != 0) error = errno;
  if (error) {
    // The code was saved in error beforehand, since this removal may change errno.
    std::remove(temporary.c_str());
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
  }
  return TRUE;
}
