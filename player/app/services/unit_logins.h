#pragma once

// The logins of units that have one of their own; a unit without one uses the live
// login of the settings. A unit is what its sessions go to: an address, or a dialled-in
// unit's device ID.
//
// The user names and the list of units are kept in the settings file ([UnitLogins]);
// each password in the desktop's keyring when one answers (unit_keyring.h), else in
// the settings file, which is readable by the user alone. Passwords read from the
// keyring are held in memory for the run. Every login is handed to the device library
// (VANLINK_SetUnitLogin) for the calls that carry none. No login is ever logged.
//
// Get from any thread; the rest on the GUI thread.

#include <string>
#include <vector>

#include "app/services/settings.h"

class CUnitLogins {
 public:
  // Where a unit's password is kept.
  enum class Place { None, SettingsFile, Keyring };

  explicit CUnitLogins(const CSettings& settings);

  // At start: every login kept in the file goes to the device library at once; the
  // keyring is asked for (once, without waiting), and when one answers the passwords
  // kept there are read into memory and handed on as they come, and those kept in
  // the file move to it.
  void Start();

  // The unit's own login, else the live login.
  LiveLogin Get(const std::string& unit) const;
  // Where the unit's own password is kept (None: it has no login of its own).
  Place Where(const std::string& unit) const;
  // The units with a login of their own.
  std::vector<std::string> Units() const;

  // Gives the unit a login of its own (an empty user name: forgets it); false with
  // Error() when the login is no valid one or the file cannot be written.
  bool Set(const std::string& unit, const LiveLogin& login);
  // The unit uses the live login again; its password leaves the file and the keyring.
  bool Forget(const std::string& unit);
  const std::string& Error() const { return m_error; }

  // A user name or password a unit can take: at most 63 bytes, no control character.
  static bool IsLoginText(const std::string& text);

 private:
  std::string Read(const std::string& unit, const char* field) const;
  bool WriteField(const std::string& unit, const char* field, const char* value);
  bool WriteUnits(const std::vector<std::string>& units);
  void MoveToKeyring(const std::string& unit);

  CSettings m_settings;
  std::string m_error;
};
