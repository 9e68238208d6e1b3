/*
 * Runs the player's main window from creation to shut-down. The constructor builds the grid and
 * side panels, OnInitDialog loads the engine and makes the playback and capture parts that hold
 * references to it, and OnDestroy takes them down users first, engine last. m_viewMode steers
 * layout, painting after a drag, timer work and the meaning of a window's value, so EnterMode sets
 * it before placing the grid. A one-second timer drives playback progress, held back by m_initTick
 * after start-up and seeks.
 */
#include "mainwnd/lumo_player_dlg.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <cstdio>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/map_place.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/remote_playback.h"
#include "platform/sys.h"
#include "widgets/image_button.h"
#include "widgets/colors.h"
#include "widgets/report_list.h"

namespace {

// The dark look of the controls that are not image buttons.
constexpr char kStyleSheet[] =
    "QGroupBox { color: rgb(180,180,180); border: 1px solid rgb(78,80,95); border-radius: 4px;"
    "  margin-top: 9px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }"
    "QTreeWidget { border: 1px solid rgb(70,72,86); }"
    "QComboBox { background: rgb(52,54,66); color: rgb(225,228,235); border: 1px solid rgb(90,92,108);"
    "  border-radius: 3px; padding: 1px 6px; }"
    "QComboBox QAbstractItemView { background: rgb(52,54,66); color: rgb(225,228,235);"
    "  selection-background-color: rgb(58,110,165); }"
    "QToolTip { background: rgb(52,54,66); color: rgb(225,228,235); border: 1px solid rgb(90,92,108); }";

}  // namespace

// m_controls is built from m_skinFolder, which works because the header declares m_skinFolder
// first; members are initialised in declaration order, whatever the order of this list.
CLumo_PlayerDlg::CLumo_PlayerDlg(CSettings& settings, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_skinFolder(QString::fromStdString(SkinFolder())),
      m_controls(*this, m_skinFolder) {
  setObjectName("102");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint);
  setStyleSheet(kStyleSheet);
  // A file that cannot be read leaves a null image, which OnInitDialog and paintEvent both test
  // for.
  m_icon = QImage(m_skinFolder + "Logo.bmp");
  OnCreate();
  ConnectCommands();
  InitShortcuts();
}

// The destructor body runs before the members are destroyed, so OnDestroy still finds the parts
// and the engine library alive. After DoModal this call returns at once.
CLumo_PlayerDlg::~CLumo_PlayerDlg() { OnDestroy(); }

void CLumo_PlayerDlg::OnCreate() {
  m_grid = new CPanel();
  // The grid starts with an empty rectangle; Layout and EnterMode give it its real place once the
  // client size is known.
  m_grid->Create(QRect(), Handle());
  m_grid->SetSplit(4);
  m_splitCount = 4;
  m_grid->Select(PANEL_KIND_WINDOW, 0);
  m_grid->SetNotifyWindow(Handle());
  m_grid->SetNotifyMessage(WM_GRID_NOTIFY);
  // The grid calls back here when its full view begins or ends, so the window can hide or restore
  // the controls around it.
  m_grid->SetHostFill([this](bool fill) { FillWithGrid(fill); });
  m_controls.AddPlace(PLACE_GRID, m_grid->Root(), VIEW_LIVE);

  auto panel = [this](const char* name) {
    auto* widget = new QWidget(this);
    widget->setObjectName(name);
    // A child widget does not paint its palette background by itself; without this the colour set
    // below would not show.
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, ToQColor(kWindowBackColor));
    widget->setPalette(colours);
    // An explicitly hidden child stays hidden when its parent is shown, so the panel appears only
    // when it is shown in its own right.
    widget->hide();
    return widget;
  };
  m_livePanel = panel("CDlgRealtime");
  m_remotePanel = panel("CDlgHis");
  m_controls.AddPlace(PLACE_LIVE_PANEL, m_livePanel, VIEW_LIVE);
  m_controls.AddPlace(PLACE_REMOTE_PANEL, m_remotePanel, VIEW_REMOTE);
}

// A repeated call after success returns true and builds nothing twice. On failure m_initialised
// stays false, which keeps OnDestroy from saving window settings that were never restored.
bool CLumo_PlayerDlg::OnInitDialog() {
  if (m_initialised) return true;
  if (!m_icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(m_icon)));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(kWindowBackColor));
  setPalette(colours);
  m_controls.FillAudioSelector(4);

  // CreateEngine is reached only if Load succeeded; a failure of either ends in the same message,
  // with its reason taken from Error().
  if (!m_engineLibrary.Load(EngineFolder()) || !(m_engine = m_engineLibrary.CreateEngine())) {
    const QString reason = QString::fromStdString(m_engineLibrary.Error());
    std::fprintf(stderr, "lumo_player: the media engine cannot be loaded: %s\n", qPrintable(reason));
    ShowAppMessage(AppText(Text::EngineMissing).arg(reason), MB_ICONHAND);
    return false;
  }
  m_engine->Init(0);

  const LocalPlaybackControls playbackControls{
      m_controls.FileList(),          m_controls.Progress(),        m_controls.AudioSelector(),
      Button(IDC_FAST),               Button(IDC_SLOW),             Button(IDC_TOTAL_LABEL),
      Button(IDC_POSITION_LABEL),     Button(IDC_THUMB_LABEL)};
  m_playback = std::make_unique<CLocalPlayback>(*m_engine, *m_grid, playbackControls, this, &m_settings);
  m_controls.Progress()->setRange(0, m_playback->ProgressMax());
  // Takes over the count without SetSplitCount, which would call OnSplitChanged back into the
  // playback that sent this signal.
  connect(m_playback.get(), &CLocalPlayback::gridSplit, this, [this](int count) {
    m_splitCount = count;
    m_controls.FillAudioSelector(count);
  });
  // A seek ends any drag and restarts the guard, so OnTimer1 leaves the progress alone for the
  // next 2000 ms.
  connect(m_playback.get(), &CLocalPlayback::seeked, this, [this] {
    m_drag.Cancel();
    RestartTimerGuard();
  });
  // The callback reads the mode and m_remote at call time, so the capture commands can be made
  // before remote playback exists; until then a remote window yields -1.
  m_capture = std::make_unique<CCaptureCommands>(
      *m_engine, *m_grid, m_folders,
      [this](int value) {
        // Local files keep the engine channel itself as the window's value; in live
        // view the value is a live slot, which the live panel looks up.
        if (m_viewMode == VIEW_FILES) return value;
        if (m_viewMode == VIEW_REMOTE) return m_remote ? m_remote->PortOfWindow(value) : -1;
        return m_viewMode == VIEW_LIVE && m_liveChannelOf ? m_liveChannelOf(value) : -1;
      },
      this);
  // A live window's unit and channel are its own; a remote one's are the live view's unit's.
  m_capture->SetSourceOf([this](int value) -> CCaptureCommands::ShotSource {
    // Outside live view, or before the live panel has supplied its lookup, the source is the
    // current unit with the value itself as the channel.
    if (m_viewMode == VIEW_LIVE && m_liveSourceOf) return m_liveSourceOf(value);
    return {m_deviceId, value};
  });
  connect(m_playback.get(), &CLocalPlayback::captureAllRequested, this, [this] { m_capture->CaptureAll(); });
  m_remote = std::make_unique<CRemotePlayback>(
      *m_engine, *m_grid, *this, Handle(), [this](int count) { SetSplitCount(count); },
      RemotePlaybackControls{m_controls.Progress(), m_controls.AudioSelector(), Button(IDC_TOTAL_LABEL),
                             Button(IDC_POSITION_LABEL)});
  connect(m_remote.get(), &CRemotePlayback::seeked, this, [this] {
    m_drag.Cancel();
    RestartTimerGuard();
  });
  ConnectRemoteCommands();

  m_controls.LoadTexts(m_playback->ProgressMax());
  UpdateDeviceLabel();
  m_folders = m_settings.Folders();
  m_grid->SetKeepPictureShape(m_settings.Int(kKeepShapeKey) != 0);
  RestoreWindowSettings();
  // The guard starts just before the timer, so the tick after about 1000 ms is still inside the
  // 2000 ms guard and does nothing; by the third tick work can begin.
  RestartTimerGuard();
  m_timer1.start(1000, this);
  // Set before the signal, so a handler that calls OnInitDialog again gets true instead of a
  // second set of parts.
  m_initialised = true;
  emit initialised();
  return true;
}

// The files are opened after OnInitDialog because they need the playback it makes. The result is
// kept across OnDestroy, which also runs after a failed start to clear the half-built window.
int CLumo_PlayerDlg::DoModal(const QStringList& startFiles) {
  if (!OnInitDialog()) {
    OnDestroy();
    return -1;
  }
  OpenFiles(startFiles);
  const int result = exec();
  OnDestroy();
  return result;
}

void CLumo_PlayerDlg::MaximizeWindow() {
  // Without a window manager nobody else sizes the window to the screen. The size
  // comes first: moving a window clears its maximised state.
  if (QScreen* display = screen()) setGeometry(display->availableGeometry());
  // Clears the minimised bit and adds the maximised one, leaving other state bits as they were.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void CLumo_PlayerDlg::RestartTimerGuard() { m_initTick = GetTickCount(); }

// Works from the size last given to Layout, not from the widget's current size. With the map
// shown, the grid gets its share of that place.
QRect CLumo_PlayerDlg::GridRect() const {
  const QRect place = GridPlace(m_viewMode, m_clientSize.width(), m_clientSize.height());
  return MapShown() ? MapBesideGrid(place).grid : place;
}

// The size is stored first because GridRect reads it. Resize events that come after OnDestroy are
// ignored, since the grid is gone by then.
void CLumo_PlayerDlg::Layout(int width, int height) {
  if (m_destroyed) return;
  m_clientSize = QSize(width, height);
  m_controls.Layout(m_viewMode, width, height);
  PlaceMap();
}

void CLumo_PlayerDlg::resizeEvent(QResizeEvent*) { Layout(width(), height()); }

void CLumo_PlayerDlg::ShowModeControls(bool show) {
  if (m_destroyed) return;
  m_controls.ShowModeControls(m_viewMode, show);
  if (m_mapView) m_mapView->setVisible(show && MapShown());
}

// Filling hides the mode's controls and gives the grid the whole client area; leaving brings them
// back and returns the grid to GridRect.
void CLumo_PlayerDlg::FillWithGrid(bool fill) {
  QWidget* root = m_grid->Root();
  ShowModeControls(!fill);
  root->setGeometry(fill ? rect() : GridRect());
}

// The playback is told last, when the grid already has its new split. It may not exist yet, as
// this can run before OnInitDialog has finished.
void CLumo_PlayerDlg::SetSplitCount(int count) {
  m_splitCount = count;
  m_grid->SetSplit(count);
  m_controls.FillAudioSelector(count);
  if (m_playback) m_playback->OnSplitChanged();
}

void CLumo_PlayerDlg::SetLiveChannelOf(std::function<int(int)> channelOf, CCaptureCommands::SourceOfValue sourceOf) {
  m_liveChannelOf = std::move(channelOf);
  m_liveSourceOf = std::move(sourceOf);
}

// The signal goes out after the ID and label are updated, and also when the same ID is set again.
void CLumo_PlayerDlg::SetDeviceId(const QString& id) {
  m_deviceId = id;
  UpdateDeviceLabel();
  emit deviceChosen(id);
}

void CLumo_PlayerDlg::UpdateDeviceLabel() {
  // With a unit current, the label names its ID (the live view panel supplies it).
  const QString unit = m_deviceId.isEmpty() ? AppText(Text::NoDevice) : m_deviceId;
  // Both arguments go into one arg call, so a percent sequence inside the ID is not taken for a
  // placeholder.
  Button(IDC_DEVICE_LABEL)->setText(QString(10, ' ') + QString("%1 %2").arg(AppText(Text::DeviceLabel), unit));
  Button(IDC_DEVICE_LABEL)->update();
}

// The leaving signals go out while m_viewMode still holds the old mode, so handlers can act on
// what is being left; liveEntered follows when the new mode is in place. Entering the current mode
// again emits none of them but still places the grid.
void CLumo_PlayerDlg::EnterMode(ViewMode mode) {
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

void CLumo_PlayerDlg::StopModeWork() {
  // The live view and remote playback stop their own work once they exist.
  if (m_viewMode == VIEW_FILES && m_playback) m_playback->Stop();
}

CLumo_PlayerDlg::TimerWork CLumo_PlayerDlg::OnTimer1() {
  // The unsigned difference stays right when the tick count wraps. For example, 1500 ms after a
  // seek the tick is guarded, at 2000 ms it is not.
  if (GetTickCount() - m_initTick < kTimerGuardMs) return TimerWork::Guarded;
  // The progress of each mode is driven by its playback; the live view needs no tick.
  if (m_viewMode == VIEW_REMOTE && m_remote) {
    // Remote playback gets no tick during a window drag, though RemoteProgress is still returned;
    // local playback is ticked and told of the drag instead.
    if (!m_drag.Active()) m_remote->OnTimer();
    return TimerWork::RemoteProgress;
  }
  if (m_viewMode != VIEW_FILES || !m_playback) return TimerWork::Nothing;
  m_playback->OnTimer(m_drag.Active());
  return TimerWork::LocalProgress;
}

void CLumo_PlayerDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer1.timerId())
    OnTimer1();
  else
    QDialog::timerEvent(event);
}

LRESULT CLumo_PlayerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Map messages come first because they do not depend on remote playback, whose absence ends the
  // handling below.
  if (IsMapMessage(message)) return OnMapMessage(message, wParam, lParam);
  // The grid's notifications matter to remote playback alone, and only in its mode.
  if (!m_remote || (message == WM_GRID_NOTIFY && m_viewMode != VIEW_REMOTE)) return 0;
  if (message == WM_GRID_NOTIFY || message == kMsgRemoteEvent || message == kMsgRemotePosition)
    return m_remote->OnMessage(message, wParam, lParam);
  return 0;
}

void CLumo_PlayerDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isMinimized()) {
    // Centres the icon: in a window 160 wide, a 32-pixel icon starts at x = 64.
    if (!m_icon.isNull()) painter.drawImage((width() - m_icon.width()) / 2, (height() - m_icon.height()) / 2, m_icon);
    return;
  }
  painter.fillRect(rect(), ToQColor(kWindowBackColor));
  PaintTitleStrip(painter, width(), kTitleStripHeight);
  painter.setPen(Qt::white);
  QFont title(font());
  title.setPixelSize(14);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(rect().adjusted(3, 3, -3, -3), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   AppText(Text::MainTitle));
}

void CLumo_PlayerDlg::mousePressEvent(QMouseEvent* event) {
  // Returning before m_drag.Press keeps a right click on the strip from starting a drag.
  if (event->button() == Qt::RightButton && event->position().y() < kTitleStripHeight) {
    // The window menu of a captionless window: the About item.
    QMenu menu(this);
    menu.addAction(AppText(Text::AboutMenu), this, &CLumo_PlayerDlg::OnAbout);
    menu.exec(event->globalPosition().toPoint());
    return;
  }
  m_drag.Press(event);
  QDialog::mousePressEvent(event);
}

void CLumo_PlayerDlg::mouseMoveEvent(QMouseEvent* event) {
  m_drag.Move(event);
  QDialog::mouseMoveEvent(event);
}

void CLumo_PlayerDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (m_drag.Release(event)) {
    if (m_viewMode == VIEW_REMOTE) m_remotePanel->update();
    if (m_viewMode == VIEW_FILES) m_controls.FileList()->update();
  }
  QDialog::mouseReleaseEvent(event);
}

// The checks run in the order they were added and the first refusal ends the loop, so later ones
// do not ask their user. Once OnDestroy has run they are skipped.
void CLumo_PlayerDlg::done(int result) {
  for (const auto& check : m_closeChecks)
    if (!m_destroyed && !check()) return;
  QDialog::done(result);
}

void CLumo_PlayerDlg::OnDestroy() {
  if (m_destroyed) return;
  // Set before anything is taken down, so a re-entrant call returns, and Layout and
  // ShowModeControls do not touch the grid on its way out.
  m_destroyed = true;
  m_timer1.stop();
  // Listeners are told while the engine, grid and parts still exist, so they can let go of them.
  emit shuttingDown();
  if (m_initialised) SaveWindowSettings();
  StopModeWork();
  // The capture commands go first: they use the engine and grid, and their callback asks m_remote.
  // The grid and then the engine follow once these parts are gone.
  m_capture.reset();
  m_remote.reset();
  m_playback.reset();
  if (m_grid) m_grid->Destroy();
  m_grid = nullptr;
  if (m_engine) m_engine->Release();
  m_engine = nullptr;
  hide();
  m_window.MarkDestroyed();
}
