#pragma once

// The main() of the player's Qt tests: an application object as the player has one,
// with the English language file beside the test program loaded.

#include <QTest>

#include "app/lumo_player_app.h"
#include "app/resource_paths.h"

#define LUMO_PLAYER_TEST_MAIN(TestClass)                                                    \
  int main(int argc, char** argv) {                                                         \
    CLumo_PlayerApp app(argc, argv);                                                        \
    app.languageFile = ProgramFolder() + "/Lumo_Player_Language-en.xml";                    \
    app.language.Load(app.languageFile.c_str());                                            \
    TestClass test;                                                                         \
    return QTest::qExec(&test, argc, argv);                                                 \
  }
