/*
 * Turns a Windows style value into a QMessageBox and the pressed button back into an ID* result.
 * CreateMessageBox takes the style apart by its bit groups and stores each button's result as a
 * property on the button. RunMessageBox reads that property, so the answer depends neither on the
 * button's text nor on its role.
 */
#include "app/services/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <strings.h>

#include <vector>

namespace {

struct ButtonText {
  int result;
  const char* english;
  const char* chinese;
};

constexpr ButtonText kButtonTexts[] = {
    {IDOK, "OK", "确定"},          {IDCANCEL, "Cancel", "取消"}, {IDABORT, "Abort", "中止"},
    {IDRETRY, "Retry", "重试"},    {IDIGNORE, "Ignore", "忽略"}, {IDYES, "Yes", "是"},
    {IDNO, "No", "否"},
};

// The low four bits are one number, not flags: 0x5 is Retry and Cancel, not a mix of 0x1 and 0x4.
// The order returned matters, as the default button is counted in it and Escape falls back to its
// last entry.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Qt places buttons by role and platform, so their order on screen can differ from that of
// ButtonsOf.
QMessageBox::ButtonRole RoleOf(int result) {
  switch (result) {
    case IDOK: return QMessageBox::AcceptRole;
    case IDYES: return QMessageBox::YesRole;
    case IDNO: return QMessageBox::NoRole;
    case IDCANCEL: return QMessageBox::RejectRole;
    default: return QMessageBox::ActionRole;
  }
}

QString TextOf(int result, int language) {
  for (const ButtonText& text : kButtonTexts)
    if (text.result == result) return QString::fromUtf8(language == LANGUAGE_CHINESE ? text.chinese : text.english);
  return {};
}

}  // namespace

int MessageBoxLanguageOf(const std::string& languageFile) {
  return strcasecmp(languageFile.c_str(), kChineseLanguageFile) == 0 ? LANGUAGE_CHINESE : LANGUAGE_ENGLISH;
}

QMessageBox* CreateMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type, int language) {
  auto* box = new QMessageBox(owner);
  box->setWindowTitle(caption);
  // Messages carry names units and files give: never read as markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setIcon(IconOf(type));
  const std::vector<int> results = ButtonsOf(type);
  // MB_YESNO | MB_DEFBUTTON2 is 0x104: index 1, the No button. An index past the last button sets
  // no default here and leaves the choice to Qt.
  const size_t defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  QAbstractButton* escapeButton = nullptr;
  for (size_t i = 0; i < results.size(); ++i) {
    QPushButton* button = box->addButton(TextOf(results[i], language), RoleOf(results[i]));
    button->setProperty("result", results[i]);
    if (i == defaultIndex) box->setDefaultButton(button);
    // Escape answers Cancel where there is one, else the last button.
    if (!escapeButton || escapeButton->property("result").toInt() != IDCANCEL) escapeButton = button;
  }
  box->setEscapeButton(escapeButton);
  return box;
}

int RunMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type, int language) {
  QMessageBox* box = CreateMessageBox(owner, text, caption, type, language);
  box->exec();
  // Null when the box was closed without a button; the escape button then gives the answer.
  QAbstractButton* pressed = box->clickedButton();
  if (!pressed) pressed = box->escapeButton();
  const int result = pressed ? pressed->property("result").toInt() : IDCANCEL;
  // Deletes the buttons too, as the box's children, so the result has to be read before.
  delete box;
  return result;
}
