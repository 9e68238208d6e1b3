#pragma once

// Every key of the player's settings file, listed once: its section and name, its type,
// its default, what a value must be and what is read instead of one that is not, and
// what it means. A key is added with one line of LUMO_CONFIG_TABLE. Values are read
// whole, however long. No state; any thread.

#include <climits>
#include <string>

// How a value is read.
enum class ConfigType {
  Text,    // the whole text
  Number,  // the leading decimal number
  Flag,    // a number: 0 off, any other number on
};

// What a value must be. A number outside [low, high] is clamped into it (clamp), or else
// read as fallback, as is one that acceptsNumber refuses; a text that acceptsText
// refuses is read as the key's default.
struct ConfigRule {
  int low = INT_MIN;
  int high = INT_MAX;
  bool clamp = false;
  int fallback = 0;
  bool (*acceptsNumber)(int) = nullptr;
  bool (*acceptsText)(const std::string&) = nullptr;
};

struct ConfigKey {
  const char* section;
  const char* key;
  ConfigType type;
  const char* defaultValue;  // the value when the file or the key is missing
  ConfigRule rule;
  const char* meaning;
};

// The longest tile server URL the map takes (it goes into the map's page).
constexpr size_t kMaxTileServerUrl = 259;

// A tile server URL the map can use: http:// or https://, with {z}, {x} and {y}, at
// most kMaxTileServerUrl characters, and nothing in it that could end a quoted text or
// a tag.
bool IsTileServerUrl(const std::string& url);
// A TileServer value: empty (a plain map) or a tile server URL.
bool IsTileServerSetting(const std::string& text);
// A Geometry value: empty, or four whole numbers "x,y,width,height".
bool IsWindowPlaceSetting(const std::string& text);
constexpr bool IsGridLayout(int windows) { return windows == 4 || windows == 8 || windows == 9 || windows == 16; }

inline constexpr ConfigRule kAnyValue{};
inline constexpr ConfigRule kGridLayoutRule{4, 16, false, 4, IsGridLayout};
inline constexpr ConfigRule kSoundWindowRule{0, 16, false, 1};  // 0 none, else a window of the largest grid
inline constexpr ConfigRule kPercentRule{0, 100, true};
inline constexpr ConfigRule kPortRule{1, 65535, false, 0};  // 0: no port, the service stays off
inline constexpr ConfigRule kTileServerRule{INT_MIN, INT_MAX, false, 0, nullptr, IsTileServerSetting};
inline constexpr ConfigRule kWindowPlaceRule{INT_MIN, INT_MAX, false, 0, nullptr, IsWindowPlaceSetting};

// X(name, section, key, type, default, rule, meaning); the key's constant is k<name>Key.
#define LUMO_CONFIG_TABLE(X)                                                                                        \
  X(Language, "LanguageSet", "Language", Text, "", kAnyValue,                                                      \
    "the language file: a path absolute or relative to the program's share folder")                               \
  X(Stream, "RealTimeVideoSet", "Stream", Number, "0", kAnyValue,                                                  \
    "live stream choice: 0 the first, any other number the second")                                                \
  /* Without a value the folders in use are the user's pictures and videos folders. */                            \
  X(PicturePath, "PathSet", "PicPath", Text, "", kAnyValue, "folder for snapshots")                                \
  X(VideoPath, "PathSet", "VideoPath", Text, "", kAnyValue, "folder for downloads and exports")                    \
  /* The login of live connections; the password is never logged or shown. */                                     \
  X(LiveUser, "RealTimeVideoSet", "User", Text, "admin", kAnyValue, "user name of live connections")               \
  X(LivePassword, "RealTimeVideoSet", "Password", Text, "admin", kAnyValue, "password of live connections")        \
  X(SearchAddresses, "DeviceSearch", "Addresses", Text, "", kAnyValue,                                             \
    "addresses a device search asks, separated by commas or spaces; empty: the local network (broadcast)")         \
  X(UnitAddresses, "DeviceSearch", "Units", Text, "", kAnyValue, "units added by address, separated by commas")    \
  /* Written by the player itself each time Add Files is used. */                                                 \
  X(AddFilesFolder, "LocalFiles", "AddFolder", Text, "", kAnyValue, "the folder Add Files opens in: the one last used") \
  X(RecentFiles, "Recent", "Files", Text, "", kAnyValue,                                                           \
    "the recordings played last and where each was left (the player's own)")                                      \
  /* How the main window shows pictures, and what it keeps from one start to the next. */                         \
  X(KeepShape, "PictureSet", "KeepShape", Flag, "0", kAnyValue,                                                    \
    "on: each picture keeps its shape in its window (black bars); off: it fills it")                              \
  X(Split, "WindowSet", "Split", Number, "4", kGridLayoutRule, "the grid's layout: its number of windows")         \
  X(Sound, "WindowSet", "Sound", Number, "1", kSoundWindowRule, "the window whose sound plays: 0 none")             \
  X(Volume, "WindowSet", "Volume", Number, "100", kPercentRule, "the sound's volume in percent")                   \
  X(Geometry, "WindowSet", "Geometry", Text, "", kWindowPlaceRule,                                                 \
    "the main window's place and size, x,y,width,height; empty: maximised")                                       \
  /* The map beside the grid. */                                                                                  \
  X(MapShown, "MapSet", "Shown", Flag, "0", kAnyValue, "the map is shown beside the grid")                         \
  X(TileServer, "MapSet", "TileServer", Text, "", kTileServerRule,                                                 \
    "map tiles: an http(s) URL with {z}, {x} and {y} (OpenStreetMap style); empty: a plain map without tiles")     \
  /* Terminals of the national standards (JT/T 808 and JT/T 1078), off until enabled. */                          \
  X(Jt808Enabled, "JT808", "Enabled", Flag, "0", kAnyValue, "terminals of JT/T 808 and JT/T 1078 may dial in")     \
  X(Jt808Port, "JT808", "Port", Number, "7611", kPortRule, "the TCP and UDP port terminals dial in to")            \
  X(Jt808MediaAddress, "JT808", "MediaAddress", Text, "", kAnyValue,                                               \
    "the address terminals send video to; empty: the address each one reached")

#define LUMO_CONFIG_KEY(name, section, key, type, defaultValue, rule, meaning) \
  inline constexpr ConfigKey k##name##Key{section, key, ConfigType::type, defaultValue, rule, meaning};
LUMO_CONFIG_TABLE(LUMO_CONFIG_KEY)
#undef LUMO_CONFIG_KEY

// Every key of the table, in its order.
inline constexpr const ConfigKey* kConfigKeys[] = {
#define LUMO_CONFIG_ITEM(name, section, key, type, defaultValue, rule, meaning) &k##name##Key,
    LUMO_CONFIG_TABLE(LUMO_CONFIG_ITEM)
#undef LUMO_CONFIG_ITEM
};
