#pragma once

// The keys the player trusts: one per unit, named as the calls name it (an address, or
// a dialled-in unit's device ID). A unit's key is pinned the first time it shows one
// (trust on first use); from then on only that key is taken, until the operator accepts
// the unit's new key or forgets the unit. The pins live in a file of their own
// (VANLINK_SetKeyStore), rewritten whole on every change and readable by its owner alone.
//
// Lock: m_lock guards every field and the file's writing; nothing else is taken under
// it (any thread may check a key: receivers, the login service's thread, callers).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CKeyPins {
 public:
  enum class Verdict { Trusted, FirstUse, Changed };

  // Loads the pins of file (kept updated from then on); empty: in memory only.
  // VANLINK_ERR_ARGUMENT when the file exists and cannot be read.
  int32_t SetFile(const std::string& file);
  // The verdict on the key a unit showed. FirstUse pins it; Changed keeps it as the
  // unit's presented key, for the operator to see and perhaps accept.
  Verdict Check(const std::string& unit, const std::string& fingerprint);
  // Keeps a key refused for another reason (its ID is held) as the unit's presented one.
  void NoteRefused(const std::string& unit, const std::string& fingerprint);
  // The pinned fingerprint and the last refused one (each empty when none).
  void Get(const std::string& unit, std::string& pinned, std::string& presented);
  // Pins the last refused key; false when there is none.
  bool Accept(const std::string& unit);
  // Forgets the unit's pin: its next key is pinned as on first use.
  void Forget(const std::string& unit);
  // Every pin forgotten and the file let go (the library's uninitialisation).
  void Reset();

 private:
  void Save();  // under m_lock

  std::mutex m_lock;
  std::string m_file;
  std::map<std::string, std::string> m_pinned;     // unit -> fingerprint
  std::map<std::string, std::string> m_presented;  // unit -> a refused fingerprint
};
