// lumo_player: the desktop client for mobile video recorders.

#include <cstdio>
#include <cstring>

#include "app/lumo_player_app.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::puts(
          "usage: lumo_player\n"
          "Plays recorded files of mobile video recorders, watches their live channels and\n"
          "downloads their recordings. Settings are read from ./config.ini.");
      return 0;
    }
  CLumo_PlayerApp app(argc, argv);
  app.InitInstance();
  return app.exitCode;
}
