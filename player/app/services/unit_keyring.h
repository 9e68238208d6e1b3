#pragma once

// The desktop's keyring (the Secret Service, through QtKeychain), where the player
// keeps the passwords of units with a login of their own when one answers. Whether
// one answers is asked once, asynchronously and within a bounded time; until then,
// and for good when none answers, there is no keyring and the settings file serves.
// Every call starts from the GUI thread and reports there; Available() any thread.

#include <QString>

#include <functional>

class CUnitKeyring {
 public:
  // Asks once whether a keyring answers (later calls only report), then calls done on
  // the GUI thread with the answer.
  static void Probe(std::function<void(bool available)> done);
  // The probe's answer; false until it came.
  static bool Available();
  // The unit's password: done(true, password) when it is kept, done(false, "") when
  // not or when the keyring fails.
  static void Read(const QString& unit, std::function<void(bool found, const QString& password)> done);
  // Keeps the unit's password; done(false) when the keyring refuses it.
  static void Write(const QString& unit, const QString& password, std::function<void(bool kept)> done);
  // Drops the unit's password, if any (nothing to wait for).
  static void Delete(const QString& unit);
};
