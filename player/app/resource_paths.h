#pragma once

// Where the program finds its files: "the program's folder" is the folder of the
// executable; resources (skin pictures, language files, the default config.ini) lie
// beside it in the build tree and in the install prefix's share/lumo when installed.

#include <string>

// The folder of the running executable, without a trailing '/'.
std::string ProgramFolder();
// The folder holding "bmp/" and the language files: the program's folder when it
// has a "bmp" folder, else the installed share/lumo, else the program's folder.
std::string ResourceFolder();
// The skin folder with its trailing '/': ResourceFolder() + "/bmp/".
std::string SkinFolder();
