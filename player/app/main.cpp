// lumo_player: the desktop client for mobile video recorders.

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "app/lumo_player_app.h"

int main(int argc, char** argv) {
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--check")) check = true;
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::puts(
          "usage: lumo_player [FILE...]\n"
          "       lumo_player --check   (prints the settings, texts and engine it finds)\n"
          "Plays recorded files of mobile video recorders, watches their live channels and\n"
          "downloads their recordings. Settings are kept in $XDG_CONFIG_HOME/lumo/config.ini\n"
          "(~/.config/lumo/config.ini). Recordings named (.264, .cv1) are added to the file\n"
          "list and the first one is played.");
      return 0;
    }
  }
  if (check) {
    // A diagnosis is most needed where no display works: the check makes no window.
    QCoreApplication app(argc, argv);
    return CheckInstallation();
  }
  CLumo_PlayerApp app(argc, argv);
  // What is left once Qt has taken its own options: the recordings to open.
  return app.InitInstance(app.arguments().mid(1));
}
