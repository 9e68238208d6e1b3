/*
 * Lets the user narrow a recording's span by two clock times, which OnOK turns into offsets in
 * seconds from the reference time. The caller fills Span() before DoModal, which copies its times
 * into the pickers, and reads the chosen offsets from it after OK.
 */
#include "device/download_span_dialog.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/app_texts.h"

namespace {

// Drops the date and the milliseconds; 10:05:00 gives 36300.
int SecondsOfDay(const QDateTime& at) {
  const QTime time = at.time();
  return time.hour() * 3600 + time.minute() * 60 + time.second();
}

QDateTimeEdit* MakePicker(QDialog* parent, const char* name) {
  auto* picker = new QDateTimeEdit(parent);
  picker->setObjectName(name);
  picker->setDisplayFormat("HH:mm:ss");
  return picker;
}

}  // namespace

DownloadSpanDialog::DownloadSpanDialog(QWidget* parent)
    : QDialog(parent), m_begin(MakePicker(this, "beginTime")), m_end(MakePicker(this, "endTime")) {
  setObjectName("downloadSpanDialog");
  setWindowTitle("Download Option");
  // On layouts: the dialog takes the size its texts need.
  auto* page = new QVBoxLayout(this);
  page->setSizeConstraint(QLayout::SetFixedSize);
  auto* form = new QFormLayout;
  form->addRow("BeginTime:", m_begin);
  form->addRow("End Time:", m_end);
  page->addLayout(form);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  page->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &DownloadSpanDialog::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int DownloadSpanDialog::DoModal() {
  ShowTimes();
  return exec();
}

void DownloadSpanDialog::ShowTimes() {
  m_begin->setDateTime(m_span.beginTime);
  m_end->setDateTime(m_span.endTime);
}

void DownloadSpanDialog::OnOK() {
  const int reference = SecondsOfDay(m_span.referenceTime);
  // With a reference of 10:00:00 (36000) and a begin of 10:05:00 (36300), b is 300.
  const int b = SecondsOfDay(m_begin->dateTime()) - reference;
  const int e = SecondsOfDay(m_end->dateTime()) - reference;
  if (b >= m_span.beginOffset && b < e && e <= m_span.endOffset) {
    // The choice overwrites the allowed range, so the range has to be set again before the dialog
    // is reused. A refused entry leaves it untouched.
    m_span.beginOffset = b;
    m_span.endOffset = e;
    accept();
    return;
  }
  RunMessageBox(this, AppText(Text::SpanInvalid), AppText(Text::MessageCaption), MB_OK, AppMessageLanguage());
}
