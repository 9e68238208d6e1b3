/*
 * Builds a three-button message box, relabels its buttons by the result each one carries, runs it
 * modally and returns the chosen result.
 */
#include "widgets/close_question.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "app/services/app_texts.h"

int AskCloseDuringJob(QWidget* owner, const QString& text, const QString& caption, Text cancelText, Text keepText) {
  QMessageBox* box = CreateMessageBox(owner, text, caption, MB_YESNOCANCEL | MB_ICONQUESTION, AppMessageLanguage());
  for (QAbstractButton* button : box->buttons()) {
    const int result = button->property("result").toInt();
    button->setText(AppText(result == IDYES ? Text::FinishDownload : result == IDNO ? cancelText : keepText));
    if (result == IDYES) box->setEscapeButton(button);  // Escape closes nothing
  }
  box->exec();
  // Without a clicked button the escape button counts, and failing that IDYES, so a missing choice
  // means finishing first.
  QAbstractButton* pressed = box->clickedButton() ? box->clickedButton() : box->escapeButton();
  const int answer = pressed ? pressed->property("result").toInt() : IDYES;
  delete box;
  return answer;
}
