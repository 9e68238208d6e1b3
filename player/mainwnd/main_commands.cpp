// The main window's commands: its buttons and keys, the mode switches, the caption
// buttons, the About box, the settings dialog and the files of the command line.

#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <functional>

#include "mainwnd/about_dlg.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/dlg_set.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/video_wnd.h"
#include "mainwnd/remote_playback.h"
#include "widgets/image_button.h"

namespace {

constexpr int kJumpSeconds = 10;  // Left and Right move the playback this far

}  // namespace

void CLumo_PlayerDlg::ConnectCommands() {
  // Remote playback (1004) opens for the unit chosen in the live view, and the device
  // configuration (1005) for that unit. The play band acts on local playback in mode 2
  // (and on remote playback in mode 1, ConnectRemoteCommands).
  auto files = [this](void (CLocalPlayback::*command)()) {
    return [this, command] {
      if (m_viewMode == VIEW_FILES && m_playback) (m_playback.get()->*command)();
    };
  };
  const struct {
    int id;
    std::function<void()> action;
  } commands[] = {
      {IDC_ABOUT, [this] { OnAbout(); }},
      {IDC_CLOSE, [this] { QDialog::reject(); }},
      {IDC_MINIMIZE, [this] { showMinimized(); }},
      {IDC_MAXIMIZE, [this] { OnMaximizeButton(); }},
      {IDC_MODE_LIVE, [this] { OnModeLive(); }},
      {IDC_MODE_FILES, [this] { OnModeFiles(); }},
      {IDC_MODE_REMOTE, [this] { OnModeRemote(); }},
      {IDC_SETTINGS, [this] { OnSettings(); }},
      {IDC_DEVICE_CONFIG, [this] { emit deviceConfigRequested(); }},
      {IDC_MAP_VIEW, [this] { ToggleMap(); }},
      {IDC_ADD_FILES, [this] { if (m_playback) m_playback->AddFiles(); }},
      {IDC_SPLIT4, [this] { SetSplitCount(4); }},
      {IDC_SPLIT8, [this] { SetSplitCount(8); }},
      {IDC_SPLIT9, [this] { SetSplitCount(9); }},
      {IDC_SPLIT16, [this] { SetSplitCount(16); }},
      {IDC_PLAY, files(&CLocalPlayback::PlaySelected)},
      {IDC_STOP, files(&CLocalPlayback::StopSelected)},
      {IDC_CLEAR, files(&CLocalPlayback::Stop)},  // stop all
      {IDC_PAUSE, files(&CLocalPlayback::Pause)},
      {IDC_FAST, files(&CLocalPlayback::Fast)},
      {IDC_SLOW, files(&CLocalPlayback::Slow)},
      {IDC_STEP, files(&CLocalPlayback::StepForward)},
      {IDC_STEP_BACK, files(&CLocalPlayback::StepBack)},
      {IDC_CAPTURE, [this] { if (m_capture) m_capture->OnCaptureButton(); }},
  };
  // While local playback's worker opens or checks files, the commands wait for it.
  for (const auto& command : commands)
    connect(Button(command.id), &ImageButton::clicked, this, [this, action = command.action] {
      if (!m_playback || !m_playback->Busy()) action();
    });
  connect(m_controls.Progress(), &CPlayProcCtrl::captureReleased, this, files(&CLocalPlayback::Seek));
  connect(m_controls.Volume(), &QSlider::valueChanged, this, &CLumo_PlayerDlg::SetVolume);
}

void CLumo_PlayerDlg::ConnectRemoteCommands() {
  // The play band in mode 1 acts on remote playback.
  const struct {
    int id;
    void (CRemotePlayback::*command)();
  } commands[] = {
      {IDC_PLAY, &CRemotePlayback::Play},
      {IDC_STOP, &CRemotePlayback::Stop},
      {IDC_PAUSE, &CRemotePlayback::ToggleRemotePause},
  };
  for (const auto& command : commands)
    connect(Button(command.id), &ImageButton::clicked, this, [this, action = command.command] {
      if (m_viewMode == VIEW_REMOTE && m_remote) (m_remote.get()->*action)();
    });
  connect(m_controls.Progress(), &CPlayProcCtrl::captureReleased, this, [this] {
    if (m_viewMode == VIEW_REMOTE && m_remote) m_remote->OnProgressReleased();
  });
}

void CLumo_PlayerDlg::InitShortcuts() {
  // The keys a desktop player answers, wherever the focus is in the window.
  auto jump = [this](int seconds) {
    return [this, seconds] {
      if (m_viewMode == VIEW_FILES && m_playback) m_playback->Jump(seconds);
    };
  };
  auto press = [this](int id) { return [this, id] { Button(id)->click(); }; };
  const struct {
    QKeySequence key;
    std::function<void()> action;
  } keys[] = {
      {Qt::Key_Space, press(IDC_PAUSE)},   {Qt::Key_Left, jump(-kJumpSeconds)}, {Qt::Key_Right, jump(kJumpSeconds)},
      {Qt::Key_Plus, press(IDC_FAST)},     {Qt::Key_Equal, press(IDC_FAST)},    {Qt::Key_Minus, press(IDC_SLOW)},
      {Qt::Key_F11, [this] { m_grid->ToggleSelectedFullView(); }},
      {Qt::Key_Escape, [this] { m_grid->LeaveFullView(); }},
      {Qt::Key_0, [this] { ResetSelectedZoom(); }},
      {Qt::Key_Period, press(IDC_STEP)},   {Qt::Key_Comma, press(IDC_STEP_BACK)},
  };
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(key.key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, key.action);
  }
}

void CLumo_PlayerDlg::ResetSelectedZoom() {
  if (CPanelWnd* cell = m_grid->Selected(); cell && cell->surface) cell->surface->ResetZoom();
}

void CLumo_PlayerDlg::OnModeLive() {
  StopModeWork();
  if (m_viewMode == VIEW_LIVE) return;
  EnterMode(VIEW_LIVE);
}

void CLumo_PlayerDlg::OnModeFiles() {
  if (m_viewMode == VIEW_FILES) return;
  EnterMode(VIEW_FILES);
  Layout(m_clientSize.width(), m_clientSize.height());
}

void CLumo_PlayerDlg::OnModeRemote() {
  // Without a unit (or without the live view to choose one) there is nothing to play.
  if (!m_remoteUnitCheck || !m_remoteUnitCheck()) return;
  if (m_viewMode == VIEW_REMOTE) return;
  StopModeWork();
  EnterMode(VIEW_REMOTE);
  Layout(m_clientSize.width(), m_clientSize.height());
}

void CLumo_PlayerDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CLumo_PlayerDlg::keyPressEvent(QKeyEvent* event) {
  // Escape does not close the main window; the close button and the system close do.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CLumo_PlayerDlg::OnMaximizeButton() {
  if (isMaximized()) {
    showNormal();
    if (QScreen* display = screen()) {
      const QRect area = display->availableGeometry();
      setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(1024, 700).boundedTo(area.size()), area));
    }
  } else {
    MaximizeWindow();
  }
  update();
}

void CLumo_PlayerDlg::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty() || !m_playback) return;
  OnModeFiles();
  m_playback->OpenFiles(paths);
}

void CLumo_PlayerDlg::OnSettings() {
  CDlgSet settings(m_settings, this);
  settings.folders = m_folders;
  if (settings.DoModal() != QDialog::Accepted) return;
  m_folders = settings.folders;
  m_grid->SetKeepPictureShape(m_settings.Int(kKeepShapeKey) != 0);
  emit settingsSaved();
}
