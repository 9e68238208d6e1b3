/*
 * Asks for a begin and an end time and turns them into offsets in seconds from a reference time.
 * The caller sets the times and the allowed range before DoModal, which fills the pickers. OnOK
 * checks the choice and writes it over the range, so both offsets must be set again before another
 * run.
 */
#include "device/dlg_down_option.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>

#include "app/services/app_texts.h"

namespace {

// The date and the milliseconds are left out: 01:02:03 on any day gives 3723.
int SecondsOfDay(const QDateTime& at) {
  const QTime time = at.time();
  return time.hour() * 3600 + time.minute() * 60 + time.second();
}

QDateTimeEdit* MakePicker(QDialog* parent, int id, const QRect& place) {
  auto* picker = new QDateTimeEdit(parent);
  picker->setObjectName(QString::number(id));
  picker->setDisplayFormat("HH:mm:ss");
  picker->setGeometry(place);
  return picker;
}

}  // namespace

CDlgDownOptionn::CDlgDownOptionn(QWidget* parent)
    : QDialog(parent),
      m_begin(MakePicker(this, IDC_BEGIN, QRect(90, 15, 120, 22))),
      m_end(MakePicker(this, IDC_END, QRect(90, 45, 120, 22))) {
  setObjectName("170");
  setWindowTitle("Download Option");
  setFixedSize(230, 115);
  (new QLabel("BeginTime:", this))->setGeometry(12, 18, 75, 18);
  (new QLabel("End Time:", this))->setGeometry(12, 48, 75, 18);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName(QString::number(IDOK));
  ok->setGeometry(35, 80, 75, 24);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName(QString::number(IDCANCEL));
  cancel->setGeometry(120, 80, 75, 24);
  connect(ok, &QPushButton::clicked, this, &CDlgDownOptionn::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CDlgDownOptionn::DoModal() {
  ShowTimes();
  return exec();
}

void CDlgDownOptionn::ShowTimes() {
  m_begin->setDateTime(beginTime);
  m_end->setDateTime(endTime);
}

void CDlgDownOptionn::OnOK() {
  const int reference = SecondsOfDay(referenceTime);
  const int b = SecondsOfDay(m_begin->dateTime()) - reference;
  const int e = SecondsOfDay(m_end->dateTime()) - reference;
  // With a reference of 10:00:00 and a range of 0 to 600, picking 10:02:00 and 10:05:00 gives 120
  // and 300. Equal times are refused, and a refusal leaves the range as it was for the next try.
  if (b >= beginOffset && b < e && e <= endOffset) {
    beginOffset = b;
    endOffset = e;
    accept();
    return;
  }
  RunMessageBox(this, AppText(Text::SpanInvalid), AppText(Text::MessageCaption), MB_OK, AppMessageLanguage());
}
