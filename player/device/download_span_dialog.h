#pragma once

// "Download Option": the span of a recording to download, as begin and end times of
// day, checked against the allowed offsets from the reference time (the recording's
// start). Modal. GUI thread.

#include <QDateTime>
#include <QDialog>

class QDateTimeEdit;

class DownloadSpanDialog : public QDialog {
  Q_OBJECT

 public:
  enum : int { IDC_BEGIN = 1056, IDC_END = 1057 };

  explicit DownloadSpanDialog(QWidget* parent = nullptr);

  // Shows beginTime and endTime in the pickers, then runs modally.
  int DoModal();
  void ShowTimes();
  // OK: the offsets of the pickers' times from referenceTime (hours, minutes and
  // seconds of each); accepted when beginOffset <= b < e <= endOffset, which then hold
  // the choice. Otherwise message 5078 and the dialog stays open.
  void OnOK();

  QDateTime beginTime, endTime, referenceTime;
  int32_t beginOffset = 0, endOffset = 0;  // on entry the allowed range, on OK the choice

 private:
  QDateTimeEdit* m_begin;
  QDateTimeEdit* m_end;
};
