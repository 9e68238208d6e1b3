#pragma once

// The player's settings file: every key it knows, with its section and default, in
// one table; where the file lives; reading it with the defaults applied and writing
// it so that a failure is reported and never leaves a truncated file.
//
// The file is the user's $XDG_CONFIG_HOME/lumo/config.ini (~/.config/lumo/config.ini
// when the variable is unset or not absolute), made from the shipped default on the
// first start. GUI thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ConfigKey {
  const char* section;
  const char* key;
  const char* defaultValue;  // the value when the file or the key is missing
  const char* meaning;
};

inline constexpr ConfigKey kLanguageKey{"LanguageSet", "Language", "",
                                        "the language file: a path absolute or relative to the program's share folder"};
inline constexpr ConfigKey kStreamKey{"RealTimeVideoSet", "Stream", "0",
                                      "live stream choice: 0 the first, any other number the second"};
// Without a value the folders in use are the user's pictures and videos folders.
inline constexpr ConfigKey kPicturePathKey{"PathSet", "PicPath", "", "folder for snapshots"};
inline constexpr ConfigKey kVideoPathKey{"PathSet", "VideoPath", "", "folder for downloads and exports"};

// The login of live connections; the password is never logged or shown.
inline constexpr ConfigKey kLiveUserKey{"RealTimeVideoSet", "User", "admin", "user name of live connections"};
inline constexpr ConfigKey kLivePasswordKey{"RealTimeVideoSet", "Password", "admin", "password of live connections"};
inline constexpr ConfigKey kSearchAddressesKey{
    "DeviceSearch", "Addresses", "",
    "addresses a device search asks, separated by commas or spaces; empty: the local network (broadcast)"};
inline constexpr ConfigKey kUnitAddressesKey{"DeviceSearch", "Units", "",
                                             "units added by address, separated by commas"};
// Written by the player itself each time Add Files is used.
inline constexpr ConfigKey kAddFilesFolderKey{"LocalFiles", "AddFolder", "",
                                              "the folder Add Files opens in: the one last used"};
inline constexpr ConfigKey kRecentFilesKey{"Recent", "Files", "",
                                           "the recordings played last and where each was left (the player's own)"};

// How the main window shows pictures, and what it keeps from one start to the next.
inline constexpr ConfigKey kKeepShapeKey{"PictureSet", "KeepShape", "0",
                                         "1: each picture keeps its shape in its window (black bars); 0: it fills it"};
inline constexpr ConfigKey kSplitKey{"WindowSet", "Split", "4", "the grid's layout: 4, 8, 9 or 16 windows"};
inline constexpr ConfigKey kSoundKey{"WindowSet", "Sound", "1", "the window whose sound plays: 0 none, else 1.."};
inline constexpr ConfigKey kVolumeKey{"WindowSet", "Volume", "100", "the sound's volume in percent, 0..100"};
inline constexpr ConfigKey kGeometryKey{"WindowSet", "Geometry", "",
                                        "the main window's place and size, x,y,width,height; empty: maximised"};

// The map beside the grid.
inline constexpr ConfigKey kMapShownKey{"MapSet", "Shown", "0", "the map is shown beside the grid: 1 yes, 0 no"};
inline constexpr ConfigKey kTileServerKey{
    "MapSet", "TileServer", "",
    "map tiles: an http(s) URL with {z}, {x} and {y} (OpenStreetMap style); empty: a plain map without tiles"};

// Terminals of the national standards (JT/T 808 and JT/T 1078), off until enabled.
inline constexpr ConfigKey kJt808EnabledKey{"JT808", "Enabled", "0",
                                            "1: terminals of JT/T 808 and JT/T 1078 may dial in; 0: not"};
inline constexpr ConfigKey kJt808PortKey{"JT808", "Port", "7611", "the TCP and UDP port terminals dial in to"};
inline constexpr ConfigKey kJt808MediaAddressKey{
    "JT808", "MediaAddress", "", "the address terminals send video to; empty: the address each one reached"};

inline constexpr const ConfigKey* kConfigKeys[] = {&kMapShownKey, &kTileServerKey,
                                                   &kJt808EnabledKey, &kJt808PortKey, &kJt808MediaAddressKey,
                                                   &kLanguageKey,    &kStreamKey,       &kPicturePathKey,
                                                   &kVideoPathKey,   &kLiveUserKey,     &kLivePasswordKey,
                                                   &kSearchAddressesKey, &kUnitAddressesKey, &kKeepShapeKey,
                                                   &kSplitKey,       &kSoundKey,        &kVolumeKey,
                                                   &kGeometryKey,    &kAddFilesFolderKey, &kRecentFilesKey};

// Text values are read into 260-byte buffers: longer values are cut at 259 bytes.
constexpr unsigned kConfigTextSize = 260;

// The key's text in file, or defaultValue (the key's own default when null).
std::string ReadConfigText(const ConfigKey& key, const std::string& file, const char* defaultValue = nullptr);
// A value the player writes itself and that may be long (lists of walls, of recent
// files): read whole up to 64 KiB, empty when missing. section and key as written.
std::string ReadLongConfigText(const char* section, const char* key, const std::string& file);
// The key's leading decimal number, the key's default when the key is missing.
int ReadConfigInt(const ConfigKey& key, const std::string& file);

// A tile server URL the map can use: http:// or https://, with {z}, {x} and {y}, at
// most 259 characters, and nothing in it that could end a quoted text or a tag.
bool IsTileServerUrl(const std::string& url);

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
  bool Write(const std::vector<std::pair<const ConfigKey*, std::string>>& values);
  // Writes the folders (an empty one as its default), the stream choice and the live
  // connections' login.
  bool Save(const PlayerFolders& folders, int stream, const LiveLogin& login);
  const std::string& Error() const { return m_error; }

  int32_t streamType = 0;  // "Stream": 0 the first live stream, else the second

 private:
  std::string m_file;
  std::string m_error;
};
