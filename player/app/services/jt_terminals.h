#pragma once

// The player's side of the JT/T 808 service: its settings (enabled, port, media
// address: the [JT808] keys of the settings file) applied to the device library, and
// the operator's decision on each terminal, kept in "jt808-terminals" beside the
// settings file (readable by the user alone, as it holds the authentication codes
// the player issued): one line a terminal, "<phone> accepted <code>" or "<phone> refused".
// GUI thread.

#include <QString>
#include <map>
#include <string>

#include "app/services/settings.h"
#include "vanlink/vanlink.h"

class CJtTerminalList {
 public:
  // The decisions kept beside the settings file.
  explicit CJtTerminalList(const CSettings& settings);
  // Accepting issues a code once and keeps it; refusing forgets it. False (with
  // Error()) when the file cannot be written.
  bool Accept(const std::string& phone);
  bool Refuse(const std::string& phone);
  // What VANLINK_SetJT808Accepted takes.
  std::string LibraryList() const;
  const std::string& Error() const { return m_error; }

 private:
  bool Save();
  std::string m_file, m_error;
  std::map<std::string, std::string> m_accepted;  // phone -> code
  std::map<std::string, bool> m_refused;
};

// Starts, restarts or stops the service as the settings say and hands it the
// decisions: VANLINK_OK, or the service's failure to listen.
int32_t ApplyJt808Settings(const CSettings& settings);

// A JT/T terminal's row texts: the phone number of its device ID, and what it
// registered with (a waiting one marked so).
bool IsJtTerminal(const DeviceInfoRecord& record);
QString JtPhone(const DeviceInfoRecord& record);
QString JtDescription(const DeviceInfoRecord& record);
