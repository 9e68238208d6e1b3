#include "mainwnd/local_playback.h"

#include <QComboBox>
#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "app/services/app_texts.h"
#include "app/services/settings.h"
#include "mainwnd/file_list_menu.h"
#include "mainwnd/file_list_rows.h"
#include "mainwnd/file_opening.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/recording_clock.h"
#include "mainwnd/title_strip.h"
#include "platform/clock.h"
#include "platform/sys.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

namespace {

constexpr int kFinishCheckTicks = 7;  // the end-of-play check runs on every seventh tick

}  // namespace

LocalPlayback::LocalPlayback(CLumo_Decode& engine, CPanel& grid, const LocalPlaybackControls& controls,
                             QWidget* dialogParent, CSettings* settings)
    : QObject(dialogParent),
      m_engine(engine),
      m_grid(grid),
      m_controls(controls),
      m_dialogParent(dialogParent),
      m_settings(settings),
      m_files(*controls.fileList, dialogParent, settings, m_busy),
      m_progress(engine, grid, m_ports, controls),
      m_sound(engine, grid, *controls.audioSelector),
      m_transport(engine, m_ports, m_progress),
      m_menu(std::make_unique<FileListMenu>(*this, dialogParent, settings)) {
  m_engine.SetCallback(&LocalPlayback::OnEngineEvent, this);
  m_grid.SetNotifyCallback(&LocalPlayback::OnGridNotify, this);
  ReportList* list = m_controls.fileList;
  connect(list, &ReportList::filesDropped, this, [this](const QStringList& paths) { m_files.AddPaths(paths); });
  connect(list, &ReportList::rowReleased, this, &LocalPlayback::OnListDrop);
  // The user's choice only; the window's own selections do not count.
  connect(m_controls.audioSelector, &QComboBox::activated, this, [this](int index) { m_sound.Choose(index); });
}

LocalPlayback::~LocalPlayback() {
  m_grid.SetNotifyCallback(nullptr, nullptr);
  m_engine.SetCallback(nullptr, nullptr);
}

int LocalPlayback::OnEngineEvent(int, int event, int, int, void* user) {
  if (event == DECODE_EVENT_END_OF_PLAY) static_cast<LocalPlayback*>(user)->m_ports.MarkEndOfPlay();
  return 0;
}

void LocalPlayback::OnGridNotify(CPanel*, PanelNotify* notify, void* user) {
  if (notify->code == PANEL_NOTIFY_SELECTED) static_cast<LocalPlayback*>(user)->OnSelectionChanged();
}

int LocalPlayback::FirstFreeWindow() const {
  for (int window = 0; window < m_grid.GetWindowCount(); ++window)
    if (m_grid.GetWindowValue(window) == -1) return window;
  return -1;
}

bool LocalPlayback::SelectFirstFreeWindow() {
  const int window = FirstFreeWindow();
  if (window >= 0) m_grid.SelectCell(m_grid.GetWindow(window));
  return window >= 0;
}

std::vector<int> LocalPlayback::FreeWindowsFrom(int first) const {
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

int LocalPlayback::SelectedFile() const {
  if (const int selected = m_grid.SelectedValue(); m_ports.IsPlaying(selected)) return m_ports.Record(selected).listItem;
  if (const int shown = m_progress.CurrentPort(); m_ports.IsPlaying(shown)) return m_ports.Record(shown).listItem;
  const std::vector<int> playing = m_ports.PlayingFiles();
  return playing.empty() ? -1 : playing.front();
}

bool LocalPlayback::IsRowPlaying(int row) const {
  const int item = m_files.ItemOfRow(row);
  // The placeholder plays nothing; free records hold -1 too.
  return item >= 0 && !m_ports.PortsOfFile(item).empty();
}

void LocalPlayback::RememberPositions(const std::vector<int>& items) {
  if (!m_settings) return;
  CRecentFiles recent(m_settings->File());
  for (int item : items) {
    const std::vector<int> ports = m_ports.PortsOfFile(item);
    if (ports.empty()) continue;
    for (int row = 0; row < m_files.RowCount(); ++row)
      if (m_files.ItemOfRow(row) == item) recent.Remember(m_files.PathOfRow(row), m_ports.Record(ports.front()).positionSeconds);
  }
}

void LocalPlayback::Stop() {
  if (m_busy) return;
  RememberPositions(m_ports.PlayingFiles());
  m_grid.ClearAllWindows([this](int port) {
    if (port < 0 || port >= kPortRecordCount) return;
    m_ports.Record(port).finished = false;
    m_engine.CloseChannel(port);
    m_ports.Record(port).listItem = -1;
  });
  m_engine.CloseAll();
  // Every channel is closed, so no window's sound is on any more: the next play
  // turns the sound of its first window on again.
  m_sound.Forget();
  m_progress.Reset();
  m_grid.Select(PANEL_KIND_GROUP, 0);
}

void LocalPlayback::StopSelected() {
  if (!m_busy) StopFile(SelectedFile());
}

void LocalPlayback::StopFile(int item) {
  const std::vector<int> ports = m_ports.PortsOfFile(item);
  if (ports.empty()) return;
  if (static_cast<int>(ports.size()) == m_ports.PlayingCount()) {
    // The last file: everything stops, as Stop All.
    Stop();
    return;
  }
  RememberPositions({item});
  for (int port : ports) {
    m_ports.Record(port).finished = false;
    m_engine.CloseChannel(port);  // the file closes with its last channel
    m_ports.Record(port).listItem = -1;
  }
  m_grid.ClearWindowsWhere(
      [&ports](int value) { return std::find(ports.begin(), ports.end(), value) != ports.end(); });
  m_progress.ForgetStoppedPort();
  OnSelectionChanged();
}

bool LocalPlayback::SourceOfRow(int row, PlaySource* source) const {
  if (!m_files.IsPlayableRow(row) || IsRowPlaying(row)) return false;
  const QString path = m_files.PathOfRow(row);
  // A file plays once: a second row of the same file would share its reader.
  for (int item : m_ports.PlayingFiles())
    for (int other = 0; other < m_files.RowCount(); ++other)
      if (m_files.ItemOfRow(other) == item && m_files.PathOfRow(other) == path) return false;
  const QString name = m_files.NameOfRow(row);
  *source = {QFile::encodeName(path), path, name, m_files.ItemOfRow(row), m_files.ChannelsOfRow(row),
             AppText(Text::OpeningFiles).arg(name)};
  return true;
}

void LocalPlayback::PlaySelected() {
  if (m_busy) return;
  if (m_playGuard.Guarding()) return;
  m_playGuard.Restart();

  std::vector<PlaySource> sources;
  for (int row = 0; row < m_files.RowCount(); ++row) {
    if (!m_files.IsRowSelected(row)) continue;
    // Play on a file that plays already returns it to normal speed, playing.
    if (m_transport.ResumeAtNormalSpeed(m_files.ItemOfRow(row))) continue;
    PlaySource source;
    if (SourceOfRow(row, &source)) sources.push_back(source);
  }
  if (sources.empty()) return;
  int wanted = 0;
  for (const PlaySource& source : sources) wanted += std::max(source.channels, 1);
  if (!m_ports.AnythingPlays()) {
    Stop();
    SetSplit(kPanelPoolSize);
  } else {
    // The grid grows as far as its sixteen windows to take every channel.
    const int taken = m_grid.GetWindowCount() - static_cast<int>(FreeWindowsFrom(0).size());
    if (const int split = SquareSplitFor(taken + wanted); split > m_grid.GetWindowCount()) SetSplit(split);
    if (FreeWindowsFrom(0).empty()) {
      // Every window is taken: the files that have ended give theirs.
      for (int item : m_ports.PlayingFiles())
        if (m_ports.PlayedToEnd(item)) StopFile(item);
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

int LocalPlayback::PlaySources(const std::vector<PlaySource>& sources, int first) {
  const std::vector<int> windows = FreeWindowsFrom(first);
  std::vector<HWND> surfaces;
  for (int window : windows) surfaces.push_back(m_grid.GetSurfaceHandle(window));
  // With no choice made yet, the first window played gives the sound.
  const bool soundOpen = m_sound.Open();
  const bool wasEmpty = !m_ports.AnythingPlays();

  // The engine opens the files on a worker; the grid learns of them afterwards.
  m_busy = true;
  const FileOpening opening =
      OpenIntoWindows(m_engine, m_dialogParent, sources, windows, surfaces, soundOpen, kPortRecordCount - 1);
  m_busy = false;

  ShowPlayed(sources, opening.channels, soundOpen, wasEmpty);
  if (!opening.finished) {
    for (const OpenedChannel& channel : opening.channels) StopFile(m_ports.Record(channel.index).listItem);
    return -1;
  }
  QStringList lines;
  for (size_t file : opening.notOpened) lines << NotPlayableLine(sources[file].shownPath, Text::FileNotOpened);
  TellNotPlayable(lines);
  // A file the engine refused (moved, changed since it was listed) leaves the list.
  for (size_t file : opening.notOpened) m_files.RemoveItem(sources[file].item);
  // Channels no window was left for are named, never dropped without a word.
  if (const QStringList notShown = ChannelsLeftOut(sources, opening); !notShown.isEmpty())
    ShowAppMessage(AppText(Text::ChannelsNotShown).arg(notShown.join(", ")), MB_ICONEXCLAMATION);
  return opening.channels.empty() ? -1 : opening.channels.front().window;
}

void LocalPlayback::ShowPlayed(const std::vector<PlaySource>& sources, const std::vector<OpenedChannel>& played,
                               bool soundOpen, bool wasEmpty) {
  const uint64_t now = GuardClock().NowMs();
  int lastWindow = -1;
  for (const OpenedChannel& channel : played) {
    if (soundOpen && m_sound.Window() == -1) m_sound.SoundFrom(channel.window);
    const PlaySource& source = sources[channel.source];
    m_grid.SetWindowTitle(channel.window, WindowTitleText(source.name, channel.fileChannel));
    m_grid.SetWindowValue(channel.window, channel.index);
    PortRecord& record = m_ports.Record(channel.index);
    // A new engine channel plays at normal speed, not paused.
    record.paused = false;
    record.speedCode = 0;
    if (channel.infoRead) record.totalSeconds = channel.info.durationSec;
    record.start = RecordingStart(channel.info);
    record.listItem = source.item;
    record.fileChannel = channel.fileChannel;
    record.positionSeconds = 0;
    record.movedMs = now;
    lastWindow = std::max(lastWindow, channel.window);
  }
  if (!soundOpen) m_sound.Apply();  // the chosen window sounds at once when it plays now
  // Files that start the grid show in the smallest square layout that holds them.
  if (wasEmpty && lastWindow >= 0 && SquareSplitFor(lastWindow + 1) < m_grid.GetWindowCount())
    SetSplit(SquareSplitFor(lastWindow + 1));
}

void LocalPlayback::SetSplit(int count) {
  m_grid.SetSplit(count);
  emit gridSplit(count);
  // The sound list, made again for the windows there are, keeps naming the chosen one.
  m_sound.ShowChoice();
}

void LocalPlayback::Pause() {
  if (m_busy) return;
  if (!m_transport.TogglePause(SelectedFile())) OutputDebugString("no play handle, can not pause\r\n");
}

void LocalPlayback::Slow() {
  if (!m_busy) m_transport.ChangeSpeed(SelectedFile(), -1);
}

void LocalPlayback::Fast() {
  if (!m_busy) m_transport.ChangeSpeed(SelectedFile(), 1);
}

void LocalPlayback::StepForward() {
  if (!m_busy) m_transport.Step(SelectedFile(), 1);
}

void LocalPlayback::StepBack() {
  if (!m_busy) m_transport.Step(SelectedFile(), -1);
}

void LocalPlayback::Seek() {
  if (m_busy) return;
  const int position = m_controls.progress->sliderPosition();
  emit seeked();
  const std::vector<int> ports = m_ports.PortsOfFile(SelectedFile());
  for (int port : ports) {
    if (port == ports.front()) m_engine.Control(port, CONTROL_SEEK, position);  // the file's reader jumps once
    m_engine.Control(port, CONTROL_POSITION, position);
  }
  emit seeked();
  m_controls.thumbLabel->hide();
}

void LocalPlayback::Jump(int deltaSeconds) {
  CPlayProcCtrl* bar = m_controls.progress;
  bar->setSliderPosition(std::clamp(bar->sliderPosition() + deltaSeconds, bar->minimum(), bar->maximum()));
  Seek();
}

void LocalPlayback::OnListDrop(int row, const QPoint& screenPoint) {
  // Only the file list's rows play; a row that no longer exists, or a list not shown,
  // leaves the grid alone.
  if (m_busy || !m_controls.fileList->isVisible() || row < 0 || row >= m_files.RowCount()) return;
  const int window = m_grid.HitTest(screenPoint);
  if (window < 0) return;
  if (const int old = ChannelOfWindow(m_grid, window); old >= 0) {
    if (m_ports.IsPlaying(old)) {
      StopFile(m_ports.Record(old).listItem);
    } else {
      m_engine.CloseChannel(old);
      m_grid.ClearWindow(window);
    }
  }
  PlaySource source;
  if (!SourceOfRow(row, &source)) return;
  const int used = PlaySources({source}, window);
  if (used >= 0) m_grid.SelectCell(m_grid.GetWindow(used));
}

void LocalPlayback::OpenFiles(const QStringList& paths) {
  const std::vector<int> rows = m_files.AddNamedPaths(paths);
  if (rows.empty()) return;
  m_files.SelectOnly(rows.front());
  PlaySelected();
}

void LocalPlayback::OpenRecent(const RecentFile& file) {
  if (m_busy) return;
  int row = m_files.RowOfPath(file.path);
  if (row < 0) {
    const std::vector<int> added = m_files.AddPaths({file.path});
    if (added.empty()) return;  // said why in AddPaths
    row = added.front();
  }
  m_controls.fileList->clearSelection();
  m_controls.fileList->topLevelItem(row)->setSelected(true);
  SelectFirstFreeWindow();
  PlaySelected();
  if (file.positionSeconds <= 0 || !IsRowPlaying(row)) return;
  // The bar takes the file's range first, then the jump goes where the file was left.
  m_progress.Update();
  m_controls.progress->setSliderPosition(file.positionSeconds);
  Seek();
}

bool LocalPlayback::EndOfPlaySeen() const {
  for (int window = 0; window < m_grid.GetWindowCount(); ++window)
    if (const int port = ChannelOfWindow(m_grid, window); port >= 0 && m_ports.Record(port).finished) return true;
  return false;
}

void LocalPlayback::OnTimer(bool windowDragging) {
  if (m_busy) return;
  m_finishCheckCount = (m_finishCheckCount + 1) % kFinishCheckTicks;
  if (m_finishCheckCount == 0 && EndOfPlaySeen()) Stop();
  m_ports.NotePositions(m_engine);
  if (windowDragging) return;
  m_progress.Update();
  m_sound.Apply();
}

void LocalPlayback::OnSelectionChanged() {
  if (m_busy || SelectedFile() < 0) return;
  m_progress.Update();
  m_progress.ShowSpeedCaptions(SelectedFile());
}
