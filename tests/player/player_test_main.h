#pragma once

// The main() of the player's Qt tests: an application object as the player has one,
// the English language file of the build loaded, and the user's settings in a
// folder of the test's own ($XDG_CONFIG_HOME), never the real user's.

#include <QTemporaryDir>
#include <QTest>

#include "app/lumo_player_app.h"
#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"

// The settings a test's windows use: $XDG_CONFIG_HOME/lumo/config.ini.
inline CSettings& TestSettings() {
  static CSettings settings(CSettings::UserFile());
  return settings;
}

#define LUMO_PLAYER_TEST_MAIN(TestClass)                                             \
  int main(int argc, char** argv) {                                                  \
    QTemporaryDir configHome;                                                        \
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());                          \
    CLumo_PlayerApp app(argc, argv);                                                 \
    CLanguageX language;                                                             \
    language.Load((ResourceFolder() + "/Lumo_Player_Language-en.xml").c_str());      \
    InstallAppLanguage(&language, "Lumo_Player_Language-en.xml");                    \
    TestClass test;                                                                  \
    const int failed = QTest::qExec(&test, argc, argv);                              \
    InstallAppLanguage(nullptr, std::string());                                      \
    return failed;                                                                   \
  }
