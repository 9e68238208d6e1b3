/*
 * Runs the main window from its creation to its teardown and passes its events on to the playback
 * of the current mode. The constructor makes the controls, the grid and two empty panels;
 * OnInitDialog then loads the media engine and builds m_parts, and DoModal runs the dialog between
 * OnInitDialog and OnDestroy. m_viewMode decides who gets timer ticks and grid notifications and
 * where the grid lies. Several methods can be called before m_parts exists or after the teardown,
 * and they test m_parts or m_destroyed for that.
 */
#include "mainwnd/main_window.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QTimerEvent>
#include <cstdio>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "mainwnd/settings_dialog.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/map_view_messages.h"
#include "mainwnd/mode_parts.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/remote_playback.h"
#include "mainwnd/window_memory.h"
#include "platform/sys.h"
#include "widgets/image_button.h"
#include "widgets/colors.h"
#include "widgets/report_list.h"

// m_controls takes m_skinFolder, so that member has to be declared, and with it initialised,
// before m_controls. The commands come last because they connect to buttons that must already
// exist.
MainWindow::MainWindow(CSettings& settings, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_skinFolder(QString::fromStdString(SkinFolder())),
      m_controls(*this, m_skinFolder) {
  setObjectName("mainWindow");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint);
  m_icon = QImage(m_skinFolder + "Logo.bmp");
  OnCreate();
  m_commands = new MainCommands(*this);
}

// Covers a window that never went through DoModal; after an earlier OnDestroy the call returns at
// once.
MainWindow::~MainWindow() { OnDestroy(); }

// The grid starts with an empty rectangle and gets its real one from the first Layout.
void MainWindow::OnCreate() {
  m_grid = new CPanel();
  m_grid->Create(QRect(), Handle());
  m_grid->SetSplit(4);
  m_splitCount = 4;
  m_grid->Select(PANEL_KIND_WINDOW, 0);
  m_grid->SetNotifyWindow(Handle());
  m_grid->SetNotifyMessage(WM_GRID_NOTIFY);
  m_grid->SetHostFill([this](bool fill) { FillWithGrid(fill); });
  m_controls.AddPlace(PLACE_GRID, m_grid->Root(), VIEW_LIVE);

  m_livePanel = m_controls.AddPanelPlace(PLACE_LIVE_PANEL, "LiveViewPanel", VIEW_LIVE);
  m_remotePanel = m_controls.AddPanelPlace(PLACE_REMOTE_PANEL, "RemoteRecordingsPanel", VIEW_REMOTE);
}

// Returns false when the engine cannot be loaded. m_initialised then stays false, which keeps
// OnDestroy from writing window settings that were never restored.
bool MainWindow::OnInitDialog() {
  if (m_initialised) return true;
  if (!m_icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(m_icon)));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(kWindowBackColor));
  setPalette(colours);
  m_controls.FillAudioSelector(4);

  // CreateEngine is called only after a successful Load; a failure of either ends in the same
  // message.
  if (!m_engineLibrary.Load(EngineFolder()) || !(m_engine = m_engineLibrary.CreateEngine())) {
    const QString reason = QString::fromStdString(m_engineLibrary.Error());
    std::fprintf(stderr, "lumo_player: the media engine cannot be loaded: %s\n", qPrintable(reason));
    ShowAppMessage(AppText(Text::EngineMissing).arg(reason), MB_ICONHAND);
    return false;
  }
  m_engine->Init(0);

  m_parts = std::make_unique<ModeParts>(*this, *m_engine, *m_grid, m_controls, m_settings, m_folders);
  m_controls.Progress()->setRange(0, PlaybackProgress::kDefaultRange);

  m_controls.LoadTexts(PlaybackProgress::kDefaultRange);
  UpdateDeviceLabel();
  m_folders = m_settings.Folders();
  m_grid->SetKeepPictureShape(m_settings.Int(kKeepShapeKey) != 0);
  // Has to follow the creation of m_parts, because it hands the kept sound choice to local
  // playback.
  RestoreWindowSettings();
  RestartProgressGuard();
  m_progressTimer.start(1000, this);
  m_initialised = true;
  emit initialised();
  return true;
}

// Returns -1 if the window could not be set up, otherwise the dialog's result. The teardown runs
// before the return, so the engine is already released while the caller still holds the window.
int MainWindow::DoModal(const QStringList& startFiles) {
  if (!OnInitDialog()) {
    OnDestroy();
    return -1;
  }
  OpenFiles(startFiles);
  const int result = exec();
  OnDestroy();
  return result;
}

void MainWindow::MaximizeWindow() {
  // Without a window manager nobody else sizes the window to the screen. The size
  // comes first: moving a window clears its maximised state.
  if (QScreen* display = screen()) setGeometry(display->availableGeometry());
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void MainWindow::RestartProgressGuard() { m_progressGuard.Restart(); }

QRect MainWindow::GridRect() const {
  const QRect place = GridPlace(m_viewMode, m_clientSize.width(), m_clientSize.height());
  return m_map.GridIn(place);
}

// The size is stored first, since GridRect and PlaceMap compute from it. The controls' layout
// gives the grid its whole place, and PlaceMap afterwards sets it to GridRect, so the two calls
// cannot change places.
void MainWindow::Layout(int width, int height) {
  if (m_destroyed) return;
  m_clientSize = QSize(width, height);
  m_controls.Layout(m_viewMode, width, height);
  PlaceMap();
}

void MainWindow::resizeEvent(QResizeEvent*) { Layout(width(), height()); }

void MainWindow::ShowModeControls(bool show) {
  if (m_destroyed) return;
  m_controls.ShowModeControls(m_viewMode, show);
  m_map.ShowWithControls(show);
}

// A grid whose geometry equals rect() is also the sign by which PlaceMap knows the full view and
// leaves the grid alone.
void MainWindow::FillWithGrid(bool fill) {
  QWidget* root = m_grid->Root();
  ShowModeControls(!fill);
  root->setGeometry(fill ? rect() : GridRect());
}

// Changes the grid's split, whereas NoteSplitCount only records one without touching the grid.
// Both refill the sound list, which sets its choice back to "01".
void MainWindow::SetSplitCount(int count) {
  m_splitCount = count;
  m_grid->SetSplit(count);
  m_controls.FillAudioSelector(count);
  if (m_parts) m_parts->Playback().OnSplitChanged();
}

void MainWindow::SetLiveChannelOf(std::function<int(int)> channelOf, CCaptureCommands::SourceOfValue sourceOf) {
  m_liveChannelOf = std::move(channelOf);
  m_liveSourceOf = std::move(sourceOf);
}

// Calling an empty std::function would throw, so without a source function the answer is no
// source.
std::optional<CCaptureCommands::ShotSource> MainWindow::LiveSource(int slot) const {
  if (!m_liveSourceOf) return std::nullopt;
  return m_liveSourceOf(slot);
}

// While the restarted guard holds, OnProgressTick leaves the progress alone.
void MainWindow::OnSeeked() {
  m_drag.Cancel();
  RestartProgressGuard();
}

void MainWindow::NoteSplitCount(int count) {
  m_splitCount = count;
  m_controls.FillAudioSelector(count);
}

void MainWindow::SetDeviceId(const QString& id) {
  m_deviceId = id;
  UpdateDeviceLabel();
  emit deviceChosen(id);
}

void MainWindow::UpdateDeviceLabel() {
  // With a unit current, the label names its ID (the live view panel supplies it).
  const QString unit = m_deviceId.isEmpty() ? AppText(Text::NoDevice) : m_deviceId;
  // Both values go in with one arg call, so a "%1" inside the unit's ID is not taken for a
  // placeholder.
  Buttons().deviceLabel->setText(QString(10, ' ') + QString("%1 %2").arg(AppText(Text::DeviceLabel), unit));
  Buttons().deviceLabel->update();
}

// The leaving signals go out while m_viewMode still names the old mode, and liveEntered goes out
// when the new one is fully placed. GridRect reads m_viewMode, so the mode is set before the grid
// moves. StopModeWork reads it too and has to run before this method to stop the mode being left.
void MainWindow::EnterMode(ViewMode mode) {
  const ViewMode left = m_viewMode;
  if (left == VIEW_LIVE && mode != VIEW_LIVE) emit liveLeaving();
  if (left == VIEW_REMOTE && mode != VIEW_REMOTE) emit remoteLeaving();
  m_viewMode = mode;
  CPanelWnd* root = m_grid->Root();
  root->setGeometry(GridRect());
  root->show();
  ShowModeControls(true);
  if (left != VIEW_LIVE && mode == VIEW_LIVE) emit liveEntered();
}

void MainWindow::StopModeWork() {
  // The live view and remote playback stop their own work once they exist.
  if (m_viewMode == VIEW_FILES && m_parts) m_parts->Playback().Stop();
}

// During a drag remote playback gets no tick at all, while local playback is still called and told
// of the drag. The result says which of these happened; timerEvent does not use it.
MainWindow::TimerWork MainWindow::OnProgressTick() {
  if (m_progressGuard.Guarding()) return TimerWork::Guarded;
  // The progress of each mode is driven by its playback; the live view needs no tick.
  if (m_viewMode == VIEW_REMOTE && m_parts) {
    if (!m_drag.Active()) m_parts->Remote().OnTimer();
    return TimerWork::RemoteProgress;
  }
  if (m_viewMode != VIEW_FILES || !m_parts) return TimerWork::Nothing;
  m_parts->Playback().OnTimer(m_drag.Active());
  return TimerWork::LocalProgress;
}

void MainWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_progressTimer.timerId())
    OnProgressTick();
  else
    QDialog::timerEvent(event);
}

LRESULT MainWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Map messages come first because they need no m_parts; the test below would drop them while it
  // is null.
  if (IsMapMessage(message)) return OnMapMessage(message, wParam, lParam);
  // The grid's notifications matter to remote playback alone, and only in its mode.
  if (!m_parts || (message == WM_GRID_NOTIFY && m_viewMode != VIEW_REMOTE)) return 0;
  if (message == WM_GRID_NOTIFY || message == kMsgRemoteEvent || message == kMsgRemotePosition)
    return m_parts->Remote().OnMessage(message, wParam, lParam);
  return 0;
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintMainWindowFace(painter, *this, m_icon);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && event->position().y() < kTitleStripHeight) {
    // The window menu of a captionless window: the About item.
    QMenu menu(this);
    menu.addAction(AppText(Text::AboutMenu), m_commands, &MainCommands::ShowAbout);
    menu.exec(event->globalPosition().toPoint());
    return;
  }
  m_drag.Press(event);
  QDialog::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  m_drag.Move(event);
  QDialog::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (m_drag.Release(event)) {
    if (m_viewMode == VIEW_REMOTE) m_remotePanel->update();
    if (m_viewMode == VIEW_FILES) m_controls.FileList()->update();
  }
  QDialog::mouseReleaseEvent(event);
}

// QDialog sends accept, reject and a close of the visible window through here. One check that
// returns false keeps the window open. m_destroyed is tested before each check, so the remaining
// ones are skipped once the teardown has run.
void MainWindow::done(int result) {
  for (const auto& check : m_closeChecks)
    if (!m_destroyed && !check()) return;
  QDialog::done(result);
}

// The flag is set first, so a call that comes back in from a slot returns at once. Listeners of
// shuttingDown still find the parts, the grid and the engine alive. The settings are read from the
// controls before anything is taken down, and the parts go before the grid and the engine, which
// they were given by reference.
void MainWindow::OnDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  m_progressTimer.stop();
  emit shuttingDown();
  if (m_initialised) SaveWindowSettings();
  StopModeWork();
  m_parts.reset();
  if (m_grid) m_grid->Destroy();
  m_grid = nullptr;
  if (m_engine) m_engine->Release();
  m_engine = nullptr;
  hide();
  m_window.MarkDestroyed();
}

void MainWindow::SetMapView(QWidget* view) {
  m_map.SetView(view);
  PlaceMap();
}

void MainWindow::ToggleMap() {
  if (m_map.Toggle()) PlaceMap();
}

void MainWindow::PlaceMap() {
  if (m_destroyed || !m_map.View() || !m_grid) return;
  // A grid window filling the whole window (the full view) keeps its place.
  if (m_grid->Root()->geometry() != rect()) m_grid->Root()->setGeometry(GridRect());
  // The live mode button stands for all controls: when it is hidden, the grid has the window to
  // itself and the map has to go too. isHidden is used because isVisible is also false while the
  // window itself is not yet shown.
  m_map.Place(GridPlace(m_viewMode, m_clientSize.width(), m_clientSize.height()), !Buttons().modeLive->isHidden());
}

LRESULT MainWindow::OnMapMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_MAP_LOAD_FAILED:
      m_map.MarkFailed();
      PlaceMap();  // hidden, with an empty place
      update();
      break;
    case WM_MAP_LOADED:
      emit mapPageLoaded();
      break;
    case WM_MAP_MARKER_CLICK:
      // wParam carries a pointer to UTF-8 text ending in a zero byte. fromUtf8 copies it, so the
      // pointer need only stay valid during this call; a zero wParam emits nothing.
      if (wParam) emit mapMarkerClicked(QString::fromUtf8(reinterpret_cast<const char*>(wParam)));
      break;
  }
  return 0;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Escape does not close the main window; the close button and the system close do.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ShowFiles comes first because switching modes stops the work of the mode left; files opened
// before it could be stopped again.
void MainWindow::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty() || !m_parts) return;
  m_commands->ShowFiles();
  m_parts->Playback().OpenFiles(paths);
}

void MainWindow::OnSettings() {
  SettingsDialog settings(m_settings, this);
  settings.folders = m_folders;
  // The dialog worked on its own folders member, so a cancelled dialog leaves m_folders unchanged.
  if (settings.DoModal() != QDialog::Accepted) return;
  m_folders = settings.folders;
  m_grid->SetKeepPictureShape(m_settings.Int(kKeepShapeKey) != 0);
  emit settingsSaved();
}

// The split comes before the sound, because SetSplitCount refills the sound list and selects "01".
// A kept sound outside the list is ignored: with a split of 4 the valid values are 0 to 4, so 7
// leaves "01" selected.
void MainWindow::RestoreWindowSettings() {
  setMinimumSize(kMinimumWindowWidth, kMinimumWindowHeight);
  const KeptWindow kept = ReadKeptWindow(m_settings);
  SetSplitCount(kept.split);
  QComboBox* selector = m_controls.AudioSelector();
  if (kept.sound >= 0 && kept.sound < selector->count()) {
    selector->setCurrentIndex(kept.sound);
    m_parts->Playback().Sound().Choose(kept.sound);
  }
  m_controls.Volume()->setValue(kept.volume);
  // The value is read back from the slider, which limits it to 0 to 100: a kept volume of 150 is
  // applied as 100.
  SetSoundVolume(m_controls.Volume()->value());
  // A null place means that the window was maximised or minimised when it was saved.
  if (kept.place.isNull()) {
    MaximizeWindow();
    return;
  }
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  setGeometry(kept.place);
}

// Needs the controls and the window's state as the user left them, so it runs early in OnDestroy,
// before hide. For a maximised or minimised window a null rectangle is written instead of its
// geometry, and RestoreWindowSettings answers that by maximising.
void MainWindow::SaveWindowSettings() {
  WriteKeptWindow(m_settings, {m_splitCount, m_controls.AudioSelector()->currentIndex(), m_controls.Volume()->value(),
                               isMaximized() || isMinimized() ? QRect() : geometry()});
}
