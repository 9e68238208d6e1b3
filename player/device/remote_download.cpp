#include "device/remote_download.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "app/services/app_texts.h"
#include "device/download_span_dialog.h"
#include "device/download_worker.h"
#include "device/live_view_panel.h"
#include "device/unit_trouble.h"
#include "mainwnd/main_window.h"
#include "widgets/close_question.h"
#include "widgets/report_list.h"

namespace {

constexpr int kSecondsPerDay = 86400;

// A time of day of the year 2000 on the record's month and day (1 January when they
// are no date).
QDateTime TimeOfRecordDay(const RecordFileInfo& record, uint32_t secondOfDay) {
  QDate date(2000, record.month, record.day);
  if (!date.isValid()) date = QDate(2000, 1, 1);
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(secondOfDay % kSecondsPerDay) * 1000));
}

}  // namespace

RemoteDownload::RemoteDownload(MainWindow& main, const LiveViewPanel& live, ReportList& list, HWND notify)
    : m_main(main), m_live(live), m_list(list), m_notify(notify) {}

RemoteDownload::~RemoteDownload() { Shutdown(); }

void RemoteDownload::Message(Text text) { MessageText(AppText(text)); }

void RemoteDownload::MessageText(const QString& text) {
  RunMessageBox(&m_main, text, AppText(Text::MessageCaption), MB_OK, AppMessageLanguage());
}

void RemoteDownload::OnDown(int row, const RecordFileInfo* listed) {
  const QString folder = QString::fromStdString(m_main.Folders().videoPath);
  if (folder.isEmpty() || !QDir(folder).exists()) {
    Message(Text::FolderMissing);
    return;
  }
  if (m_handle) {
    if (RunMessageBox(&m_main, AppText(Text::DownloadRunning), AppText(Text::MessageCaption), MB_OKCANCEL,
                      AppMessageLanguage()) != IDOK)
      return;
    EndWorker(false);
    Discard();
    return;
  }
  if (!listed) return;
  const RecordFileInfo record = *listed;

  DownloadSpanDialog options(&m_main);
  DownloadSpan& span = options.Span();
  span.beginTime = TimeOfRecordDay(record, record.startSecondOfDay);
  span.endTime = TimeOfRecordDay(record, record.endSecondOfDay);
  span.referenceTime = span.beginTime;
  span.beginOffset = 0;
  span.endOffset = static_cast<int32_t>(int64_t{record.endSecondOfDay} - int64_t{record.startSecondOfDay});
  if (options.DoModal() != QDialog::Accepted) return;
  m_row = row;
  m_seconds = span.endOffset - span.beginOffset;

  const std::string address = m_live.DeviceAddress().toStdString();
  VANLINK_HANDLE handle = 0;
  if (VANLINK_OpenPlaybackDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, &record, record.channelMask,
                                        span.beginOffset * 1000, span.endOffset * 1000, 0, &handle) != VANLINK_OK ||
      handle == 0)
    return;
  m_handle = handle;
  m_path.clear();
  m_worker = std::make_unique<DownloadWorker>(m_notify, record, folder.toStdString(), span.beginOffset * 1000,
                                              span.endOffset * 1000);
  if (!m_worker->Start()) {
    EndConnection();
    m_worker.reset();
    Message(Text::DownloadNotWritten);
    return;
  }
  VANLINK_SetPlaybackMsgCallBack(handle, &RemoteDownload::OnEvent, this);
  VANLINK_SetPlaybackDataCallBack(handle, &RemoteDownload::OnData, m_worker.get());
  VANLINK_StartPlayback(handle);
}

void RemoteDownload::OnEvent(int32_t code, int32_t param, void* user) {
  PostMessage(static_cast<RemoteDownload*>(user)->m_notify, kMsgDownloadEvent, static_cast<WPARAM>(code),
              static_cast<LPARAM>(param));
}

void RemoteDownload::OnData(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                            uint32_t ptsHigh, void* user) {
  static_cast<DownloadWorker*>(user)->Push(channel, data, length, type, ptsLow, ptsHigh);
}

void RemoteDownload::EndConnection() {
  if (!m_handle) return;
  VANLINK_StopPlayback(m_handle);
  VANLINK_ClosePlayback(m_handle);  // returns once no callback of it runs
  m_handle = 0;
}

int RemoteDownload::EndWorker(bool finish) {
  EndConnection();
  if (!m_worker) return 0;
  return finish ? m_worker->Finish() : (m_worker->Abandon(), 0);
}

QString RemoteDownload::Keep(bool complete) {
  if (!m_worker) return {};
  m_path = m_worker->Keep(complete);
  m_worker.reset();
  CloseIfAsked();
  return QString::fromStdString(m_path);
}

void RemoteDownload::Discard() {
  if (m_worker) m_worker->Discard();
  m_worker.reset();
  m_path.clear();
  SetProgressText(QString());
  CloseIfAsked();
}

void RemoteDownload::EndIncomplete(Text text) {
  const double written = m_worker ? m_worker->SecondsWritten() : 0;
  const double asked = m_worker ? m_worker->SecondsAsked() : m_seconds;
  const QString kept = Keep(false);
  if (kept.isEmpty()) {
    SetProgressText(QString());
    Message(Text::DownloadNothing);
    return;
  }
  MessageText(AppText(text).arg(QString::number(written, 'f', 1), QString::number(asked, 'f', 0),
                                QDir::toNativeSeparators(kept)));
}

void RemoteDownload::ShowComplete(const QString& path) {
  QMessageBox* box = CreateMessageBox(&m_main, AppText(Text::DownloadCompleteAt).arg(QDir::toNativeSeparators(path)),
                                      AppText(Text::MessageCaption), MB_OK | MB_ICONASTERISK, AppMessageLanguage());
  QPushButton* open = box->addButton(AppText(Text::OpenFolder), QMessageBox::ActionRole);
  open->setProperty("result", IDYES);
  box->exec();
  if (box->clickedButton() == open) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  delete box;
}

void RemoteDownload::CloseIfAsked() {
  if (!m_closeAfterDownload) return;
  m_closeAfterDownload = false;
  QTimer::singleShot(0, &m_main, [main = &m_main] { main->close(); });
}

bool RemoteDownload::ConfirmClose() {
  if (!m_handle || !m_worker) return true;
  const std::string path = m_worker->Path();
  const int answer = AskCloseDuringJob(
      &m_main, AppText(Text::CloseDuringDownload).arg(QDir::toNativeSeparators(QString::fromStdString(path))),
      AppText(Text::MessageCaption), Text::CancelDownload, Text::KeepPartial);
  if (answer == IDNO) {
    EndWorker(false);
    Discard();
    return true;
  }
  if (answer == IDCANCEL) {
    EndWorker(true);
    Keep(false);
    return true;
  }
  m_closeAfterDownload = true;
  return false;
}

void RemoteDownload::SetProgressText(const QString& text) {
  if (m_row >= 0 && m_row < m_list.topLevelItemCount()) m_list.topLevelItem(m_row)->setText(kProgressColumn, text);
}

void RemoteDownload::OnEventMessage(int code) {
  switch (code) {
    case VANLINK_EVENT_CONNECT_FAILED:
    case VANLINK_EVENT_FULL:
      // Nothing came: the connection ends with the worker, so no download seems to run.
      EndWorker(false);
      Discard();
      Message(code == VANLINK_EVENT_CONNECT_FAILED ? Text::DownloadError : Text::UnitBusy);
      return;
    case VANLINK_EVENT_USER_ERROR:  // a refused login is no missing recording: said as what it is
    case VANLINK_EVENT_KEY_REFUSED:
      EndWorker(false);
      Discard();
      ShowAppMessage(UnitFailureText(code, m_live.DeviceAddress()), MB_ICONEXCLAMATION);
      return;
    case VANLINK_EVENT_DISCONNECTED:
      EndWorker(true);
      EndIncomplete(Text::DownloadConnectionLost);
      return;
    case VANLINK_EVENT_END_FAILED:
      EndWorker(true);
      EndIncomplete(Text::DownloadEndFailed);
      return;
    case VANLINK_EVENT_FINISHED: {
      // Every frame the unit sent reaches the file before it closes; the download is
      // complete only when they cover the span asked for.
      if (EndWorker(true) != 0) {
        OnWriteFailure();
        return;
      }
      if (!m_worker || !m_worker->CoversSpan()) {
        EndIncomplete(Text::DownloadIncomplete);
        return;
      }
      const QString path = Keep(true);
      if (path.isEmpty()) {
        Message(Text::DownloadNotWritten);
        return;
      }
      SetProgressText("100%");
      ShowComplete(path);
      return;
    }
    default:
      return;
  }
}

void RemoteDownload::OnWriteFailure() {
  // What was written stays, closed (it opens with every frame written before the
  // failure) and under the partial name.
  EndWorker(false);
  if (!m_worker) return;
  const int failure = m_worker->Failure();
  if (failure == kDownloadBadDate) {
    const QString date = QString::fromStdString(m_worker->BadDate());
    Discard();
    MessageText(AppText(Text::DownloadBadDate).arg(date));
    return;
  }
  const double written = m_worker->SecondsWritten();
  const double asked = m_worker->SecondsAsked();
  const QString kept = Keep(false);
  if (kept.isEmpty()) {
    Message(Text::DownloadNotWritten);
    return;
  }
  const Text reason = failure == kDownloadDiskFull      ? Text::ReasonDiskFull
                      : failure == kDownloadNotWritable ? Text::ReasonNotWritable
                                                        : Text::ReasonWriteError;
  MessageText(AppText(Text::DownloadWriteFailed)
                  .arg(AppText(reason), QString::number(written, 'f', 1), QString::number(asked, 'f', 0),
                       QDir::toNativeSeparators(kept)));
}

bool RemoteDownload::HandleMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case kMsgDownloadFailed:
      if (m_worker && m_worker->Failed()) OnWriteFailure();
      return true;
    case kMsgDownloadProgress:
      if (m_worker) SetProgressText(QString::number(static_cast<uint32_t>(wParam)) + "%");
      return true;
    case kMsgDownloadEvent:
      if (m_handle) OnEventMessage(static_cast<int32_t>(wParam));
      return true;
    default:
      return false;
  }
}

void RemoteDownload::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  // A download that runs keeps what came: the connection ends, then what is queued is
  // written and the file closed, under its partial name.
  m_closeAfterDownload = false;
  if (m_worker) {
    EndWorker(true);
    Keep(false);
  }
}
