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
#include "mainwnd/position_text.h"
#include "mainwnd/file_row.h"
#include "mainwnd/recording_check.h"
#include "mainwnd/recording_clock.h"
#include "mainwnd/title_strip.h"
#include "app/services/settings.h"
#include "platform/sys.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"
#include "widgets/worker_progress.h"

namespace {

constexpr DWORD kReplayGuardMs = 1000;  // a second press of play this soon plays nothing
constexpr int kFinishCheckTicks = 7;    // the end-of-play check runs on every seventh tick
constexpr DWORD kStillAtEndMs = 3000;   // a file still this long at its last second has ended (at normal speed)

// The distance between two tick counts, whichever is later.
DWORD TickDistance(DWORD a, DWORD b) { return std::min(a - b, b - a); }

}  // namespace

// One engine channel a worker opened for a window.
struct CLocalPlayback::PlayedChannel {
  int window;
  int index;
  size_t source;
  int fileChannel;
  FileInfo info;
  bool infoRead;
};

// One list row to play.
struct CLocalPlayback::Source {
  QByteArray path;
  QString shownPath;
  QString name;
  int item;
  int channels;   // as the check read them; 0 not known
  QString label;  // the progress text: the GUI thread's, the worker only hands it on
};

CLocalPlayback::CLocalPlayback(CLumo_Decode& engine, CPanel& grid, const LocalPlaybackControls& controls,
                               QWidget* dialogParent, CSettings* settings)
    : QObject(dialogParent),
      m_engine(engine),
      m_grid(grid),
      m_controls(controls),
      m_dialogParent(dialogParent),
      m_settings(settings) {
  m_engine.SetCallback(&CLocalPlayback::OnEngineEvent, this);
  m_grid.SetNotifyCallback(&CLocalPlayback::OnGridNotify, this);
  if (m_settings) m_addFolder = QString::fromStdString(m_settings->Text(kAddFilesFolderKey));
  InitFileList();
  ReportList* list = m_controls.fileList;
  connect(list, &QTreeWidget::itemDoubleClicked, this, &CLocalPlayback::OnDoubleClick);
  connect(list, &QWidget::customContextMenuRequested, this, &CLocalPlayback::OnContextMenu);
  connect(list, &ReportList::filesDropped, this, [this](const QStringList& paths) { AddPaths(paths); });
  connect(list, &ReportList::rowReleased, this, &CLocalPlayback::OnListDrop);
  // The user's choice only; the window's own selections do not count.
  connect(m_controls.audioSelector, &QComboBox::activated, this, [this](int index) { m_audioRequest = index; });
}

CLocalPlayback::~CLocalPlayback() {
  m_grid.SetNotifyCallback(nullptr, nullptr);
  m_engine.SetCallback(nullptr, nullptr);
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

void CLocalPlayback::OnGridNotify(CPanel*, PanelNotify* notify, void* user) {
  if (notify->code == PANEL_NOTIFY_SELECTED) static_cast<CLocalPlayback*>(user)->OnSelectionChanged();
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

std::vector<int> CLocalPlayback::FreeWindowsFrom(int first) const {
  std::vector<int> free;
  const int count = m_grid.GetWindowCount();
  if (count <= 0) return free;
  first = std::clamp(first, 0, count - 1);
  for (int i = 0; i < count; ++i) {
    const int window = (first + i) % count;
    if (m_grid.GetWindow(window) && m_grid.GetWindowValue(window) == -1) free.push_back(window);
  }
  return free;
}

bool CLocalPlayback::AnythingPlays() const {
  return std::any_of(std::begin(m_records), std::end(m_records), [](const PortRecord& r) { return r.listItem >= 0; });
}

bool CLocalPlayback::IsPlayingPort(int port) const {
  return port >= 0 && port < kPortRecordCount && m_records[port].listItem >= 0;
}

std::vector<int> CLocalPlayback::PortsOfFile(int item) const {
  std::vector<int> ports;
  if (item < 0) return ports;
  for (int port = 0; port < kPortRecordCount; ++port)
    if (m_records[port].listItem == item) ports.push_back(port);
  return ports;
}

int CLocalPlayback::SelectedFile() const {
  if (const int selected = m_grid.SelectedValue(); IsPlayingPort(selected)) return m_records[selected].listItem;
  if (IsPlayingPort(m_currentPort)) return m_records[m_currentPort].listItem;
  for (const PortRecord& record : m_records)
    if (record.listItem >= 0) return record.listItem;
  return -1;
}

bool CLocalPlayback::PlayedToEnd(int item) const {
  const std::vector<int> ports = PortsOfFile(item);
  if (ports.empty()) return false;
  const PortRecord& record = m_records[ports.front()];
  // Slow play stands still for longer between its seconds.
  const DWORD still = kStillAtEndMs * (record.speedCode < 0 ? 1u << -record.speedCode : 1u);
  return !record.paused && record.totalSeconds > 0 && record.positionSeconds >= record.totalSeconds - 1 &&
         GetTickCount() - record.movedTick >= still;
}

void CLocalPlayback::RememberPositions(const std::vector<int>& items) {
  if (!m_settings) return;
  CRecentFiles recent(m_settings->File());
  ReportList* list = m_controls.fileList;
  for (int item : items) {
    const std::vector<int> ports = PortsOfFile(item);
    if (ports.empty()) continue;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      if (list->ItemData(row) == item) recent.Remember(PathOfRow(row), m_records[ports.front()].positionSeconds);
  }
}

void CLocalPlayback::Stop() {
  if (m_busy) return;
  std::vector<int> playing;
  for (const PortRecord& record : m_records)
    if (record.listItem >= 0 && std::find(playing.begin(), playing.end(), record.listItem) == playing.end())
      playing.push_back(record.listItem);
  RememberPositions(playing);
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
  m_currentPort = -1;
  m_controls.fastButton->setText(QString());
  m_controls.slowButton->setText(QString());
  m_grid.Select(PANEL_KIND_GROUP, 0);
}

void CLocalPlayback::StopSelected() {
  if (!m_busy) StopFile(SelectedFile());
}

void CLocalPlayback::StopFile(int item) {
  const std::vector<int> ports = PortsOfFile(item);
  if (ports.empty()) return;
  if (PortsOfFile(item).size() == static_cast<size_t>(std::count_if(
          std::begin(m_records), std::end(m_records), [](const PortRecord& r) { return r.listItem >= 0; }))) {
    // The last file: everything stops, as Stop All.
    Stop();
    return;
  }
  RememberPositions({item});
  for (int port : ports) {
    m_records[port].finished = false;
    m_engine.CloseChannel(port);  // the file closes with its last channel
    m_records[port].listItem = -1;
  }
  m_grid.ClearWindowsWhere(
      [&ports](int value) { return std::find(ports.begin(), ports.end(), value) != ports.end(); });
  if (!IsPlayingPort(m_currentPort)) m_currentPort = -1;
  OnSelectionChanged();
}

bool CLocalPlayback::SourceOfRow(int row, Source* source) const {
  ReportList* list = m_controls.fileList;
  if (row < 0 || row >= list->topLevelItemCount()) return false;
  QTreeWidgetItem* item = list->topLevelItem(row);
  if (!IsPlayableType(list->ItemText(row, COL_TYPE)) || item->data(0, kUnplayableRole).isValid()) return false;
  if (IsRowPlaying(row)) return false;
  const QString path = list->ItemText(row, COL_PATH);
  // A file plays once: a second row of the same file would share its reader.
  for (const PortRecord& record : m_records)
    if (record.listItem >= 0) {
      for (int other = 0; other < list->topLevelItemCount(); ++other)
        if (list->ItemData(other) == record.listItem && list->ItemText(other, COL_PATH) == path) return false;
    }
  *source = {QFile::encodeName(path), path, list->ItemText(row, COL_NAME), list->ItemData(row),
             item->data(0, kChannelCountRole).toInt(), AppText(Text::OpeningFiles).arg(list->ItemText(row, COL_NAME))};
  return true;
}

void CLocalPlayback::PlaySelected() {
  if (m_busy) return;
  const DWORD now = GetTickCount();
  if (m_played && TickDistance(now, m_lastPlayTick) < kReplayGuardMs) return;
  m_played = true;
  m_lastPlayTick = now;

  std::vector<Source> sources;
  ReportList* list = m_controls.fileList;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    if (!list->topLevelItem(row)->isSelected()) continue;
    // Play on a file that plays already returns it to normal speed, playing.
    if (ResumeAtNormalSpeed(list->ItemData(row))) continue;
    Source source;
    if (SourceOfRow(row, &source)) sources.push_back(source);
  }
  if (sources.empty()) return;
  int wanted = 0;
  for (const Source& source : sources) wanted += std::max(source.channels, 1);
  if (!AnythingPlays()) {
    Stop();
    SetSplit(kPanelPoolSize);
  } else {
    // The grid grows as far as its sixteen windows to take every channel.
    const int taken = m_grid.GetWindowCount() - static_cast<int>(FreeWindowsFrom(0).size());
    if (const int split = SquareSplitFor(taken + wanted); split > m_grid.GetWindowCount()) SetSplit(split);
    if (FreeWindowsFrom(0).empty()) {
      // Every window is taken: the files that have ended give theirs.
      std::vector<int> ended;
      for (const PortRecord& record : m_records)
        if (record.listItem >= 0 && std::find(ended.begin(), ended.end(), record.listItem) == ended.end() &&
            PlayedToEnd(record.listItem))
          ended.push_back(record.listItem);
      for (int item : ended) StopFile(item);
      if (FreeWindowsFrom(0).empty()) {
        ShowAppMessage(AppText(Text::AllWindowsBusy), MB_ICONEXCLAMATION);
        return;
      }
    }
  }
  int kind = 0, selected = 0;
  const int first = m_grid.GetSelection(&kind, &selected) == 0 && kind == PANEL_KIND_WINDOW ? selected : 0;
  const int used = PlaySources(sources, first);
  if (used >= 0) m_grid.SelectCell(m_grid.GetWindow(used));
}

int CLocalPlayback::PlaySources(const std::vector<Source>& sources, int first) {
  const std::vector<int> windows = FreeWindowsFrom(first);
  std::vector<HWND> surfaces;
  for (int window : windows) surfaces.push_back(m_grid.GetSurfaceHandle(window));
  // With no choice made yet, the first window played gives the sound.
  const bool soundFree = m_audioWindow == -1 && m_audioRequest < 0;
  const bool wasEmpty = !AnythingPlays();

  // The engine opens the files on a worker; the grid learns of them afterwards.
  std::vector<PlayedChannel> played;
  std::vector<size_t> notOpened;  // the sources the engine refused
  m_busy = true;
  const bool finished = RunWithProgress(
      m_dialogParent, static_cast<int>(sources.size()), AppText(Text::Cancel), [&](WorkerProgress& progress) {
        size_t next = 0;  // the next free window
        for (size_t file = 0; file < sources.size() && !progress.Cancelled(); ++file) {
          progress.Report(static_cast<int>(file), sources[file].label);
          if (next >= windows.size()) break;  // no window left for it
          const size_t firstWindow = next;
          int firstIndex = -1;  // the file's reader is started through its first channel
          for (int fileChannel = 0; next < windows.size() && !progress.Cancelled(); ++fileChannel) {
            const int index = m_engine.OpenFileChannel(surfaces[next], sources[file].path.constData(), fileChannel, 0, 0);
            if (index < 0) break;
            if (index >= kPortRecordCount) {  // beyond the records kept here
              m_engine.CloseChannel(index);
              break;
            }
            if (soundFree && played.empty()) m_engine.Control(index, CONTROL_SOUND, 1);
            if (firstIndex < 0) firstIndex = index;
            FileInfo info{};
            const bool infoRead = m_engine.GetFileInfo(index, &info) == 0;
            played.push_back({windows[next], index, file, fileChannel, info, infoRead});
            ++next;
          }
          if (next == firstWindow) notOpened.push_back(file);
          if (firstIndex >= 0) m_engine.Control(firstIndex, CONTROL_READ, 0);
        }
      });
  m_busy = false;

  const DWORD now = GetTickCount();
  int lastWindow = -1;
  for (const PlayedChannel& channel : played) {
    if (m_audioWindow == -1 && soundFree) {
      m_audioWindow = m_audioRequest = channel.window + 1;
      if (channel.window + 1 < m_controls.audioSelector->count())
        m_controls.audioSelector->setCurrentIndex(channel.window + 1);
    }
    const Source& source = sources[channel.source];
    m_grid.SetWindowTitle(channel.window, WindowTitleText(source.name, channel.fileChannel));
    m_grid.SetWindowValue(channel.window, channel.index);
    PortRecord& record = m_records[channel.index];
    // A new engine channel plays at normal speed, not paused.
    record.paused = false;
    record.speedCode = 0;
    if (channel.infoRead) record.totalSeconds = channel.info.durationSec;
    record.start = RecordingStart(channel.info);
    record.listItem = source.item;
    record.fileChannel = channel.fileChannel;
    record.positionSeconds = 0;
    record.movedTick = now;
    lastWindow = std::max(lastWindow, channel.window);
  }
  if (!soundFree) ApplySoundChoice();  // the chosen window sounds at once when it plays now
  // Files that start the grid show in the smallest square layout that holds them.
  if (wasEmpty && lastWindow >= 0 && SquareSplitFor(lastWindow + 1) < m_grid.GetWindowCount())
    SetSplit(SquareSplitFor(lastWindow + 1));
  if (!finished) {
    for (const PlayedChannel& channel : played) StopFile(m_records[channel.index].listItem);
    return -1;
  }
  QStringList lines;
  for (size_t file : notOpened) lines << NotPlayableLine(sources[file].shownPath, Text::FileNotOpened);
  TellNotPlayable(lines);
  // A file the engine refused (moved, changed since it was listed) leaves the list.
  ReportList* list = m_controls.fileList;
  for (size_t file : notOpened)
    for (int row = list->topLevelItemCount() - 1; row >= 0; --row)
      if (list->ItemData(row) == sources[file].item) RemoveRow(row);
  // Channels no window was left for are named, never dropped without a word.
  QStringList notShown;
  for (size_t file = 0; file < sources.size(); ++file) {
    if (std::find(notOpened.begin(), notOpened.end(), file) != notOpened.end()) continue;
    const int shown = static_cast<int>(
        std::count_if(played.begin(), played.end(), [file](const PlayedChannel& c) { return c.source == file; }));
    for (int fileChannel = shown; fileChannel < sources[file].channels; ++fileChannel)
      notShown << QString::fromStdString(WindowTitleText(sources[file].name, fileChannel));
  }
  if (!notShown.isEmpty()) ShowAppMessage(AppText(Text::ChannelsNotShown).arg(notShown.join(", ")), MB_ICONEXCLAMATION);
  return played.empty() ? -1 : played.front().window;
}

void CLocalPlayback::SetSplit(int count) {
  m_grid.SetSplit(count);
  emit gridSplit(count);
  // The sound list, made again for the windows there are, keeps naming the chosen one.
  QComboBox* selector = m_controls.audioSelector;
  if (m_audioRequest >= 0 && m_audioRequest < selector->count()) selector->setCurrentIndex(m_audioRequest);
}

void CLocalPlayback::Pause() {
  if (m_busy) return;
  const std::vector<int> ports = PortsOfFile(SelectedFile());
  if (ports.empty()) {
    OutputDebugString("no play handle, can not pause\r\n");
    return;
  }
  const bool pause = !m_records[ports.front()].paused;
  for (int port : ports) {
    m_engine.Control(port, CONTROL_PAUSE, pause ? 1 : 0);
    m_records[port].paused = pause;
  }
}

void CLocalPlayback::ShowSpeedCaptions(int item) {
  const std::vector<int> ports = PortsOfFile(item);
  const int speedCode = ports.empty() ? 0 : m_records[ports.front()].speedCode;
  const QString caption = QString::asprintf("%d", 1 << std::abs(speedCode));
  m_controls.fastButton->setText(speedCode > 0 ? caption : QString());
  m_controls.slowButton->setText(speedCode < 0 ? caption : QString());
}

void CLocalPlayback::ChangeSpeed(int direction) {
  if (m_busy) return;
  const int item = SelectedFile();
  const std::vector<int> ports = PortsOfFile(item);
  for (int port : ports) {
    PortRecord& record = m_records[port];
    if (record.paused) {
      m_engine.Control(port, CONTROL_PAUSE, 0);
      record.paused = false;
    }
    // One step a press, through x1 both ways, from x1/32 to x32.
    record.speedCode = std::clamp(record.speedCode + (direction < 0 ? -1 : 1), -kSpeedSteps, kSpeedSteps);
    SendSpeed(port, port == ports.front());
  }
  if (!ports.empty()) ShowSpeedCaptions(item);
  m_shownPosition = -1;  // the label shows the new speed
}

void CLocalPlayback::SendSpeed(int port, bool toReader) {
  const int speedCode = m_records[port].speedCode;
  m_engine.Control(port, CONTROL_SPEED, speedCode);
  // The file's reader hears every speed, once a file, slower ones too.
  if (toReader) m_engine.Control(port, CONTROL_READ_SPEED, speedCode);
}

bool CLocalPlayback::ResumeAtNormalSpeed(int item) {
  const std::vector<int> ports = PortsOfFile(item);
  if (ports.empty()) return false;
  for (int port : ports) {
    PortRecord& record = m_records[port];
    if (record.speedCode != 0) {
      record.speedCode = 0;
      SendSpeed(port, port == ports.front());
    }
    if (record.paused) {
      m_engine.Control(port, CONTROL_PAUSE, 0);
      record.paused = false;
    }
  }
  ShowSpeedCaptions(item);
  m_shownPosition = -1;
  return true;
}

void CLocalPlayback::Slow() { ChangeSpeed(-1); }
void CLocalPlayback::Fast() { ChangeSpeed(1); }

void CLocalPlayback::Step(int direction) {
  if (m_busy) return;
  const std::vector<int> ports = PortsOfFile(SelectedFile());
  if (ports.empty()) return;
  for (int port : ports) {
    PortRecord& record = m_records[port];
    if (record.paused) continue;
    m_engine.Control(port, CONTROL_PAUSE, 1);
    record.paused = true;
  }
  if (direction > 0) {
    for (int port : ports) m_engine.Control(port, CONTROL_STEP, 0);
  } else {
    m_engine.Control(ports.front(), CONTROL_STEP, -1);  // the file goes back, every channel of it
  }
}

void CLocalPlayback::StepForward() { Step(1); }
void CLocalPlayback::StepBack() { Step(-1); }

void CLocalPlayback::Seek() {
  if (m_busy) return;
  const int position = m_controls.progress->sliderPosition();
  emit seeked();
  const std::vector<int> ports = PortsOfFile(SelectedFile());
  for (int port : ports) {
    if (port == ports.front()) m_engine.Control(port, CONTROL_SEEK, position);  // the file's reader jumps once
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
  ReportList* list = m_controls.fileList;
  if (m_busy || !list->isVisible() || row < 0 || row >= list->topLevelItemCount()) return;
  const int window = m_grid.HitTest(screenPoint);
  if (window < 0) return;
  if (const int old = ChannelOfWindow(window); old >= 0) {
    if (IsPlayingPort(old)) {
      StopFile(m_records[old].listItem);
    } else {
      m_engine.CloseChannel(old);
      m_grid.ClearWindow(window);
    }
  }
  Source source;
  if (!SourceOfRow(row, &source)) return;
  const int used = PlaySources({source}, window);
  if (used >= 0) m_grid.SelectCell(m_grid.GetWindow(used));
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
  NotePositions();
  if (windowDragging) return;
  UpdateProgress();
  ApplySoundChoice();
}

void CLocalPlayback::OnSelectionChanged() {
  if (m_busy || SelectedFile() < 0) return;
  UpdateProgress();
  ShowSpeedCaptions(SelectedFile());
}

void CLocalPlayback::NotePositions() {
  const DWORD now = GetTickCount();
  for (int port = 0; port < kPortRecordCount; ++port) {
    PortRecord& record = m_records[port];
    if (record.listItem < 0) continue;
    const int position = std::max(m_engine.GetPlayTime(port), 0);
    if (position == record.positionSeconds) continue;
    record.positionSeconds = position;
    record.movedTick = now;
  }
}

int CLocalPlayback::ShownPort() const {
  if (const int selected = m_grid.SelectedValue(); IsPlayingPort(selected)) return selected;
  if (IsPlayingPort(m_currentPort)) return m_currentPort;
  for (int window = 0; window < m_grid.GetWindowCount(); ++window) {
    const int port = ChannelOfWindow(window);
    if (port >= 0 && m_engine.GetPlayTime(port) != 0) return port;
  }
  return -1;
}

void CLocalPlayback::UpdateProgress() {
  const int port = ShownPort();
  if (port < 0) return;
  if (port != m_currentPort) {  // another file: its range, its labels
    m_currentPort = port;
    m_shownPosition = -1;
    m_progressMax = -1;
  }
  PortRecord& record = m_records[m_currentPort];
  CPlayProcCtrl* bar = m_controls.progress;
  if (m_progressMax != record.totalSeconds) {
    m_progressMax = record.totalSeconds;
    bar->setRange(0, m_progressMax);
    m_controls.totalLabel->setText(DurationText(m_progressMax));
  }
  // The picture on screen: its own time, after every jump, step and change of speed.
  const int pictureMs = m_engine.Control(m_currentPort, CONTROL_PICTURE_TIME, 0);
  const int position = pictureMs >= 0 ? pictureMs / 1000 : std::max(m_engine.GetPlayTime(m_currentPort), 0);
  record.positionSeconds = position;
  const int shownMs = pictureMs >= 0 ? pictureMs : position * 1000;
  // Playing, the label changes by the second; paused, with each picture.
  const int shown = record.paused ? shownMs : position;
  if (shown == m_shownPosition && record.paused == m_shownPaused) return;
  m_shownPosition = shown;
  m_shownPaused = record.paused;
  // While the user holds the thumb it stays where the user puts it.
  if (!bar->isSliderDown()) {
    bar->setValue(position);
    bar->update();
  }
  // The elapsed time, the recorder's clock at the picture, and the speed.
  const QString clock = RecordingClockText(record.start, position);
  QString text = PositionText(shownMs, record.paused);
  if (!clock.isEmpty()) text += "   " + clock;
  m_controls.positionLabel->setText(text + "   " + SpeedText(record.speedCode));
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
