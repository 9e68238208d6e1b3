#include "mainwnd/main_commands.h"

#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <functional>

#include "mainwnd/about_dlg.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/local_file_list.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/remote_playback.h"
#include "mainwnd/video_wnd.h"
#include "mainwnd/window_memory.h"
#include "widgets/button_st.h"

namespace {

constexpr int kJumpSeconds = 10;  // Left and Right move the playback this far

}  // namespace

MainCommands::MainCommands(CLumo_PlayerDlg& window) : QObject(&window), m_window(window) {
  ConnectButtons();
  ConnectRemoteButtons();
  InitShortcuts();
}

void MainCommands::ConnectButtons() {
  // Remote playback (1004) opens for the unit chosen in the live view, and the device
  // configuration (1005) for that unit. The play band acts on local playback in mode 2
  // (and on remote playback in mode 1, ConnectRemoteCommands).
  auto files = [this](void (LocalPlayback::*command)()) {
    return [this, command] {
      if (m_window.Mode() == VIEW_FILES && m_window.Running()) (m_window.Playback().*command)();
    };
  };
  const struct {
    int id;
    std::function<void()> action;
  } commands[] = {
      {IDC_ABOUT, [this] { ShowAbout(); }},
      {IDC_CLOSE, [this] { m_window.reject(); }},
      {IDC_MINIMIZE, [this] { m_window.showMinimized(); }},
      {IDC_MAXIMIZE, [this] { OnMaximizeButton(); }},
      {IDC_MODE_LIVE, [this] { ShowLive(); }},
      {IDC_MODE_FILES, [this] { ShowFiles(); }},
      {IDC_MODE_REMOTE, [this] { ShowRemote(); }},
      {IDC_SETTINGS, [this] { m_window.OnSettings(); }},
      {IDC_DEVICE_CONFIG, [this] { emit m_window.deviceConfigRequested(); }},
      {IDC_MAP_VIEW, [this] { m_window.ToggleMap(); }},
      {IDC_ADD_FILES, [this] { if (m_window.Running()) m_window.Playback().Files().AddFiles(); }},
      {IDC_SPLIT4, [this] { m_window.SetSplitCount(4); }},
      {IDC_SPLIT8, [this] { m_window.SetSplitCount(8); }},
      {IDC_SPLIT9, [this] { m_window.SetSplitCount(9); }},
      {IDC_SPLIT16, [this] { m_window.SetSplitCount(16); }},
      {IDC_PLAY, files(&LocalPlayback::PlaySelected)},
      {IDC_STOP, files(&LocalPlayback::StopSelected)},
      {IDC_CLEAR, files(&LocalPlayback::Stop)},  // stop all
      {IDC_PAUSE, files(&LocalPlayback::Pause)},
      {IDC_FAST, files(&LocalPlayback::Fast)},
      {IDC_SLOW, files(&LocalPlayback::Slow)},
      {IDC_STEP, files(&LocalPlayback::StepForward)},
      {IDC_STEP_BACK, files(&LocalPlayback::StepBack)},
      {IDC_CAPTURE, [this] { if (m_window.Running()) m_window.Capture().OnCaptureButton(); }},
  };
  // While local playback's worker opens or checks files, the commands wait for it.
  for (const auto& command : commands)
    connect(m_window.Button(command.id), &CButtonST::clicked, this, [this, action = command.action] {
      if (!m_window.Running() || !m_window.Playback().Busy()) action();
    });
  connect(m_window.Controls().Progress(), &CPlayProcCtrl::captureReleased, this, files(&LocalPlayback::Seek));
  connect(m_window.Controls().Volume(), &QSlider::valueChanged, this, &SetSoundVolume);
}

void MainCommands::ConnectRemoteButtons() {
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
    connect(m_window.Button(command.id), &CButtonST::clicked, this, [this, action = command.command] {
      if (m_window.Mode() == VIEW_REMOTE && m_window.Running()) (m_window.Remote().*action)();
    });
  connect(m_window.Controls().Progress(), &CPlayProcCtrl::captureReleased, this, [this] {
    if (m_window.Mode() == VIEW_REMOTE && m_window.Running()) m_window.Remote().OnProgressReleased();
  });
}

void MainCommands::InitShortcuts() {
  // The keys a desktop player answers, wherever the focus is in the window.
  auto jump = [this](int seconds) {
    return [this, seconds] {
      if (m_window.Mode() == VIEW_FILES && m_window.Running()) m_window.Playback().Jump(seconds);
    };
  };
  auto press = [this](int id) { return [this, id] { m_window.Button(id)->click(); }; };
  const struct {
    QKeySequence key;
    std::function<void()> action;
  } keys[] = {
      {Qt::Key_Space, press(IDC_PAUSE)},   {Qt::Key_Left, jump(-kJumpSeconds)}, {Qt::Key_Right, jump(kJumpSeconds)},
      {Qt::Key_Plus, press(IDC_FAST)},     {Qt::Key_Equal, press(IDC_FAST)},    {Qt::Key_Minus, press(IDC_SLOW)},
      {Qt::Key_F11, [this] { m_window.Grid()->ToggleSelectedFullView(); }},
      {Qt::Key_Escape, [this] { m_window.Grid()->LeaveFullView(); }},
      {Qt::Key_0, [this] { ResetSelectedZoom(); }},
      {Qt::Key_Period, press(IDC_STEP)},   {Qt::Key_Comma, press(IDC_STEP_BACK)},
  };
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(key.key, &m_window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, key.action);
  }
}

void MainCommands::ResetSelectedZoom() {
  if (CPanelWnd* cell = m_window.Grid()->Selected(); cell && cell->surface) cell->surface->ResetZoom();
}

void MainCommands::ShowLive() {
  m_window.StopModeWork();
  if (m_window.Mode() == VIEW_LIVE) return;
  m_window.EnterMode(VIEW_LIVE);
}

void MainCommands::ShowFiles() {
  if (m_window.Mode() == VIEW_FILES) return;
  m_window.EnterMode(VIEW_FILES);
  m_window.Layout(m_window.ClientSize().width(), m_window.ClientSize().height());
}

void MainCommands::ShowRemote() {
  // Without a unit (or without the live view to choose one) there is nothing to play.
  if (!m_window.RemoteUnitChosen()) return;
  if (m_window.Mode() == VIEW_REMOTE) return;
  m_window.StopModeWork();
  m_window.EnterMode(VIEW_REMOTE);
  m_window.Layout(m_window.ClientSize().width(), m_window.ClientSize().height());
}

void MainCommands::ShowAbout() {
  CAboutDlg about(&m_window);
  about.exec();
}

void MainCommands::OnMaximizeButton() {
  if (m_window.isMaximized()) {
    m_window.showNormal();
    if (QScreen* display = m_window.screen()) {
      const QRect area = display->availableGeometry();
      m_window.setGeometry(
          QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(1024, 700).boundedTo(area.size()), area));
    }
  } else {
    m_window.MaximizeWindow();
  }
  m_window.update();
}
