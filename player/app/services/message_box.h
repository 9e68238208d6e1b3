#pragma once

// Message boxes with the Windows styles and results the player's code is written
// with, and the button language the configured language file selects.

#include <QString>
#include <string>

#include "platform/types.h"

class QMessageBox;
class QWidget;

constexpr int LANGUAGE_CHINESE = 2052;  // Chinese (PRC)
constexpr int LANGUAGE_ENGLISH = 1033;  // English (United States)

// The Chinese language file, whose name selects Chinese buttons.
inline constexpr char kChineseLanguageFile[] = "Lumo_Player_Language-cn.xml";

// LANGUAGE_CHINESE when languageFile is exactly the Chinese file's name (ignoring
// case; a path to it does not count), LANGUAGE_ENGLISH otherwise.
int MessageBoxLanguageOf(const std::string& languageFile);

// Styles: buttons in the low four bits, icon in the next four, default button next.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
               MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
// Results.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// A message box for style `type` with button texts in `language`, owned by owner
// (null: on the desktop). Each button's property "result" holds its ID* value. The
// caller deletes it.
QMessageBox* CreateMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type, int language);
// Runs that box modally and returns the ID* of the button pressed (Escape or closing
// the box: IDCANCEL where there is a Cancel button, else the last button).
int RunMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type, int language);
