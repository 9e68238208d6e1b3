/*
 * Reads settings through the profile functions, which are handed the key's default to use when the
 * key is missing, and finds the user's home folder.
 */
#include "app/player_config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "app/language_x.h"
#include "platform/profile.h"

std::string ReadConfigText(const ConfigKey& key, const std::string& file, const char* defaultValue) {
  char value[kConfigTextSize] = {};
  GetPrivateProfileString(key.section, key.key, defaultValue ? defaultValue : key.defaultValue, value,
                          sizeof value, file.c_str());
  return value;
}

int ReadConfigInt(const ConfigKey& key, const std::string& file) {
  return static_cast<int>(
      GetPrivateProfileInt(key.section, key.key, LeadingDecimal(key.defaultValue), file.c_str()));
}

std::string ConfigDefaultFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; then the password database decides, and "/" is the last resort.
  if (home && *home) return home;
  const passwd* user = getpwuid(getuid());
  return user && user->pw_dir ? user->pw_dir : "/";
}
