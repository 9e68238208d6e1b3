#include "device/remote_recordings_panel.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cstring>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "device/live_view_panel.h"
#include "device/panel_place.h"
#include "device/remote_download.h"
#include "device/unit_trouble.h"
#include "mainwnd/file_row.h"
#include "mainwnd/main_window.h"
#include "mainwnd/remote_playback.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

namespace {

constexpr int kColumns = 4;
constexpr int kSecondsPerDay = 86400;

// Only container recordings are listed: names ending in "264" or "cv1", exactly.
bool IsListedRecording(const RecordFileInfo& record) {
  const size_t length = strnlen(record.fileName, sizeof record.fileName);
  if (length < 3) return false;
  const char* suffix = record.fileName + length - 3;
  return std::memcmp(suffix, "264", 3) == 0 || std::memcmp(suffix, "cv1", 3) == 0;
}

}  // namespace

RemoteRecordingsPanel::RemoteRecordingsPanel(MainWindow& main, const LiveViewPanel& live, QWidget* parent)
    : QWidget(parent), m_main(main), m_live(live) {
  setObjectName("remoteRecordingsPanel");
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(40, 40, 50));
  setPalette(colours);
  m_group = new QGroupBox(this);
  m_group->setObjectName("recordingsGroup");
  m_group->setStyleSheet("QGroupBox { color: rgb(180, 180, 180); }");
  m_date = new QDateEdit(QDate::currentDate(), this);
  m_date->setObjectName("searchDay");
  m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  m_date->setCalendarPopup(true);
  m_searchButton = new ImageButton("search", this);
  m_downloadButton = new ImageButton("download", this);
  m_list = new ReportList("recordingsList", this);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->SetShowSelectionAlways(true);
  m_download = std::make_unique<RemoteDownload>(main, live, *m_list, Handle());
  connect(m_searchButton, &ImageButton::clicked, this, &RemoteRecordingsPanel::OnSearch);
  connect(m_downloadButton, &ImageButton::clicked, this, &RemoteRecordingsPanel::OnDown);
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
  for (const auto& [button, caption] :
       {std::pair{m_searchButton, Text::Search}, std::pair{m_downloadButton, Text::Download}}) {
    button->SetBitmaps(folder, "bk1.bmp", "", "bk2.bmp", "");
    button->setText(AppText(caption));
  }
  m_list->SetBackgroundImage(folder + "background.bmp");
  m_list->setColumnCount(kColumns);
  m_list->Header()->setStretchLastSection(false);
  const int widths[kColumns] = {60, 60, 60, 90};
  const Text titles[kColumns] = {Text::Begin, Text::End, Text::FileColumn, Text::DownloadButton};
  QStringList labels;
  for (int column = 0; column < kColumns; ++column) {
    m_list->Header()->resizeSection(column, widths[column]);
    labels << AppText(titles[column]);
  }
  m_list->SetColumnTitles(labels);
  if (m_list->topLevelItemCount() == 0) InsertPlaceholder();
}

void RemoteRecordingsPanel::resizeEvent(QResizeEvent* event) {
  const int cx = event->size().width(), cy = event->size().height();
  m_group->setGeometry(5, 5, cx - 10, cy - 10);
  m_list->setGeometry(15, 100, cx - 30, cy - 115);
  // The day has the panel's width to itself, so that no language's date is cut.
  m_date->setGeometry(15, 40, cx - 30, 24);
  m_searchButton->setGeometry(15, 70, 70, 20);
  m_downloadButton->setGeometry(95, 70, 70, 20);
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

void RemoteRecordingsPanel::Message(Text text) {
  RunMessageBox(&m_main, AppText(text), AppText(Text::MessageCaption), MB_OK, AppMessageLanguage());
}

// --- Search

void RemoteRecordingsPanel::InsertPlaceholder() {
  auto* placeholder = new QTreeWidgetItem(m_list);
  placeholder->setData(0, Qt::UserRole, -1);
}

void RemoteRecordingsPanel::ClearResults() {
  if (m_rows.empty()) return;
  // A download's row goes with the list: its progress has nowhere to show.
  m_download->ForgetRow();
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
  item->setText(RemoteDownload::kProgressColumn, QString());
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
  if (m_main.Remote().StartRemotePlayback(m_live.DeviceAddress().toStdString(), 0, entry.record, windows) != 0) return;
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
  const int row = FirstSelectedRow();
  const bool listed = row >= 0 && m_list->ItemData(row) >= 0 && row < RecordCount();
  m_download->OnDown(row, listed ? &m_rows[static_cast<size_t>(row)].record : nullptr);
}

bool RemoteRecordingsPanel::ConfirmClose() { return m_download->ConfirmClose(); }

bool RemoteRecordingsPanel::Downloading() const { return m_download->Downloading(); }

std::string RemoteRecordingsPanel::DownloadPath() const { return m_download->Path(); }

LRESULT RemoteRecordingsPanel::WindowProc(UINT message, WPARAM wParam, LPARAM) {
  if (message == kMsgSearchEvent)
    OnSearchEnded(static_cast<int32_t>(wParam));
  else if (message == kMsgSearchFile)
    AddFoundRecords();
  else
    m_download->HandleMessage(message, wParam);
  return 0;
}

void RemoteRecordingsPanel::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  EndSearch();
  m_download->Shutdown();
  ClearResults();
  StopAllPlayback();
}

RemoteRecordingsPanel* InstallRemotePanel(MainWindow& main, LiveViewPanel& live) {
  QWidget* place = main.RemotePanel();
  auto* panel = new RemoteRecordingsPanel(main, live, place);
  FillPlace(place, panel);
  panel->OnInitDialog();
  CRemotePlayback& remote = main.Remote();
  QObject::connect(&remote, &CRemotePlayback::playRequested, panel, [panel] {
    panel->StopAllPlayback();
    panel->PlaySelectedRecording();
  });
  QObject::connect(&remote, &CRemotePlayback::stopRequested, panel, &RemoteRecordingsPanel::StopAllPlayback);
  QObject::connect(&remote, &CRemotePlayback::windowSelected, panel, &RemoteRecordingsPanel::SelectRowsForWindow);
  QObject::connect(&main, &MainWindow::remoteLeaving, panel, &RemoteRecordingsPanel::StopAllPlayback);
  QObject::connect(&main, &MainWindow::shuttingDown, panel, &RemoteRecordingsPanel::Shutdown);
  main.AddCloseCheck([panel] { return panel->ConfirmClose(); });
  main.SetRemoteUnitCheck([&live] {
    if (live.DeviceAddress().isEmpty()) live.ChooseUnit();
    return !live.DeviceAddress().isEmpty();
  });
  return panel;
}
