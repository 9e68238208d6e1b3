#include "device/remote_recordings_panel.h"

#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "device/download_span_dialog.h"
#include "device/live_view_panel.h"
#include "device/download_worker.h"
#include "device/unit_trouble.h"
#include "mainwnd/file_row.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/remote_playback.h"
#include "widgets/button_st.h"
#include "widgets/list_ctrl_ex.h"

namespace {

constexpr int kColumns = 4;
constexpr int kProgressColumn = 3;
constexpr int kSecondsPerDay = 86400;

// Only container recordings are listed: names ending in "264" or "cv1", exactly.
bool IsListedRecording(const RecordFileInfo& record) {
  const size_t length = strnlen(record.fileName, sizeof record.fileName);
  if (length < 3) return false;
  const char* suffix = record.fileName + length - 3;
  return std::memcmp(suffix, "264", 3) == 0 || std::memcmp(suffix, "cv1", 3) == 0;
}

// A time of day of the year 2000 on the record's month and day (1 January when they
// are no date).
QDateTime TimeOfRecordDay(const RecordFileInfo& record, uint32_t secondOfDay) {
  QDate date(2000, record.month, record.day);
  if (!date.isValid()) date = QDate(2000, 1, 1);
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(secondOfDay % kSecondsPerDay) * 1000));
}

}  // namespace

RemoteRecordingsPanel::RemoteRecordingsPanel(CLumo_PlayerDlg& main, const LiveViewPanel& live, QWidget* parent)
    : QWidget(parent), m_main(main), m_live(live) {
  setObjectName("166");
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(40, 40, 50));
  setPalette(colours);
  m_group = new QGroupBox(this);
  m_group->setObjectName(QString::number(IDC_GROUP));
  m_group->setStyleSheet("QGroupBox { color: rgb(180, 180, 180); }");
  m_date = new QDateEdit(QDate::currentDate(), this);
  m_date->setObjectName(QString::number(IDC_DATE));
  m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  m_date->setCalendarPopup(true);
  for (int id : {IDC_SEARCH, IDC_DOWN}) (new CButtonST(id, this))->setFocusPolicy(Qt::NoFocus);
  m_list = new CListCtrlEx(IDC_LIST, this);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->showSelectionAlways = true;
  connect(findChild<CButtonST*>(QString::number(IDC_SEARCH)), &CButtonST::clicked, this, &RemoteRecordingsPanel::OnSearch);
  connect(findChild<CButtonST*>(QString::number(IDC_DOWN)), &CButtonST::clicked, this, &RemoteRecordingsPanel::OnDown);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
    StopAllPlayback();
    PlaySelectedRecording();
  });
}

RemoteRecordingsPanel::~RemoteRecordingsPanel() {
  Shutdown();
  m_window.MarkDestroyed();
}

void RemoteRecordingsPanel::OnInitDialog() {
  const QString folder = QString::fromStdString(SkinFolder());
  m_group->setTitle(AppText(Text::RemotePlayback));
  for (const auto& [id, caption] : {std::pair{IDC_SEARCH, Text::Search}, std::pair{IDC_DOWN, Text::Download}}) {
    CButtonST* button = findChild<CButtonST*>(QString::number(id));
    button->SetBitmaps(folder, "bk1.bmp", "", "bk2.bmp", "");
    button->setText(AppText(caption));
  }
  m_list->SetBackgroundImage(folder + "background.bmp");
  m_list->setColumnCount(kColumns);
  m_list->header->setStretchLastSection(false);
  const int widths[kColumns] = {60, 60, 60, 90};
  const Text titles[kColumns] = {Text::Begin, Text::End, Text::FileColumn, Text::DownloadButton};
  QStringList labels;
  for (int column = 0; column < kColumns; ++column) {
    m_list->header->resizeSection(column, widths[column]);
    labels << AppText(titles[column]);
  }
  m_list->header->titles.assign(labels.begin(), labels.end());
  m_list->setHeaderLabels(labels);
  if (m_list->topLevelItemCount() == 0) InsertPlaceholder();
}

void RemoteRecordingsPanel::resizeEvent(QResizeEvent* event) {
  const int cx = event->size().width(), cy = event->size().height();
  m_group->setGeometry(5, 5, cx - 10, cy - 10);
  m_list->setGeometry(15, 100, cx - 30, cy - 115);
  // The day has the panel's width to itself, so that no language's date is cut.
  m_date->setGeometry(15, 40, cx - 30, 24);
  findChild<CButtonST*>(QString::number(IDC_SEARCH))->setGeometry(15, 70, 70, 20);
  findChild<CButtonST*>(QString::number(IDC_DOWN))->setGeometry(95, 70, 70, 20);
  QWidget::resizeEvent(event);
}

void RemoteRecordingsPanel::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape are no dialog keys here: the panel never closes.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void RemoteRecordingsPanel::Message(Text text) { MessageText(AppText(text)); }

void RemoteRecordingsPanel::MessageText(const QString& text) {
  RunMessageBox(&m_main, text, AppText(Text::MessageCaption), MB_OK, AppMessageLanguage());
}

// --- Search

void RemoteRecordingsPanel::InsertPlaceholder() {
  auto* placeholder = new QTreeWidgetItem(m_list);
  placeholder->setData(0, Qt::UserRole, -1);
}

void RemoteRecordingsPanel::ClearResults() {
  if (m_rows.empty()) return;
  // A download's row goes with the list: its progress has nowhere to show.
  m_downloadRow = -1;
  m_rows.clear();
  m_list->clear();
  InsertPlaceholder();
}

void RemoteRecordingsPanel::OnSearch() {
  if (m_searchHandle) return;
  const QDate day = m_date->date();
  ClearResults();
  const std::string address = m_live.DeviceAddress().toStdString();
  VANLINK_HANDLE handle = 0;
  if (VANLINK_OpenSearchDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, day.year(), day.month(), day.day(), 0,
                                      day.year(), day.month(), day.day(), kSecondsPerDay, 1, 2, 98,
                                      &handle) != VANLINK_OK ||
      handle == 0)
    return;
  m_searchHandle = handle;
  VANLINK_SetSearchMsgCallBack(handle, &RemoteRecordingsPanel::OnSearchEvent, this);
  VANLINK_SetSearchFileCallBack(handle, &RemoteRecordingsPanel::OnSearchFile, this);
  VANLINK_StartSearch(handle);
}

void RemoteRecordingsPanel::OnSearchEvent(int32_t code, int32_t param, void* user) {
  if (code == 0) return;
  PostMessage(static_cast<RemoteRecordingsPanel*>(user)->Handle(), kMsgSearchEvent, static_cast<WPARAM>(code),
              static_cast<LPARAM>(param));
}

void RemoteRecordingsPanel::OnSearchFile(const RecordFileInfo* file, void* user) {
  if (!file || !IsListedRecording(*file)) return;
  auto* self = static_cast<RemoteRecordingsPanel*>(user);
  {
    std::lock_guard<std::mutex> guard(self->m_foundLock);
    self->m_found.push_back(*file);
  }
  PostMessage(self->Handle(), kMsgSearchFile, 0, 0);
}

void RemoteRecordingsPanel::AddFoundRecords() {
  std::deque<RecordFileInfo> found;
  {
    std::lock_guard<std::mutex> guard(m_foundLock);
    found.swap(m_found);
  }
  for (const RecordFileInfo& record : found) AddRecord(record);
}

void RemoteRecordingsPanel::AddRecord(RecordFileInfo record) {
  record.fileName[sizeof record.fileName - 1] = '\0';
  QTreeWidgetItem* item = m_rows.empty() ? m_list->topLevelItem(0) : new QTreeWidgetItem(m_list);
  item->setText(0, DurationText(static_cast<int>(record.startSecondOfDay)));
  item->setText(1, DurationText(static_cast<int>(record.endSecondOfDay)));
  item->setText(2, QString::fromUtf8(record.fileName));
  item->setText(kProgressColumn, QString());
  item->setData(0, Qt::UserRole, static_cast<int>(m_rows.size()));
  Row row{record, {}};
  row.windows.fill(-1);
  m_rows.push_back(row);
}

void RemoteRecordingsPanel::EndSearch() {
  if (!m_searchHandle) return;
  VANLINK_StopSearch(m_searchHandle);
  VANLINK_CloseSearch(m_searchHandle);  // returns once no callback of it runs
  m_searchHandle = 0;
}

void RemoteRecordingsPanel::OnSearchEnded(int code) {
  if (!m_searchHandle) return;
  EndSearch();
  AddFoundRecords();
  // The end of a search that found nothing says so; one that listed recordings is
  // just over.
  if (code == VANLINK_EVENT_FINISHED && m_rows.empty()) Message(Text::NoRecordings);
  if (code == VANLINK_EVENT_CONNECT_FAILED || code == VANLINK_EVENT_DISCONNECTED) Message(Text::SearchFailed);
  // A refused login or key, or a full unit, says which (the event codes are the errors').
  if (code == VANLINK_EVENT_USER_ERROR || code == VANLINK_EVENT_FULL || code == VANLINK_EVENT_KEY_REFUSED)
    ShowAppMessage(UnitFailureText(code, m_live.DeviceAddress()), MB_ICONEXCLAMATION);
}

// --- Playback

int RemoteRecordingsPanel::FirstSelectedRow() const {
  for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    if (m_list->topLevelItem(row)->isSelected()) return row;
  return -1;
}

void RemoteRecordingsPanel::StopAllPlayback() {
  CRemotePlayback& remote = m_main.Remote();
  for (Row& row : m_rows)
    for (int& window : row.windows) {
      if (window != -1) remote.StopRemoteWindow(window);
      window = -1;
    }
  remote.StopAllRemote();
}

void RemoteRecordingsPanel::PlaySelectedRecording() {
  const int row = FirstSelectedRow();
  if (row < 0 || m_list->ItemData(row) < 0 || row >= RecordCount()) return;
  Row& entry = m_rows[static_cast<size_t>(row)];
  if (entry.windows[0] != -1) return;
  std::array<int, CRemotePlayback::kWindows> windows;
  if (m_main.Remote().StartRemotePlayback(m_live.DeviceAddress().toStdString(), 0, entry.record, windows) != 0)
    return;
  for (int i = 0; i < kRowWindows; ++i)
    if (windows[static_cast<size_t>(i)] != -1) entry.windows[static_cast<size_t>(i)] = windows[static_cast<size_t>(i)];
}

void RemoteRecordingsPanel::SelectRowsForWindow(int window) {
  for (int row = 0; row < RecordCount(); ++row) {
    const auto& windows = m_rows[static_cast<size_t>(row)].windows;
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) continue;
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    item->setSelected(true);
    m_list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  }
}

// --- Download

void RemoteRecordingsPanel::OnDown() {
  const QString folder = QString::fromStdString(m_main.Folders().videoPath);
  if (folder.isEmpty() || !QDir(folder).exists()) {
    Message(Text::FolderMissing);
    return;
  }
  if (m_downloadHandle) {
    if (RunMessageBox(&m_main, AppText(Text::DownloadRunning), AppText(Text::MessageCaption), MB_OKCANCEL,
                      AppMessageLanguage()) != IDOK)
      return;
    EndWorker(false);
    DiscardDownload();
    return;
  }
  const int row = FirstSelectedRow();
  if (row < 0 || m_list->ItemData(row) < 0 || row >= RecordCount()) return;
  const RecordFileInfo record = m_rows[static_cast<size_t>(row)].record;

  DownloadSpanDialog options(&m_main);
  options.beginTime = TimeOfRecordDay(record, record.startSecondOfDay);
  options.endTime = TimeOfRecordDay(record, record.endSecondOfDay);
  options.referenceTime = options.beginTime;
  options.beginOffset = 0;
  options.endOffset = static_cast<int32_t>(int64_t{record.endSecondOfDay} - int64_t{record.startSecondOfDay});
  if (options.DoModal() != QDialog::Accepted) return;
  m_downloadRow = row;
  m_downloadSeconds = options.endOffset - options.beginOffset;

  const std::string address = m_live.DeviceAddress().toStdString();
  VANLINK_HANDLE handle = 0;
  if (VANLINK_OpenPlaybackDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, &record, record.channelMask,
                                        options.beginOffset * 1000, options.endOffset * 1000, 0,
                                        &handle) != VANLINK_OK ||
      handle == 0)
    return;
  m_downloadHandle = handle;
  m_downloadPath.clear();
  m_worker = std::make_unique<DownloadWorker>(Handle(), record, folder.toStdString(), options.beginOffset * 1000,
                                               options.endOffset * 1000);
  if (!m_worker->Start()) {
    EndDownloadConnection();
    m_worker.reset();
    Message(Text::DownloadNotWritten);
    return;
  }
  VANLINK_SetPlaybackMsgCallBack(handle, &RemoteRecordingsPanel::OnDownloadEvent, this);
  VANLINK_SetPlaybackDataCallBack(handle, &RemoteRecordingsPanel::OnDownloadData, m_worker.get());
  VANLINK_StartPlayback(handle);
}

void RemoteRecordingsPanel::OnDownloadEvent(int32_t code, int32_t param, void* user) {
  PostMessage(static_cast<RemoteRecordingsPanel*>(user)->Handle(), kMsgDownloadEvent, static_cast<WPARAM>(code),
              static_cast<LPARAM>(param));
}

void RemoteRecordingsPanel::OnDownloadData(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                             uint32_t ptsHigh, void* user) {
  static_cast<DownloadWorker*>(user)->Push(channel, data, length, type, ptsLow, ptsHigh);
}

void RemoteRecordingsPanel::EndDownloadConnection() {
  if (!m_downloadHandle) return;
  VANLINK_StopPlayback(m_downloadHandle);
  VANLINK_ClosePlayback(m_downloadHandle);  // returns once no callback of it runs
  m_downloadHandle = 0;
}

int RemoteRecordingsPanel::EndWorker(bool finish) {
  EndDownloadConnection();
  if (!m_worker) return 0;
  return finish ? m_worker->Finish() : (m_worker->Abandon(), 0);
}

QString RemoteRecordingsPanel::KeepDownload(bool complete) {
  if (!m_worker) return {};
  m_downloadPath = m_worker->Keep(complete);
  m_worker.reset();
  CloseIfAsked();
  return QString::fromStdString(m_downloadPath);
}

void RemoteRecordingsPanel::DiscardDownload() {
  if (m_worker) m_worker->Discard();
  m_worker.reset();
  m_downloadPath.clear();
  SetProgressText(QString());
  CloseIfAsked();
}

void RemoteRecordingsPanel::EndIncomplete(Text text) {
  const double written = m_worker ? m_worker->SecondsWritten() : 0;
  const double asked = m_worker ? m_worker->SecondsAsked() : m_downloadSeconds;
  const QString kept = KeepDownload(false);
  if (kept.isEmpty()) {
    SetProgressText(QString());
    Message(Text::DownloadNothing);
    return;
  }
  MessageText(AppText(text)
                  .arg(QString::number(written, 'f', 1), QString::number(asked, 'f', 0),
                       QDir::toNativeSeparators(kept)));
}

void RemoteRecordingsPanel::ShowComplete(const QString& path) {
  QMessageBox* box = CreateMessageBox(&m_main, AppText(Text::DownloadCompleteAt).arg(QDir::toNativeSeparators(path)),
                                      AppText(Text::MessageCaption), MB_OK | MB_ICONASTERISK, AppMessageLanguage());
  QPushButton* open = box->addButton(AppText(Text::OpenFolder), QMessageBox::ActionRole);
  open->setProperty("result", IDYES);
  box->exec();
  if (box->clickedButton() == open) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  delete box;
}

void RemoteRecordingsPanel::CloseIfAsked() {
  if (!m_closeAfterDownload) return;
  m_closeAfterDownload = false;
  QTimer::singleShot(0, &m_main, [main = &m_main] { main->close(); });
}

bool RemoteRecordingsPanel::ConfirmClose() {
  if (!m_downloadHandle || !m_worker) return true;
  const std::string path = m_worker->Path();
  QMessageBox* box = CreateMessageBox(
      &m_main, AppText(Text::CloseDuringDownload).arg(QDir::toNativeSeparators(QString::fromStdString(path))),
      AppText(Text::MessageCaption), MB_YESNOCANCEL | MB_ICONQUESTION, AppMessageLanguage());
  for (QAbstractButton* button : box->buttons()) {
    const int result = button->property("result").toInt();
    button->setText(AppText(result == IDYES ? Text::FinishDownload
                            : result == IDNO ? Text::CancelDownload
                                             : Text::KeepPartial));
    if (result == IDYES) box->setEscapeButton(button);  // Escape closes nothing
  }
  box->exec();
  QAbstractButton* pressed = box->clickedButton() ? box->clickedButton() : box->escapeButton();
  const int answer = pressed ? pressed->property("result").toInt() : IDYES;
  delete box;
  if (answer == IDNO) {
    EndWorker(false);
    DiscardDownload();
    return true;
  }
  if (answer == IDCANCEL) {
    EndWorker(true);
    KeepDownload(false);
    return true;
  }
  m_closeAfterDownload = true;
  return false;
}

void RemoteRecordingsPanel::SetProgressText(const QString& text) {
  if (m_downloadRow >= 0 && m_downloadRow < m_list->topLevelItemCount())
    m_list->topLevelItem(m_downloadRow)->setText(kProgressColumn, text);
}

void RemoteRecordingsPanel::OnDownloadProgress(WPARAM percent) {
  SetProgressText(QString::number(static_cast<uint32_t>(percent)) + "%");
}

void RemoteRecordingsPanel::OnDownloadEventMessage(int code) {
  switch (code) {
    case VANLINK_EVENT_CONNECT_FAILED:
    case VANLINK_EVENT_FULL:
      // Nothing came: the connection ends with the worker, so no download seems to run.
      EndWorker(false);
      DiscardDownload();
      Message(code == VANLINK_EVENT_CONNECT_FAILED ? Text::DownloadError : Text::UnitBusy);
      return;
    case VANLINK_EVENT_USER_ERROR:  // a refused login is no missing recording: said as what it is
    case VANLINK_EVENT_KEY_REFUSED:
      EndWorker(false);
      DiscardDownload();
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
      const QString path = KeepDownload(true);
      if (path.isEmpty()) {
        Message(Text::DownloadNotWritten);
        return;
      }
      SetProgressText("100%");
      ShowComplete(path);
      return;
    }
    default: return;
  }
}

void RemoteRecordingsPanel::OnWriteFailure() {
  // What was written stays, closed (it opens with every frame written before the
  // failure) and under the partial name.
  EndWorker(false);
  if (!m_worker) return;
  const int failure = m_worker->Failure();
  if (failure == kDownloadBadDate) {
    const QString date = QString::fromStdString(m_worker->BadDate());
    DiscardDownload();
    MessageText(AppText(Text::DownloadBadDate).arg(date));
    return;
  }
  const double written = m_worker->SecondsWritten();
  const double asked = m_worker->SecondsAsked();
  const QString kept = KeepDownload(false);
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

LRESULT RemoteRecordingsPanel::WindowProc(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case kMsgSearchEvent: OnSearchEnded(static_cast<int32_t>(wParam)); break;
    case kMsgSearchFile: AddFoundRecords(); break;
    case kMsgDownloadFailed:
      if (m_worker && m_worker->Failed()) OnWriteFailure();
      break;
    case kMsgDownloadProgress:
      if (m_worker) OnDownloadProgress(wParam);
      break;
    case kMsgDownloadEvent:
      if (m_downloadHandle) OnDownloadEventMessage(static_cast<int32_t>(wParam));
      break;
    default: break;
  }
  return 0;
}

void RemoteRecordingsPanel::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  EndSearch();
  // A download that runs keeps what came: the connection ends, then what is queued is
  // written and the file closed, under its partial name.
  m_closeAfterDownload = false;
  if (m_worker) {
    EndWorker(true);
    KeepDownload(false);
  }
  ClearResults();
  StopAllPlayback();
}

RemoteRecordingsPanel* InstallRemotePanel(CLumo_PlayerDlg& main, LiveViewPanel& live) {
  QWidget* place = main.RemotePanel();
  auto* panel = new RemoteRecordingsPanel(main, live, place);
  auto* layout = new QVBoxLayout(place);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  panel->OnInitDialog();
  CRemotePlayback& remote = main.Remote();
  QObject::connect(&remote, &CRemotePlayback::playRequested, panel, [panel] {
    panel->StopAllPlayback();
    panel->PlaySelectedRecording();
  });
  QObject::connect(&remote, &CRemotePlayback::stopRequested, panel, &RemoteRecordingsPanel::StopAllPlayback);
  QObject::connect(&remote, &CRemotePlayback::windowSelected, panel, &RemoteRecordingsPanel::SelectRowsForWindow);
  QObject::connect(&main, &CLumo_PlayerDlg::remoteLeaving, panel, &RemoteRecordingsPanel::StopAllPlayback);
  QObject::connect(&main, &CLumo_PlayerDlg::shuttingDown, panel, &RemoteRecordingsPanel::Shutdown);
  main.AddCloseCheck([panel] { return panel->ConfirmClose(); });
  main.SetRemoteUnitCheck([&live] {
    if (live.DeviceAddress().isEmpty()) live.ChooseUnit();
    return !live.DeviceAddress().isEmpty();
  });
  return panel;
}
