/*
 * Decides whether a unit's key is the expected one, using two maps: the pinned keys and the last
 * refused key of each unit. Check pins or compares, a refused key waits in the second map, and
 * Accept moves it to the first. Check, Accept and Forget write the pins out through Save when they
 * change them; refused keys stay in memory and are gone after SetFile or Reset.
 */
#include "key_pins.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "vanlink/vanlink.h"
#include "vanlink/wire.h"

namespace {

// Units are named by what the units say, so the file escapes every byte that could
// end a field or a line: "%XX" for bytes outside '!'..'~' and for '%'.
std::string Escape(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    // For example "cab 1%" is written as "cab%201%25", which leaves the space free to separate the
    // two fields of a line.
    if (c > ' ' && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Reverses Escape: "%41" gives "A" and skips the two digits. Fails on an escape cut short, such as
// "%4" at the end, and on an empty name.
bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size() || std::sscanf(text.c_str() + i + 1, "%2X", &value) != 1) return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return !out.empty();
}

}  // namespace

int32_t CKeyPins::SetFile(const std::string& file) {
  std::map<std::string, std::string> pinned;
  if (!file.empty()) {
    std::ifstream in(file);
    // A file that does not exist yet is no error: the pins start empty and the first Save creates
    // it. On any other failure the pins held so far stay as they are.
    if (!in && errno != ENOENT) return VANLINK_ERR_ARGUMENT;
    // Lines "fingerprint unit"; anything else is passed over.
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string fingerprint, escaped, unit;
      if (words >> fingerprint >> escaped && vanlink::IsFingerprint(fingerprint) && Unescape(escaped, unit))
        pinned[unit] = fingerprint;
    }
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_file = file;
  m_pinned = std::move(pinned);
  m_presented.clear();
  return VANLINK_OK;
}

CKeyPins::Verdict CKeyPins::Check(const std::string& unit, const std::string& fingerprint) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_pinned.find(unit);
  if (found == m_pinned.end()) {
    m_pinned[unit] = fingerprint;
    m_presented.erase(unit);
    Save();
    return Verdict::FirstUse;
  }
  if (found->second == fingerprint) return Verdict::Trusted;
  // The pin itself stays; a later refused key replaces this one, so Accept takes the latest.
  m_presented[unit] = fingerprint;
  return Verdict::Changed;
}

void CKeyPins::NoteRefused(const std::string& unit, const std::string& fingerprint) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_presented[unit] = fingerprint;
}

// Both values are read under one lock, so they belong to the same moment.
void CKeyPins::Get(const std::string& unit, std::string& pinned, std::string& presented) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto p = m_pinned.find(unit);
  pinned = p == m_pinned.end() ? "" : p->second;
  const auto q = m_presented.find(unit);
  presented = q == m_presented.end() ? "" : q->second;
}

bool CKeyPins::Accept(const std::string& unit) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_presented.find(unit);
  if (found == m_presented.end()) return false;
  m_pinned[unit] = found->second;
  // Erased only after its value has been copied into the pins, as found points into this map.
  m_presented.erase(found);
  Save();
  return true;
}

void CKeyPins::Forget(const std::string& unit) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pinned.erase(unit);
  // The refused key goes too, so a later Accept cannot pin a key shown before the unit was
  // forgotten.
  m_presented.erase(unit);
  Save();
}

// Does not save: the file on disk keeps its pins for the next SetFile.
void CKeyPins::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_file.clear();
  m_pinned.clear();
  m_presented.clear();
}

// Writes the pins alone, one line per unit. On a failure the previous file stays and the pins
// still hold in memory.
void CKeyPins::Save() {
  if (m_file.empty()) return;
  std::string text;
  for (const auto& [unit, fingerprint] : m_pinned) text += fingerprint + " " + Escape(unit) + "\n";
  // Written beside the file and renamed over it, so a failure never leaves half a file.
  const std::string temporary = m_file + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The result of close counts as well, since some file systems report a failed write only then.
  const bool closed = close(fd) == 0;
  if (written && closed && rename(temporary.c_str(), m_file.c_str()) == 0) return;
  unlink(temporary.c_str());
}
