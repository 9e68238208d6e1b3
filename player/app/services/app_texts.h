#pragma once

// The texts and message boxes of the running program: the language table loaded at
// start-up, looked up by name, and message boxes with the caption and button
// language it selects. The start-up code installs the table once; until then (and
// in a program that installs none) every text is empty. GUI thread only.

#include <QString>
#include <string>

#include "app/services/message_box.h"
#include "app/services/text_ids.h"
#include "platform/types.h"

class CLanguageX;

// Makes table (which outlives its use here; null: none) the program's texts, and
// languageFile (the configured value, as read) the choice of the buttons' language.
void InstallAppLanguage(const CLanguageX* table, const std::string& languageFile);

// The text of id; empty when the table has none.
QString AppText(Text id);
// LANGUAGE_CHINESE or LANGUAGE_ENGLISH, by the installed language file's name.
int AppMessageLanguage();
// A message box on the desktop (no owner) with the caption Text::MessageCaption;
// type is a MB_* style. The ID* of the button pressed.
int ShowAppMessage(const QString& text, UINT type = 0);
