#pragma once

// Where the program finds its files, from its own executable and never from the
// working folder. In the build tree the engine, the skin ("bmp/"), the language files
// and the default config.ini lie beside the program; installed under a prefix P the
// program is P/bin/lumo_player, the engine and its libraries P/lib/lumo and the rest
// P/share/lumo.

#include <string>

// The folder of the running executable, without a trailing '/'.
std::string ProgramFolder();
// The folder holding "bmp/", the language files and the default config.ini.
std::string ResourceFolder();
// The skin folder with its trailing '/': ResourceFolder() + "/bmp/".
std::string SkinFolder();
// The folder holding liblumo_decode.so.
std::string EngineFolder();
// A path from the settings: absolute as it stands, relative to ResourceFolder()
// otherwise; empty stays empty.
std::string ResourcePath(const std::string& path);
