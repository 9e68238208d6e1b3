/*
 * Reads and writes the settings file through the profile functions, checking what it reads against
 * each key's rule. CSettings holds the file's path and no copy of its values apart from
 * streamType, so Text and Int go back to the file at each call. Its writes all pass through
 * WriteValue, which keeps the file private to the user. On a first start CreateFrom has to come
 * before the other calls, as it puts the file in place.
 */
#include "app/services/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/services/language_x.h"
#include "platform/profile.h"
#include "platform/sys.h"

namespace {

// An unset and an empty HOME are treated alike: the password database is asked next, and "/" is
// the last resort.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* user = getpwuid(getuid());
  return user && user->pw_dir ? user->pw_dir : "/";
}

std::string StandardFolder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  return folder.isEmpty() ? HomeFolder() : folder.toStdString();
}

}  // namespace

std::string ReadConfigText(const ConfigKey& key, const std::string& file, const char* defaultValue) {
  const char* fallback = defaultValue ? defaultValue : key.defaultValue;
  const std::string value = GetPrivateProfileText(key.section, key.key, fallback, file.c_str());
  // The fallback is returned without being checked itself, so a default may be a text its own rule
  // would refuse.
  return key.rule.acceptsText && !key.rule.acceptsText(value) ? fallback : value;
}

std::string ReadLongConfigText(const char* section, const char* key, const std::string& file) {
  return GetPrivateProfileText(section, key, "", file.c_str());
}

// A missing key takes the number its default text starts with. With a rule of 1 to 10, a stored 0
// becomes 1 when the rule clamps, and rule.fallback, which need not be the default, when it does
// not. acceptsNumber is not asked for a clamped key.
int ReadConfigInt(const ConfigKey& key, const std::string& file) {
  const int value =
      static_cast<int>(GetPrivateProfileInt(key.section, key.key, LeadingDecimal(key.defaultValue), file.c_str()));
  const ConfigRule& rule = key.rule;
  if (rule.clamp) return std::clamp(value, rule.low, rule.high);
  const bool accepted = value >= rule.low && value <= rule.high && (!rule.acceptsNumber || rule.acceptsNumber(value));
  return accepted ? value : rule.fallback;
}

bool IsTileServerSetting(const std::string& text) { return text.empty() || IsTileServerUrl(text); }

// Checks the form alone: four whole numbers between commas, blanks around them allowed. "10,
// -5,800,600" passes; "10,20,800" has three fields and fails, as does a number too large for an
// int.
bool IsWindowPlaceSetting(const std::string& text) {
  if (text.empty()) return true;
  const QStringList fields = QString::fromStdString(text).split(',');
  return fields.size() == 4 && std::all_of(fields.begin(), fields.end(), [](const QString& field) {
           bool number = false;
           field.trimmed().toInt(&number);
           return number;
         });
}

bool IsTileServerUrl(const std::string& url) {
  // rfind from position 0 tests the prefix alone; the schemes count in lower case only.
  if (url.size() > kMaxTileServerUrl || !(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)) return false;
  // The casts keep bytes from 0x80 up from being negative, so the 0x7F test catches them. A NUL
  // has to be refused before strchr, which would find it as the end of its list.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || std::strchr("\"'<>\\`", c))
      return false;
  for (const char* field : {"{z}", "{x}", "{y}"})
    if (url.find(field) == std::string::npos) return false;
  return true;
}

std::string DefaultPictureFolder() { return StandardFolder(QStandardPaths::PicturesLocation); }
std::string DefaultVideoFolder() { return StandardFolder(QStandardPaths::MoviesLocation); }

CSettings::CSettings(std::string file) : m_file(std::move(file)) {}

std::string CSettings::UserFile() {
  // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = configHome && configHome[0] == '/' ? configHome : HomeFolder() + "/.config";
  return folder + "/lumo/config.ini";
}

bool CSettings::CreateFrom(const std::string& defaultFile) {
  const QString file = QString::fromStdString(m_file);
  if (QFileInfo::exists(file)) return true;
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
    m_error = "cannot make the folder " + QFileInfo(file).absolutePath().toStdString();
    return false;
  }
  // Copied through a temporary file, so that a failed copy leaves no partial settings.
  // The file holds the live login: the user's alone (later writes keep the mode).
  const QString temporary = file + ".new";
  // QFile::copy does not overwrite, so a leftover of an interrupted start would make each later
  // copy fail.
  QFile::remove(temporary);
  // The permissions are narrowed before the rename, so the file never carries its final name while
  // others can read it. A failure at one step skips the rest.
  if (!QFile::copy(QString::fromStdString(defaultFile), temporary) ||
      !QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner) ||
      !QFile::rename(temporary, file)) {
    QFile::remove(temporary);
    m_error = "cannot copy " + defaultFile + " to " + m_file;
    return false;
  }
  return true;
}

void CSettings::Load() { streamType = Int(kStreamKey); }

PlayerFolders CSettings::Folders() const {
  PlayerFolders folders{Text(kPicturePathKey), Text(kVideoPathKey)};
  if (folders.picturePath.empty()) folders.picturePath = DefaultPictureFolder();
  if (folders.videoPath.empty()) folders.videoPath = DefaultVideoFolder();
  return folders;
}

bool CSettings::KeepPrivate() {
  const QString file = QString::fromStdString(m_file);
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther;
  // A missing file counts as private: there is nothing to narrow yet.
  if (!QFileInfo::exists(file) || !(QFile::permissions(file) & others)) return true;
  if (QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner)) return true;
  m_error = "cannot make " + m_file + " readable by its owner alone";
  return false;
}

// The first KeepPrivate narrows the file before a login goes into it; the second covers a file the
// write has just created. If the second fails the result is false although the value is already
// written.
bool CSettings::WriteValue(const char* section, const char* key, const char* value) {
  if (!KeepPrivate()) return false;
  if (WritePrivateProfileString(section, key, value, m_file.c_str())) return KeepPrivate();
  m_error = std::strerror(static_cast<int>(GetLastError()));
  return false;
}

// Values written before a failure stay in the file; nothing is rolled back.
bool CSettings::Write(const std::vector<std::pair<const ConfigKey*, std::string>>& values) {
  for (const auto& [key, value] : values)
    if (!WriteValue(key->section, key->key, value.c_str())) return false;
  return true;
}

bool CSettings::WriteLong(const char* section, const char* key, const char* value) {
  return WriteValue(section, key, value);
}

bool CSettings::Save(const PlayerFolders& folders, int stream, const LiveLogin& login) {
  const std::string picture = folders.picturePath.empty() ? DefaultPictureFolder() : folders.picturePath;
  const std::string video = folders.videoPath.empty() ? DefaultVideoFolder() : folders.videoPath;
  // Any stream other than 0 is stored as "1".
  if (!Write({{&kPicturePathKey, picture}, {&kVideoPathKey, video}, {&kStreamKey, stream != 0 ? "1" : "0"},
              {&kLiveUserKey, login.user}, {&kLivePasswordKey, login.password}}))
    return false;
  // Set after the writes, so a failed Save leaves the running choice as it was.
  streamType = stream;
  return true;
}
