#pragma once

// "Download Option": the span of a recording to download, as begin and end times of
// day, checked against the allowed offsets from the reference time (the recording's
// start). Modal. GUI thread.

#include <QDateTime>
#include <QDialog>

class QDateTimeEdit;

// The times the dialog shows and the span it checks and returns.
struct DownloadSpan {
  QDateTime beginTime, endTime, referenceTime;
  int32_t beginOffset = 0, endOffset = 0;  // on entry the allowed range, on OK the choice
};

class DownloadSpanDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DownloadSpanDialog(QWidget* parent = nullptr);

  // Shows the span's beginTime and endTime in the pickers, then runs modally.
  int DoModal();
  void ShowTimes();
  // OK: the offsets of the pickers' times from referenceTime (hours, minutes and
  // seconds of each); accepted when beginOffset <= b < e <= endOffset, which then hold
  // the choice. Otherwise message 5078 and the dialog stays open.
  void OnOK();

  DownloadSpan& Span() { return m_span; }
  QDateTimeEdit* BeginPicker() const { return m_begin; }
  QDateTimeEdit* EndPicker() const { return m_end; }

 private:
  DownloadSpan m_span;
  QDateTimeEdit* m_begin;
  QDateTimeEdit* m_end;
};
