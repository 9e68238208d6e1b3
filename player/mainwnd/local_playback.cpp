#include "mainwnd/local_playback.h"

#include <QComboBox>
#include <QFile>
#include <algorithm>
#include <string>

#include "app/lumo_player_app.h"
#include "device/list_ctrl_ex.h"
#include "mainwnd/button_st.h"
#include "mainwnd/file_row.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/video_wnd.h"
#include "platform/sys.h"

namespace {

enum ListColumn : int { COL_NUMBER = 0, COL_NAME = 1, COL_TYPE = 2, COL_START = 3, COL_CHANNEL = 4, COL_PATH = 5 };

constexpr DWORD kReplayGuardMs = 1000;  // a second press of play this soon plays nothing
constexpr int kFinishCheckTicks = 7;    // the end-of-play check runs on every seventh tick

bool IsPlayableType(const QString& type) { return type == "264" || type == "cv1"; }

// The distance between two tick counts, whichever is later.
DWORD TickDistance(DWORD a, DWORD b) { return std::min(a - b, b - a); }

}  // namespace

CLocalPlayback::CLocalPlayback(CLumo_PlayerDlg& window) : m_window(window) {}

QString CLocalPlayback::ClockText(int seconds) {
  return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void CLocalPlayback::InitFileList() {
  CListCtrlEx* list = m_window.fileList;
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setColumnCount(kListColumns);
  list->header->setStretchLastSection(false);
  const int widths[kListColumns] = {40, 140, 50, 0, 0, 0};
  const int titles[kListColumns] = {5031, 5032, 5034, 5033, 5035, 0};
  list->header->titles.clear();
  QStringList labels;
  for (int column = 0; column < kListColumns; ++column) {
    list->header->resizeSection(column, widths[column]);
    labels << (titles[column] ? AppText(titles[column]) : QString());
  }
  list->header->titles.assign(labels.begin(), labels.end());
  list->setHeaderLabels(labels);
  if (list->topLevelItemCount() == 0) InsertPlaceholder();
}

void CLocalPlayback::InsertPlaceholder() {
  auto* placeholder = new QTreeWidgetItem(m_window.fileList);
  placeholder->setData(0, Qt::UserRole, -1);
}

void CLocalPlayback::AddRow(int row, int itemData, const FileRow& file, bool replacePlaceholder) {
  CListCtrlEx* list = m_window.fileList;
  QTreeWidgetItem* item = replacePlaceholder ? list->topLevelItem(0) : new QTreeWidgetItem(list);
  item->setText(COL_NUMBER, QString::asprintf("%d", row));
  item->setText(COL_NAME, file.name);
  item->setText(COL_TYPE, file.type);
  item->setText(COL_START, file.start);
  item->setText(COL_CHANNEL, file.channel);
  item->setText(COL_PATH, file.path);
  item->setData(0, Qt::UserRole, itemData);
}

std::vector<int> CLocalPlayback::AddPaths(const QStringList& paths) {
  CListCtrlEx* list = m_window.fileList;
  std::vector<int> rows;
  for (const QString& path : paths) {
    const int count = list->topLevelItemCount();
    if (count > kMaxRowsBeforeAdding) break;  // the rest are dropped
    const FileRow file = DescribeFile(path);
    if (count == 1 && list->ItemData(0) == -1) {
      AddRow(1, 0, file, true);
      rows.push_back(0);
    } else {
      AddRow(count + 1, count, file, false);
      rows.push_back(count);
    }
  }
  return rows;
}

void CLocalPlayback::RemoveRow(int row) {
  delete m_window.fileList->takeTopLevelItem(row);
  if (m_window.fileList->topLevelItemCount() == 0) InsertPlaceholder();
}

void CLocalPlayback::ClearList() {
  m_window.fileList->clear();
  InsertPlaceholder();
}

bool CLocalPlayback::IsRowPlaying(int row) const {
  const int item = m_window.fileList->ItemData(row);
  if (item < 0) return false;  // the placeholder plays nothing; free records hold -1 too
  return std::any_of(std::begin(m_window.portRecords), std::end(m_window.portRecords),
                     [item](const PortRecord& record) { return record.listItem == item; });
}

QString CLocalPlayback::RowPath(int row) const {
  return m_window.fileList->ItemData(row) < 0 ? QString() : m_window.fileList->ItemText(row, COL_PATH);
}

int CLocalPlayback::ChannelOfWindow(int window) const {
  const CPanelWnd* cell = m_window.grid ? m_window.grid->GetWindow(window) : nullptr;
  if (!cell || cell->value < 0 || cell->value >= kPortRecordCount) return -1;
  return cell->value;
}

int CLocalPlayback::FirstFreeWindow() const {
  CPanel* grid = m_window.grid;
  for (int window = 0; window < grid->GetWindowCount(); ++window)
    if (grid->GetWindowValue(window) == -1) return window;
  return -1;
}

void CLocalPlayback::PlaySelected() {
  CPanel* grid = m_window.grid;
  m_window.StopLocalPlayback();
  grid->SetSplit(9);
  const DWORD now = GetTickCount();
  if (m_played && TickDistance(now, m_lastPlayTick) < kReplayGuardMs) return;
  m_played = true;
  m_lastPlayTick = now;

  int kind = 0, window = 0;
  if (grid->GetSelection(&kind, &window) != 0 || kind != PANEL_KIND_WINDOW) return;
  const int count = grid->GetWindowCount();
  CListCtrlEx* list = m_window.fileList;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    if (!list->topLevelItem(row)->isSelected() || !IsPlayableType(list->ItemText(row, COL_TYPE))) continue;
    window = PlayFile(row, window, count);
    if (window <= 4) grid->SetSplit(4);
    m_window.engine->Control(0, CONTROL_READ, 0);
  }
}

int CLocalPlayback::PlayFile(int row, int window, int count) {
  CPanel* grid = m_window.grid;
  CLumo_Decode* engine = m_window.engine;
  CListCtrlEx* list = m_window.fileList;
  const QByteArray path = QFile::encodeName(list->ItemText(row, COL_PATH));
  const std::string name = list->ItemText(row, COL_NAME).toStdString();
  const int item = list->ItemData(row);
  // The grid may hold fewer windows than `count` by now (an earlier file reduced it
  // to four): a channel never goes into a window the grid does not have.
  for (int fileChannel = 0; window < count && window < grid->GetWindowCount(); ++fileChannel) {
    const int index = engine->OpenFileChannel(grid->GetSurfaceHandle(window), path.constData(), fileChannel, 0, 0);
    if (index < 0) break;
    if (index >= kPortRecordCount) {  // beyond the records this window keeps
      engine->CloseChannel(index);
      break;
    }
    if (m_window.audioWindow == -1) {
      engine->Control(index, CONTROL_SOUND, 1);
      m_window.audioWindow = m_window.audioRequest = window + 1;
      QComboBox* selector = m_window.AudioSelector();
      if (window + 1 < selector->count()) selector->setCurrentIndex(window + 1);
    }
    grid->SetWindowTitle(window, name);
    grid->SetWindowValue(window, index);
    FileInfo info{};
    if (engine->GetFileInfo(index, &info) == 0) m_window.portRecords[index].totalSeconds = info.durationSec;
    m_window.portRecords[index].listItem = item;
    ++window;
  }
  return window;
}

void CLocalPlayback::Pause() {
  for (int window = 0; window < kControlledWindows; ++window) {
    if (!m_window.grid->GetWindow(window)) {
      OutputDebugString("no play window, can not pause\r\n");
      continue;
    }
    const int port = ChannelOfWindow(window);
    if (port < 0) {
      OutputDebugString("no play handle, can not pause\r\n");
      continue;
    }
    PortRecord& record = m_window.portRecords[port];
    m_window.engine->Control(port, CONTROL_PAUSE, record.paused ? 0 : 1);
    record.paused = !record.paused;
  }
}

void CLocalPlayback::ChangeSpeed(int direction) {
  CLumo_Decode* engine = m_window.engine;
  bool readerTold = false;  // the reader hears the new speed once per press
  bool changed = false;
  int speedCode = 0;
  for (int window = 0; window < kControlledWindows; ++window) {
    const int port = ChannelOfWindow(window);
    if (port < 0) continue;
    PortRecord& record = m_window.portRecords[port];
    if (record.paused) {
      engine->Control(port, CONTROL_PAUSE, 0);
      record.paused = false;
    }
    if (direction < 0)
      record.speedCode = record.speedCode < 0 ? record.speedCode - 1 : -1;
    else
      record.speedCode = record.speedCode >= 0 ? record.speedCode + 1 : 1;
    if (record.speedCode == -6 || record.speedCode == 6) record.speedCode = 0;
    engine->Control(port, CONTROL_SPEED, record.speedCode);
    if (direction > 0 && !readerTold) {
      engine->Control(port, CONTROL_READ_SPEED, record.speedCode);
      readerTold = true;
    }
    speedCode = record.speedCode;
    changed = true;
  }
  if (!changed) return;
  CButtonST* shown = m_window.Button(direction < 0 ? IDC_SLOW : IDC_FAST);
  CButtonST* other = m_window.Button(direction < 0 ? IDC_FAST : IDC_SLOW);
  shown->setText(speedCode == 0 ? QString() : QString::asprintf("%d", 1 << std::abs(speedCode)));
  other->setText(QString());
}

void CLocalPlayback::Slow() { ChangeSpeed(-1); }
void CLocalPlayback::Fast() { ChangeSpeed(1); }

void CLocalPlayback::SingleFrame() {
  for (int window = 0; window < kControlledWindows; ++window)
    if (const int port = ChannelOfWindow(window); port >= 0) m_window.engine->Control(port, CONTROL_STEP, 0);
}

void CLocalPlayback::Seek() {
  m_window.draggingWindow = false;
  const int position = m_window.progress->sliderPosition();
  m_window.initTick = GetTickCount();
  bool first = true;
  for (int window = 0; window < kControlledWindows; ++window) {
    const int port = ChannelOfWindow(window);
    if (port < 0) continue;
    if (first) m_window.engine->Control(port, CONTROL_SEEK, position);
    m_window.engine->Control(port, CONTROL_POSITION, position);
    first = false;
  }
  m_window.initTick = GetTickCount();
  m_window.Button(IDC_THUMB_LABEL)->hide();
}

void CLocalPlayback::Jump(int deltaSeconds) {
  CPlayProcCtrl* bar = m_window.progress;
  bar->setSliderPosition(std::clamp(bar->sliderPosition() + deltaSeconds, bar->minimum(), bar->maximum()));
  Seek();
}

void CLocalPlayback::OnListDrop(int row, const QPoint& screenPoint) {
  // Only the file list's rows play; a drag from another list (or a row that no
  // longer exists) leaves the grid alone.
  CListCtrlEx* list = m_window.fileList;
  if (m_window.viewMode != VIEW_FILES || row < 0 || row >= list->topLevelItemCount()) return;
  CPanel* grid = m_window.grid;
  const int window = grid->HitTest(screenPoint);
  if (window < 0) return;
  CLumo_Decode* engine = m_window.engine;
  if (const int old = ChannelOfWindow(window); old >= 0) {
    m_window.portRecords[old].listItem = -1;
    engine->CloseChannel(old);
    grid->SetWindowTitle(window, std::string());
    grid->SetWindowValue(window, -1);
    if (CVideoWnd* surface = grid->GetWindow(window)->surface) surface->ClearPicture();
  }
  if (list->ItemText(row, COL_TYPE) != "264") return;
  const QByteArray path = QFile::encodeName(list->ItemText(row, COL_PATH));
  const int index = engine->OpenFile(grid->GetSurfaceHandle(window), path.constData());
  if (index < 0) return;
  if (index >= kPortRecordCount) {
    engine->CloseChannel(index);
    return;
  }
  grid->SetWindowTitle(window, list->ItemText(row, COL_NAME).toStdString());
  grid->SetWindowValue(window, index);
  FileInfo info{};
  if (engine->GetFileInfo(index, &info) == 0) m_window.portRecords[index].totalSeconds = info.durationSec;
}

bool CLocalPlayback::EndOfPlaySeen() const {
  for (int window = 0; window < m_window.grid->GetWindowCount(); ++window)
    if (const int port = ChannelOfWindow(window); port >= 0 && m_window.portRecords[port].finished) return true;
  return false;
}

void CLocalPlayback::OnTimer() {
  m_finishCheckCount = (m_finishCheckCount + 1) % kFinishCheckTicks;
  if (m_finishCheckCount == 0 && EndOfPlaySeen()) m_window.StopLocalPlayback();
  if (m_window.draggingWindow) return;
  UpdateProgress();
  ApplySoundChoice();
}

void CLocalPlayback::UpdateProgress() {
  CLumo_Decode* engine = m_window.engine;
  if (m_window.currentPort == -1) {
    for (int window = 0; window < m_window.grid->GetWindowCount(); ++window) {
      const int port = ChannelOfWindow(window);
      if (port >= 0 && engine->GetPlayTime(port) != 0) {
        m_window.currentPort = port;
        break;
      }
    }
    if (m_window.currentPort == -1) return;
  }
  PortRecord& record = m_window.portRecords[m_window.currentPort];
  CPlayProcCtrl* bar = m_window.progress;
  if (m_window.progressMax != record.totalSeconds) {
    m_window.progressMax = record.totalSeconds;
    bar->setRange(0, m_window.progressMax);
    m_window.Button(IDC_TOTAL_LABEL)->setText(ClockText(m_window.progressMax));
  }
  const int position = std::max(engine->GetPlayTime(m_window.currentPort), 0);
  record.positionSeconds = position;
  if (position == m_window.shownPosition) return;
  m_window.shownPosition = position;
  // While the user holds the thumb it stays where the user puts it.
  if (!bar->isSliderDown()) {
    bar->setValue(position);
    bar->update();
  }
  m_window.Button(IDC_POSITION_LABEL)->setText(ClockText(position));
}

void CLocalPlayback::ApplySoundChoice() {
  CLumo_Decode* engine = m_window.engine;
  int& audioWindow = m_window.audioWindow;
  const int audioRequest = m_window.audioRequest;
  if (audioWindow == audioRequest) {
    if (audioWindow > 0 && ChannelOfWindow(audioWindow - 1) < 0) audioWindow = -1;
    return;
  }
  if (audioWindow > 0) {
    if (const int port = ChannelOfWindow(audioWindow - 1); port >= 0) {
      engine->Control(port, CONTROL_SOUND, 0);
      audioWindow = -1;
    }
  }
  if (audioRequest > 0) {
    if (const int port = ChannelOfWindow(audioRequest - 1); port >= 0) {
      engine->Control(port, CONTROL_SOUND, 1);
      audioWindow = audioRequest;
    }
  }
}
