#include "app/services/app_texts.h"

#include "app/services/language_x.h"
#include "app/services/message_box.h"

namespace {

// Written once by the start-up code before any window exists; read on the GUI thread.
const CLanguageX* installedTable = nullptr;
std::string installedLanguageFile;

}  // namespace

void InstallAppLanguage(const CLanguageX* table, const std::string& languageFile) {
  installedTable = table;
  installedLanguageFile = languageFile;
}

QString AppText(Text id) {
  std::string text;
  if (installedTable) installedTable->GetString(static_cast<int>(id), text);
  return QString::fromStdString(text);
}

int AppMessageLanguage() { return MessageBoxLanguageOf(installedLanguageFile); }

int ShowAppMessage(const QString& text, UINT type) {
  return RunMessageBox(nullptr, text, AppText(Text::MessageCaption), type, AppMessageLanguage());
}
