#pragma once

// What the remote recordings tests share: message boxes answered as they come, the
// download options dialog answered with a span, and a generous wait.

#include <QApplication>
#include <QDateTimeEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <deque>

#include "app/services/app_texts.h"
#include "device/download_span_dialog.h"

constexpr int kWaitMs = 30000;  // generous: a loaded two-core machine under the sanitizers

// Answers every message box that comes (OK, or the next answer queued), keeping its text.
class MessageTaker : public QObject {
 public:
  MessageTaker() {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts << box->text();
      const int answer = answers.empty() ? IDOK : answers.front();
      if (!answers.empty()) answers.pop_front();
      for (QAbstractButton* button : box->buttons())
        if (button->property("result").toInt() == answer) {
          button->click();
          return;
        }
      box->accept();
    });
    m_timer.start(20);
  }
  bool Saw(Text text) const { return texts.contains(AppText(text)); }
  // A text of that kind came, whatever its arguments (%1 ...) were.
  bool SawLike(Text text) const { return !Like(text).isEmpty(); }
  // The first text of that kind, empty when none came.
  QString Like(Text text) const {
    QString pattern;
    for (const QString& piece : AppText(text).split(QRegularExpression("%[0-9]")))
      pattern += QRegularExpression::escape(piece) + "(.*)";
    pattern.chop(4);  // no argument after the last piece
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern),
                                   QRegularExpression::DotMatchesEverythingOption);
    for (const QString& shown : texts)
      if (whole.match(shown).hasMatch()) return shown;
    return {};
  }
  QStringList texts;
  std::deque<int> answers;

 private:
  QTimer m_timer;
};

// Chooses the span begin..end (seconds from the recording's start) in the next
// download options dialog.
inline void ChooseSpan(int begin, int end) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, begin, end] {
    auto* dialog = qobject_cast<DownloadSpanDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->BeginPicker()->setDateTime(dialog->Span().referenceTime.addSecs(begin));
    dialog->EndPicker()->setDateTime(dialog->Span().referenceTime.addSecs(end));
    dialog->findChild<QPushButton*>("ok")->click();
    poll->deleteLater();
  });
  poll->start(20);
}

