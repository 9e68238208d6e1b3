#pragma once

// The player's settings file: every key it knows, with its section and default, in
// one table, and the readers that apply the defaults.
//
// Start-up and the settings dialog address the file by the relative name
// "./config.ini" (the working directory); the main window reads the two folders from
// "config.ini" in the program's own folder.

#include <string>

struct ConfigKey {
  const char* section;
  const char* key;
  const char* defaultValue;  // the value when the file or the key is missing
  const char* meaning;
};

inline constexpr char kStartupConfigFile[] = "./config.ini";

inline constexpr ConfigKey kLanguageKey{"LanguageSet", "Language", "",
                                        "path of the language file, absolute or relative to the working directory"};
inline constexpr ConfigKey kStreamKey{"RealTimeVideoSet", "Stream", "0",
                                      "live stream choice: 0 the first, any other number the second"};
// The folder keys default to empty in the settings dialog; the main window uses
// ConfigDefaultFolder() instead.
inline constexpr ConfigKey kPicturePathKey{"PathSet", "PicPath", "", "folder for snapshots"};
inline constexpr ConfigKey kVideoPathKey{"PathSet", "VideoPath", "", "folder for downloaded recordings"};

inline constexpr const ConfigKey* kConfigKeys[] = {&kLanguageKey, &kStreamKey, &kPicturePathKey, &kVideoPathKey};

// Text values are read into 260-byte buffers: longer values are cut at 259 bytes.
constexpr unsigned kConfigTextSize = 260;

// The key's text, or defaultValue (the key's own default when null).
std::string ReadConfigText(const ConfigKey& key, const std::string& file, const char* defaultValue = nullptr);
// The key's leading decimal number, the key's default when the key is missing.
int ReadConfigInt(const ConfigKey& key, const std::string& file);
// The folder the main window falls back to for the folder keys: the user's home.
std::string ConfigDefaultFolder();
