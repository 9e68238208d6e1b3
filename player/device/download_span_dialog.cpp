#include "device/download_span_dialog.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/app_texts.h"

namespace {

int SecondsOfDay(const QDateTime& at) {
  const QTime time = at.time();
  return time.hour() * 3600 + time.minute() * 60 + time.second();
}

QDateTimeEdit* MakePicker(QDialog* parent, int id) {
  auto* picker = new QDateTimeEdit(parent);
  picker->setObjectName(QString::number(id));
  picker->setDisplayFormat("HH:mm:ss");
  return picker;
}

}  // namespace

DownloadSpanDialog::DownloadSpanDialog(QWidget* parent)
    : QDialog(parent), m_begin(MakePicker(this, IDC_BEGIN)), m_end(MakePicker(this, IDC_END)) {
  setObjectName("170");
  setWindowTitle("Download Option");
  // On layouts: the dialog takes the size its texts need.
  auto* page = new QVBoxLayout(this);
  page->setSizeConstraint(QLayout::SetFixedSize);
  auto* form = new QFormLayout;
  form->addRow("BeginTime:", m_begin);
  form->addRow("End Time:", m_end);
  page->addLayout(form);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName(QString::number(IDOK));
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName(QString::number(IDCANCEL));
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
  m_begin->setDateTime(beginTime);
  m_end->setDateTime(endTime);
}

void DownloadSpanDialog::OnOK() {
  const int reference = SecondsOfDay(referenceTime);
  const int b = SecondsOfDay(m_begin->dateTime()) - reference;
  const int e = SecondsOfDay(m_end->dateTime()) - reference;
  if (b >= beginOffset && b < e && e <= endOffset) {
    beginOffset = b;
    endOffset = e;
    accept();
    return;
  }
  RunMessageBox(this, AppText(Text::SpanInvalid), AppText(Text::MessageCaption), MB_OK, AppMessageLanguage());
}
