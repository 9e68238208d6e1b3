#include "mainwnd/local_playback.h"

#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/services/app_texts.h"
#include "mainwnd/file_list_rows.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/recording_check.h"
#include "platform/sys.h"
#include "widgets/button_st.h"
#include "widgets/list_ctrl_ex.h"
#include "widgets/worker_progress.h"

namespace {

constexpr DWORD kReplayGuardMs = 1000;  // a second press of play this soon plays nothing
constexpr int kFinishCheckTicks = 7;    // the end-of-play check runs on every seventh tick

// The distance between two tick counts, whichever is later.
DWORD TickDistance(DWORD a, DWORD b) { return std::min(a - b, b - a); }

// The channels of one file share its reader, so a reader command goes to one channel of
// each file: true the first time a file (its list row's item data) is met in seen.
bool FirstOfItsFile(std::vector<int32_t>& seen, int32_t listItem) {
  if (std::find(seen.begin(), seen.end(), listItem) != seen.end()) return false;
  seen.push_back(listItem);
  return true;
}

}  // namespace

// One engine channel a worker opened for a window.
struct CLocalPlayback::PlayedChannel {
  int window;
  int index;
  int item;
  int totalSeconds;  // -1 when the engine gave no file information
  std::string name;
};

CLocalPlayback::CLocalPlayback(CLumo_Decode& engine, CPanel& grid, const LocalPlaybackControls& controls,
                               QWidget* dialogParent)
    : QObject(dialogParent), m_engine(engine), m_grid(grid), m_controls(controls), m_dialogParent(dialogParent) {
  m_engine.SetCallback(&CLocalPlayback::OnEngineEvent, this);
  InitFileList();
  CListCtrlEx* list = m_controls.fileList;
  connect(list, &QTreeWidget::itemDoubleClicked, this, &CLocalPlayback::OnDoubleClick);
  connect(list, &QWidget::customContextMenuRequested, this, &CLocalPlayback::OnContextMenu);
  connect(list, &CListCtrlEx::filesDropped, this, [this](const QStringList& paths) { AddPaths(paths); });
  connect(list, &CListCtrlEx::rowReleased, this, &CLocalPlayback::OnListDrop);
  // The user's choice only; the window's own selections do not count.
  connect(m_controls.audioSelector, &QComboBox::activated, this, [this](int index) { m_audioRequest = index; });
}

CLocalPlayback::~CLocalPlayback() { m_engine.SetCallback(nullptr, nullptr); }

QString CLocalPlayback::ClockText(int seconds) {
  return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

int CLocalPlayback::OnEngineEvent(int, int event, int, int, void* user) {
  if (event != DECODE_EVENT_END_OF_PLAY) return 0;
  auto* playback = static_cast<CLocalPlayback*>(user);
  const DWORD now = GetTickCount();
  for (int port = 0; port < kControlledWindows; ++port) {
    playback->m_records[port].finished = true;
    playback->m_records[port].finishTick = now;
  }
  return 0;
}

int CLocalPlayback::ChannelOfWindow(int window) const {
  if (!m_grid.GetWindow(window)) return -1;
  const int value = m_grid.GetWindowValue(window);
  return value >= 0 && value < kPortRecordCount ? value : -1;
}

int CLocalPlayback::FirstFreeWindow() const {
  for (int window = 0; window < m_grid.GetWindowCount(); ++window)
    if (m_grid.GetWindowValue(window) == -1) return window;
  return -1;
}

void CLocalPlayback::Stop() {
  if (m_busy) return;
  m_grid.ClearAllWindows([this](int port) {
    if (port < 0 || port >= kPortRecordCount) return;
    m_records[port].finished = false;
    m_engine.CloseChannel(port);
    m_records[port].listItem = -1;
  });
  m_engine.CloseAll();
  // Every channel is closed, so no window's sound is on any more: the next play
  // turns the sound of its first window on again.
  m_audioWindow = -1;
  m_controls.fastButton->setText(QString());
  m_controls.slowButton->setText(QString());
  m_grid.Select(PANEL_KIND_GROUP, 0);
}

void CLocalPlayback::PlaySelected() {
  if (m_busy) return;
  Stop();
  m_grid.SetSplit(9);
  const DWORD now = GetTickCount();
  if (m_played && TickDistance(now, m_lastPlayTick) < kReplayGuardMs) return;
  m_played = true;
  m_lastPlayTick = now;

  int kind = 0, first = 0;
  if (m_grid.GetSelection(&kind, &first) != 0 || kind != PANEL_KIND_WINDOW) return;
  const int count = m_grid.GetWindowCount();
  struct Source {
    QByteArray path;
    QString shownPath;
    std::string name;
    int item;
    QString label;  // the progress text: the GUI thread's, the worker only hands it on
  };
  std::vector<Source> sources;
  CListCtrlEx* list = m_controls.fileList;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item->isSelected() || !IsPlayableType(list->ItemText(row, COL_TYPE))) continue;
    if (item->data(0, kUnplayableRole).isValid()) continue;
    sources.push_back({QFile::encodeName(list->ItemText(row, COL_PATH)), list->ItemText(row, COL_PATH),
                       list->ItemText(row, COL_NAME).toStdString(), list->ItemData(row),
                       AppText(Text::OpeningFiles).arg(list->ItemText(row, COL_NAME))});
  }
  if (sources.empty()) return;
  std::vector<HWND> surfaces;
  for (int window = 0; window < count; ++window) surfaces.push_back(m_grid.GetSurfaceHandle(window));

  // The engine opens the files on a worker; the grid learns of them afterwards.
  std::vector<PlayedChannel> played;
  std::vector<bool> fourAfter(sources.size(), false);  // the grid takes the 2 x 2 layout after this file
  std::vector<size_t> notOpened;  // the sources the engine refused
  m_busy = true;
  const bool finished = RunWithProgress(
      m_dialogParent, static_cast<int>(sources.size()), AppText(Text::Cancel), [&](CWorkerProgress& progress) {
        int window = first;
        int limit = count;  // the 2 x 2 layout leaves four windows
        for (size_t file = 0; file < sources.size() && !progress.Cancelled(); ++file) {
          progress.Report(static_cast<int>(file), sources[file].label);
          const int firstWindow = window;
          const bool windowLeft = window < limit;  // without one the file is not tried
          int firstIndex = -1;  // the file's reader is started through its first channel
          for (int fileChannel = 0; window < limit && !progress.Cancelled(); ++fileChannel) {
            const int index = m_engine.OpenFileChannel(surfaces[static_cast<size_t>(window)],
                                                       sources[file].path.constData(), fileChannel, 0, 0);
            if (index < 0) break;
            if (index >= kPortRecordCount) {  // beyond the records kept here
              m_engine.CloseChannel(index);
              break;
            }
            if (played.empty()) m_engine.Control(index, CONTROL_SOUND, 1);
            if (firstIndex < 0) firstIndex = index;
            FileInfo info{};
            const int total = m_engine.GetFileInfo(index, &info) == 0 ? info.durationSec : -1;
            played.push_back({window, index, sources[file].item, total, sources[file].name});
            ++window;
          }
          if (windowLeft && window == firstWindow) notOpened.push_back(file);
          if (window <= 4) {
            fourAfter[file] = true;
            limit = std::min(limit, 4);
          }
          if (firstIndex >= 0) m_engine.Control(firstIndex, CONTROL_READ, 0);
        }
      });
  m_busy = false;

  for (const PlayedChannel& channel : played) {
    if (m_audioWindow == -1) {
      m_audioWindow = m_audioRequest = channel.window + 1;
      if (channel.window + 1 < m_controls.audioSelector->count())
        m_controls.audioSelector->setCurrentIndex(channel.window + 1);
    }
    m_grid.SetWindowTitle(channel.window, channel.name);
    m_grid.SetWindowValue(channel.window, channel.index);
    if (channel.totalSeconds >= 0) m_records[channel.index].totalSeconds = channel.totalSeconds;
    m_records[channel.index].listItem = channel.item;
  }
  if (std::find(fourAfter.begin(), fourAfter.end(), true) != fourAfter.end()) m_grid.SetSplit(4);
  if (!finished) {
    Stop();
    return;
  }
  QStringList lines;
  for (size_t file : notOpened) lines << NotPlayableLine(sources[file].shownPath, Text::FileNotOpened);
  TellNotPlayable(lines);
}

void CLocalPlayback::Pause() {
  if (m_busy) return;
  for (int window = 0; window < kControlledWindows; ++window) {
    if (!m_grid.GetWindow(window)) {
      OutputDebugString("no play window, can not pause\r\n");
      continue;
    }
    const int port = ChannelOfWindow(window);
    if (port < 0) {
      OutputDebugString("no play handle, can not pause\r\n");
      continue;
    }
    PortRecord& record = m_records[port];
    m_engine.Control(port, CONTROL_PAUSE, record.paused ? 0 : 1);
    record.paused = !record.paused;
  }
}

void CLocalPlayback::ChangeSpeed(int direction) {
  if (m_busy) return;
  std::vector<int32_t> filesTold;  // each file's reader hears the new speed once per press
  bool changed = false;
  int speedCode = 0;
  for (int window = 0; window < kControlledWindows; ++window) {
    const int port = ChannelOfWindow(window);
    if (port < 0) continue;
    PortRecord& record = m_records[port];
    if (record.paused) {
      m_engine.Control(port, CONTROL_PAUSE, 0);
      record.paused = false;
    }
    if (direction < 0)
      record.speedCode = record.speedCode < 0 ? record.speedCode - 1 : -1;
    else
      record.speedCode = record.speedCode >= 0 ? record.speedCode + 1 : 1;
    if (record.speedCode == -6 || record.speedCode == 6) record.speedCode = 0;
    m_engine.Control(port, CONTROL_SPEED, record.speedCode);
    if (direction > 0 && FirstOfItsFile(filesTold, record.listItem))
      m_engine.Control(port, CONTROL_READ_SPEED, record.speedCode);
    speedCode = record.speedCode;
    changed = true;
  }
  if (!changed) return;
  CButtonST* shown = direction < 0 ? m_controls.slowButton : m_controls.fastButton;
  CButtonST* other = direction < 0 ? m_controls.fastButton : m_controls.slowButton;
  shown->setText(speedCode == 0 ? QString() : QString::asprintf("%d", 1 << std::abs(speedCode)));
  other->setText(QString());
}

void CLocalPlayback::Slow() { ChangeSpeed(-1); }
void CLocalPlayback::Fast() { ChangeSpeed(1); }

void CLocalPlayback::SingleFrame() {
  if (m_busy) return;
  for (int window = 0; window < kControlledWindows; ++window)
    if (const int port = ChannelOfWindow(window); port >= 0) m_engine.Control(port, CONTROL_STEP, 0);
}

void CLocalPlayback::Seek() {
  if (m_busy) return;
  const int position = m_controls.progress->sliderPosition();
  emit seeked();
  std::vector<int32_t> filesTold;  // each file's reader jumps once
  for (int window = 0; window < kControlledWindows; ++window) {
    const int port = ChannelOfWindow(window);
    if (port < 0) continue;
    if (FirstOfItsFile(filesTold, m_records[port].listItem)) m_engine.Control(port, CONTROL_SEEK, position);
    m_engine.Control(port, CONTROL_POSITION, position);
  }
  emit seeked();
  m_controls.thumbLabel->hide();
}

void CLocalPlayback::Jump(int deltaSeconds) {
  CPlayProcCtrl* bar = m_controls.progress;
  bar->setSliderPosition(std::clamp(bar->sliderPosition() + deltaSeconds, bar->minimum(), bar->maximum()));
  Seek();
}

void CLocalPlayback::OnListDrop(int row, const QPoint& screenPoint) {
  // Only the file list's rows play; a row that no longer exists, or a list not shown,
  // leaves the grid alone.
  CListCtrlEx* list = m_controls.fileList;
  if (m_busy || !list->isVisible() || row < 0 || row >= list->topLevelItemCount()) return;
  const int window = m_grid.HitTest(screenPoint);
  if (window < 0) return;
  if (const int old = ChannelOfWindow(window); old >= 0) {
    m_records[old].listItem = -1;
    m_engine.CloseChannel(old);
    m_grid.ClearWindow(window);
  }
  if (list->ItemText(row, COL_TYPE) != "264" || list->topLevelItem(row)->data(0, kUnplayableRole).isValid()) return;
  const QByteArray path = QFile::encodeName(list->ItemText(row, COL_PATH));
  const HWND surface = m_grid.GetSurfaceHandle(window);
  int index = -1;
  FileInfo info{};
  int infoResult = -1;
  const QString label = AppText(Text::OpeningFiles).arg(list->ItemText(row, COL_NAME));
  m_busy = true;
  const bool finished = RunWithProgress(m_dialogParent, 1, AppText(Text::Cancel), [&](CWorkerProgress& progress) {
    progress.Report(0, label);
    index = m_engine.OpenFile(surface, path.constData());
    if (index >= 0 && index < kPortRecordCount) infoResult = m_engine.GetFileInfo(index, &info);
  });
  m_busy = false;
  if (!finished && index >= 0) {  // the user gave up waiting: nothing plays
    m_engine.CloseChannel(index);
    return;
  }
  if (index < 0) {
    TellNotPlayable({NotPlayableLine(list->ItemText(row, COL_PATH), Text::FileNotOpened)});
    return;
  }
  if (index >= kPortRecordCount) {
    m_engine.CloseChannel(index);
    return;
  }
  m_grid.SetWindowTitle(window, list->ItemText(row, COL_NAME).toStdString());
  m_grid.SetWindowValue(window, index);
  if (infoResult == 0) m_records[index].totalSeconds = info.durationSec;
}

bool CLocalPlayback::EndOfPlaySeen() const {
  for (int window = 0; window < m_grid.GetWindowCount(); ++window)
    if (const int port = ChannelOfWindow(window); port >= 0 && m_records[port].finished) return true;
  return false;
}

void CLocalPlayback::OnTimer(bool windowDragging) {
  if (m_busy) return;
  m_finishCheckCount = (m_finishCheckCount + 1) % kFinishCheckTicks;
  if (m_finishCheckCount == 0 && EndOfPlaySeen()) Stop();
  if (windowDragging) return;
  UpdateProgress();
  ApplySoundChoice();
}

void CLocalPlayback::UpdateProgress() {
  if (m_currentPort == -1) {
    for (int window = 0; window < m_grid.GetWindowCount(); ++window) {
      const int port = ChannelOfWindow(window);
      if (port >= 0 && m_engine.GetPlayTime(port) != 0) {
        m_currentPort = port;
        break;
      }
    }
    if (m_currentPort == -1) return;
  }
  PortRecord& record = m_records[m_currentPort];
  CPlayProcCtrl* bar = m_controls.progress;
  if (m_progressMax != record.totalSeconds) {
    m_progressMax = record.totalSeconds;
    bar->setRange(0, m_progressMax);
    m_controls.totalLabel->setText(ClockText(m_progressMax));
  }
  const int position = std::max(m_engine.GetPlayTime(m_currentPort), 0);
  record.positionSeconds = position;
  if (position == m_shownPosition) return;
  m_shownPosition = position;
  // While the user holds the thumb it stays where the user puts it.
  if (!bar->isSliderDown()) {
    bar->setValue(position);
    bar->update();
  }
  m_controls.positionLabel->setText(ClockText(position));
}

void CLocalPlayback::ApplySoundChoice() {
  if (m_audioWindow == m_audioRequest) {
    if (m_audioWindow > 0 && ChannelOfWindow(m_audioWindow - 1) < 0) m_audioWindow = -1;
    return;
  }
  if (m_audioWindow > 0) {
    if (const int port = ChannelOfWindow(m_audioWindow - 1); port >= 0) {
      m_engine.Control(port, CONTROL_SOUND, 0);
      m_audioWindow = -1;
    }
  }
  if (m_audioRequest > 0) {
    if (const int port = ChannelOfWindow(m_audioRequest - 1); port >= 0) {
      m_engine.Control(port, CONTROL_SOUND, 1);
      m_audioWindow = m_audioRequest;
    }
  }
}
