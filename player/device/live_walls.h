#pragma once

// Live walls kept by name: which channel of which unit each window of the grid shows,
// and the grid's layout, so that an operator's wall of several vehicles comes back
// as it was. They live in section [Walls] of the settings file: `Names` lists them,
// `Last` names the one in use at the last close (restored at start), and each wall is
// a key of its own, `W` and the hexadecimal UTF-8 of its name, whose value is the
// layout and the windows ("16;unit|address|channel|count|window;..."), every field
// percent-encoded. Everything read back is checked: a wall that does not parse is
// not offered. GUI thread.

#include <string>
#include <vector>

#include "device/live_channels.h"

struct WallWindow {
  LiveSource source;
  int window = 0;  // 0..15
};

struct LiveWall {
  std::string name;
  int split = 4;  // 4, 8, 9 or 16
  std::vector<WallWindow> windows;
};

// A wall name the store takes: 1..40 characters of UTF-8 without control characters.
bool IsWallName(const std::string& name);

// The stored value of a wall (without its name) and back; Parse is false for anything
// that is not one: a layout other than 4, 8, 9, 16, more than 16 windows, a window,
// channel or count out of range, two entries for one window, an empty or over-long
// unit ID or address.
std::string FormatWall(const LiveWall& wall);
bool ParseWall(const std::string& text, LiveWall& wall);

class WallStore {
 public:
  explicit WallStore(std::string settingsFile) : m_file(std::move(settingsFile)) {}

  // The names of the stored walls, in the order they were first saved.
  std::vector<std::string> Names() const;
  // The wall of that name; false when there is none or it does not parse.
  bool Load(const std::string& name, LiveWall& wall) const;
  // Saves (or replaces) the wall under its name; false with Error() set.
  bool Save(const LiveWall& wall);
  bool Remove(const std::string& name);
  // The wall in use at the last close; empty for none.
  std::string Last() const;
  bool SetLast(const std::string& name);
  const std::string& Error() const { return m_error; }

 private:
  bool WriteKey(const std::string& key, const char* value);

  std::string m_file;
  std::string m_error;
};
