/*
 * Gives single units a login of their own, stored in the settings file with the password there or
 * in the desktop keyring. Set writes everything to the file first, hands the login to the device
 * library, and then MoveToKeyring copies the password over, dropping the file's copy once the
 * keyring has kept it. Start replays the stored logins into the library and fills an in-memory map
 * from the keyring, because the keyring answers later while Get must answer at once. Keyring
 * callbacks capture the path of the settings file and build their own CUnitLogins, so they don't
 * depend on the object that began the call.
 */
#include "app/services/unit_logins.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <mutex>

#include "app/services/unit_keyring.h"
#include "vanlink/vanlink.h"

namespace {

constexpr const char* kSection = "UnitLogins";
constexpr const char* kUnitsKey = "Units";
constexpr const char* kUserField = "User";
constexpr const char* kPasswordField = "Password";  // the password itself, when kept in the file
constexpr const char* kKeyringField = "Keyring";    // 1: the password is in the keyring
constexpr size_t kMaxLoginText = 63;                // what a unit's LOGIN carries

// Unit names come from the units themselves: in the file they are written as hex, so
// that none can end a key or a list.
std::string UnitKey(const std::string& unit) { return QByteArray::fromStdString(unit).toHex().toStdString(); }
// Unit "A-1" and field "User" give "412d31.User". The dot is no hex digit, so it marks where the
// unit ends and the field begins.
std::string FieldKey(const std::string& unit, const char* field) { return UnitKey(unit) + "." + field; }

// A value read back whole: the file trims blanks outside double quotes and drops
// quotes that enclose a value.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The passwords read from the keyring in this run, by unit. Any thread.
struct KeyringPasswords {
  std::mutex lock;  // guards passwords; held only to copy one in or out
  std::map<std::string, std::string> passwords;
};

// Built on first use, which the language makes safe when several threads arrive together.
KeyringPasswords& Remembered() {
  static KeyringPasswords remembered;
  return remembered;
}

// A null password drops the entry. An empty one is stored as a password, so a login without a
// password still counts as read.
void RememberPassword(const std::string& unit, const std::string* password) {
  KeyringPasswords& remembered = Remembered();
  std::lock_guard<std::mutex> guard(remembered.lock);
  if (password)
    remembered.passwords[unit] = *password;
  else
    remembered.passwords.erase(unit);
}

// Leaves *password untouched when nothing is held. The text is copied out under the lock, as
// another thread may replace the entry right afterwards.
bool RememberedPassword(const std::string& unit, std::string* password) {
  KeyringPasswords& remembered = Remembered();
  std::lock_guard<std::mutex> guard(remembered.lock);
  const auto found = remembered.passwords.find(unit);
  if (found == remembered.passwords.end()) return false;
  *password = found->second;
  return true;
}

}  // namespace

// Opens the settings by path instead of keeping a reference to the caller's object.
CUnitLogins::CUnitLogins(const CSettings& settings) : m_settings(settings.File()) {}

// Counts bytes, not characters, so accented letters use up the limit sooner. The cast matters
// where char is signed: a UTF-8 byte such as 0xC3 would be -61 and count as a control character.
// An empty text passes, which lets Set take an empty password.
bool CUnitLogins::IsLoginText(const std::string& text) {
  return text.size() <= kMaxLoginText &&
         std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Callers take an empty result as a field that is not there.
std::string CUnitLogins::Read(const std::string& unit, const char* field) const {
  return ReadLongConfigText(kSection, FieldKey(unit, field).c_str(), m_settings.File());
}

// Callers pass a null value to drop a field. On failure the error is copied here, so Error() tells
// why the public call returned false.
bool CUnitLogins::WriteField(const std::string& unit, const char* field, const char* value) {
  if (m_settings.WriteLong(kSection, FieldKey(unit, field).c_str(), value)) return true;
  m_error = m_settings.Error();
  return false;
}

// The list alone does not make a login: a listed unit without a user name is skipped, as is an
// entry that decodes to nothing.
std::vector<std::string> CUnitLogins::Units() const {
  std::vector<std::string> units;
  const QStringList keys =
      QString::fromStdString(ReadLongConfigText(kSection, kUnitsKey, m_settings.File())).split(',', Qt::SkipEmptyParts);
  for (const QString& key : keys) {
    const std::string unit = QByteArray::fromHex(key.toLatin1()).toStdString();
    if (!unit.empty() && !Read(unit, kUserField).empty()) units.push_back(unit);
  }
  return units;
}

// Units "A-1" and "B" are written as "412d31,42"; hex has no comma, so Units can split the text
// again.
bool CUnitLogins::WriteUnits(const std::vector<std::string>& units) {
  QStringList keys;
  for (const std::string& unit : units) keys.append(QString::fromStdString(UnitKey(unit)));
  if (m_settings.WriteLong(kSection, kUnitsKey, keys.join(',').toLatin1().constData())) return true;
  m_error = m_settings.Error();
  return false;
}

// The user name decides whether there is a login at all. Without the keyring mark the password is
// looked for in the file, even if it is empty there.
CUnitLogins::Place CUnitLogins::Where(const std::string& unit) const {
  if (Read(unit, kUserField).empty()) return Place::None;
  return Read(unit, kKeyringField) == "1" ? Place::Keyring : Place::SettingsFile;
}

// User name and password always come from the same login: while a keyring password is still
// missing from memory, the whole live login is returned, not the unit's user name with a wrong
// password.
LiveLogin CUnitLogins::Get(const std::string& unit) const {
  LiveLogin own{Read(unit, kUserField), {}};
  switch (Where(unit)) {
    case Place::SettingsFile: own.password = Read(unit, kPasswordField); return own;
    // Until the keyring has answered, the live login.
    case Place::Keyring: return RememberedPassword(unit, &own.password) ? own : m_settings.Login();
    case Place::None: break;
  }
  return m_settings.Login();
}

bool CUnitLogins::Set(const std::string& unit, const LiveLogin& login) {
  if (login.user.empty()) return Forget(unit);
  // Checked before the first write, so a refused login leaves the stored one as it was.
  if (unit.empty() || !IsLoginText(login.user) || !IsLoginText(login.password)) {
    m_error = "a user name and password of at most 63 characters, without control characters";
    return false;
  }
  std::vector<std::string> units = Units();
  // Changing an existing login must not list its unit twice.
  if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
  if (!WriteField(unit, kUserField, Quoted(login.user).c_str())) return false;
  // The password in the file first: nothing is lost if the keyring then fails.
  if (!WriteField(unit, kPasswordField, Quoted(login.password).c_str()) || !WriteField(unit, kKeyringField, nullptr) ||
      !WriteUnits(units))
    return false;
  // The map may still hold the password this login replaces.
  RememberPassword(unit, nullptr);
  VANLINK_SetUnitLogin(unit.c_str(), login.user.c_str(), login.password.c_str());
  // Before the probe has answered, the password simply stays in the file; the callback in Start
  // lists the units afresh and moves it then.
  if (CUnitKeyring::Available()) MoveToKeyring(unit);
  return true;
}

// The password is captured along with the unit, so the callback can tell whether the file still
// holds the one that was sent.
void CUnitLogins::MoveToKeyring(const std::string& unit) {
  const std::string password = Read(unit, kPasswordField);
  const std::string file = m_settings.File();
  CUnitKeyring::Write(QString::fromStdString(unit), QString::fromStdString(password),
                      [file, unit, password](bool kept) {
                        // Left in the file when the keyring refuses it.
                        if (!kept) return;
                        CUnitLogins logins{CSettings(file)};
                        // Forgotten meanwhile: not kept in the keyring either.
                        if (logins.Where(unit) == Place::None) return CUnitKeyring::Delete(QString::fromStdString(unit));
                        // Changed meanwhile: the later write moves the new one.
                        if (logins.Where(unit) != Place::SettingsFile || logins.Read(unit, kPasswordField) != password)
                          return;
                        // Remembered before the mark is written: Get may run on another thread,
                        // and on seeing the mark it looks in the map.
                        RememberPassword(unit, &password);
                        // Mark first, then removal. If the mark cannot be written, the password
                        // stays in the file and Where still points there.
                        if (logins.WriteField(unit, kKeyringField, "1")) logins.WriteField(unit, kPasswordField, nullptr);
                      });
}

bool CUnitLogins::Forget(const std::string& unit) {
  std::vector<std::string> units = Units();
  // Asked before the fields are removed; afterwards Where would answer None.
  const bool inKeyring = Where(unit) == Place::Keyring;
  units.erase(std::remove(units.begin(), units.end(), unit), units.end());
  if (!WriteField(unit, kUserField, nullptr) || !WriteField(unit, kPasswordField, nullptr) ||
      !WriteField(unit, kKeyringField, nullptr) || !WriteUnits(units))
    return false;
  RememberPassword(unit, nullptr);
  // The entry is also dropped when the file holds the password, since Set clears the mark without
  // deleting an older keyring entry.
  if (inKeyring || CUnitKeyring::Available()) CUnitKeyring::Delete(QString::fromStdString(unit));
  VANLINK_SetUnitLogin(unit.c_str(), nullptr, nullptr);
  return true;
}

void CUnitLogins::Start() {
  for (const std::string& unit : Units())
    if (Where(unit) == Place::SettingsFile) {
      // For these units Get reads the file alone, so their logins are ready without the keyring.
      const LiveLogin login = Get(unit);
      VANLINK_SetUnitLogin(unit.c_str(), login.user.c_str(), login.password.c_str());
    }
  const std::string file = m_settings.File();
  CUnitKeyring::Probe([file](bool available) {
    if (!available) return;
    // The units are read again here, because logins may have been set or forgotten while the probe
    // was waiting.
    CUnitLogins logins{CSettings(file)};
    for (const std::string& unit : logins.Units()) {
      if (logins.Where(unit) == Place::SettingsFile) {
        logins.MoveToKeyring(unit);
        continue;
      }
      CUnitKeyring::Read(QString::fromStdString(unit), [file, unit](bool found, const QString& password) {
        if (!found) return;  // the live login meanwhile
        const std::string text = password.toStdString();
        RememberPassword(unit, &text);
        // Get chooses by the place recorded now: if Set has put a newer password in the file
        // meanwhile, that one is handed on and not the one just read.
        const LiveLogin login = CUnitLogins(CSettings(file)).Get(unit);
        VANLINK_SetUnitLogin(unit.c_str(), login.user.c_str(), login.password.c_str());
      });
    }
  });
}
