#pragma once

// The player's settings file: where it lives; reading its keys (config_keys.h, one
// table) whole, with their defaults and checks applied; and writing it so that a
// failure is reported and never leaves a truncated file.
//
// The file is the user's $XDG_CONFIG_HOME/lumo/config.ini (~/.config/lumo/config.ini
// when the variable is unset or not absolute), made from the shipped default on the
// first start. GUI thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/services/config_keys.h"

// The key's whole text in file, or defaultValue (the key's own default when null)
// when it is missing or its rule refuses it.
std::string ReadConfigText(const ConfigKey& key, const std::string& file, const char* defaultValue = nullptr);
// A value the player writes itself under a key of its own making (lists of walls),
// read whole; empty when missing. section and key as written.
std::string ReadLongConfigText(const char* section, const char* key, const std::string& file);
// The key's leading decimal number, the key's default when the key is missing, as its
// rule takes it (clamped, or its fallback).
int ReadConfigInt(const ConfigKey& key, const std::string& file);

// The snapshot and the download folders a user has by default: the XDG pictures and
// videos folders (the home folder when there is none).
std::string DefaultPictureFolder();
std::string DefaultVideoFolder();

// The folders snapshots and downloads go to.
struct PlayerFolders {
  std::string picturePath;
  std::string videoPath;
};

// The user name and password of live connections.
struct LiveLogin {
  std::string user;
  std::string password;
};

class CSettings {
 public:
  // The settings in file (not read or made yet).
  explicit CSettings(std::string file);

  // $XDG_CONFIG_HOME/lumo/config.ini, else $HOME/.config/lumo/config.ini.
  static std::string UserFile();

  // Makes the file (and its folder) as a copy of defaultFile when it does not exist;
  // false with Error() when it cannot be made. An existing file is left as it is.
  bool CreateFrom(const std::string& defaultFile);
  // Reads what the program keeps at run time: streamType.
  void Load();

  const std::string& File() const { return m_file; }
  std::string Text(const ConfigKey& key) const { return ReadConfigText(key, m_file); }
  int Int(const ConfigKey& key) const { return ReadConfigInt(key, m_file); }
  // The folders in use: the file's, else the default ones.
  PlayerFolders Folders() const;
  LiveLogin Login() const { return {Text(kLiveUserKey), Text(kLivePasswordKey)}; }

  // Writes each value in turn, each write replacing the whole file at once; stops
  // at the first failure and returns false with Error() saying why.
  // The file holds logins: it is kept readable and writable by the user alone
  // (mode 0600), made so before each write, which keeps the mode.
  bool Write(const std::vector<std::pair<const ConfigKey*, std::string>>& values);
  // Writes a value under a key of the player's own making (ReadLongConfigText); a null
  // value removes the key. False with Error() saying why.
  bool WriteLong(const char* section, const char* key, const char* value);
  // Writes the folders (an empty one as its default), the stream choice and the live
  // connections' login.
  bool Save(const PlayerFolders& folders, int stream, const LiveLogin& login);
  const std::string& Error() const { return m_error; }

  int32_t streamType = 0;  // "Stream": 0 the first live stream, else the second

 private:
  bool KeepPrivate();
  bool WriteValue(const char* section, const char* key, const char* value);

  std::string m_file;
  std::string m_error;
};
