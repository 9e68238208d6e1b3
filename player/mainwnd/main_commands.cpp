/*
 * Connects the main window's buttons, progress bar, volume slider and keys to the commands they
 * run. Play, stop and pause have one connection for local files and another for remote playback;
 * each tests the mode when clicked, so at most one acts. Most playback keys click the matching
 * button and so pass through the same tests. The Show functions switch the view mode through the
 * window's EnterMode.
 */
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
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/remote_playback.h"
#include "mainwnd/video_wnd.h"
#include "mainwnd/window_memory.h"
#include "widgets/image_button.h"

namespace {

constexpr int kJumpSeconds = 10;  // Left and Right move the playback this far

}  // namespace

// The window is the QObject parent and so owns this object. The three set-up calls belong here
// alone: running one again would connect its signals twice, and a click would then act twice.
MainCommands::MainCommands(MainWindow& window) : QObject(&window), m_window(window) {
  ConnectButtons();
  ConnectRemoteButtons();
  InitShortcuts();
}

void MainCommands::ConnectButtons() {
  const MainButtons& b = m_window.Buttons();
  // Remote playback (1004) opens for the unit chosen in the live view, and the device
  // configuration (1005) for that unit. The play band acts on local playback in mode 2
  // (and on remote playback in mode 1, ConnectRemoteCommands).
  auto files = [this](void (LocalPlayback::*command)()) {
    // The mode and running state are tested at the click, not at connection, so one connection
    // serves for the window's whole life. Outside local files mode the command does nothing.
    return [this, command] {
      if (m_window.Mode() == VIEW_FILES && m_window.Running()) (m_window.Playback().*command)();
    };
  };
  // The table is local, so the connections below copy each action out of it.
  const struct {
    ImageButton* button;
    std::function<void()> action;
  } commands[] = {
      {b.about, [this] { ShowAbout(); }},
      {b.close, [this] { m_window.reject(); }},
      {b.minimize, [this] { m_window.showMinimized(); }},
      {b.maximize, [this] { OnMaximizeButton(); }},
      {b.modeLive, [this] { ShowLive(); }},
      {b.modeFiles, [this] { ShowFiles(); }},
      {b.modeRemote, [this] { ShowRemote(); }},
      {b.settings, [this] { m_window.OnSettings(); }},
      {b.deviceConfig, [this] { emit m_window.deviceConfigRequested(); }},
      {b.mapButton, [this] { m_window.ToggleMap(); }},
      {b.addFiles, [this] { if (m_window.Running()) m_window.Playback().Files().AddFiles(); }},
      {b.split4, [this] { m_window.SetSplitCount(4); }},
      {b.split8, [this] { m_window.SetSplitCount(8); }},
      {b.split9, [this] { m_window.SetSplitCount(9); }},
      {b.split16, [this] { m_window.SetSplitCount(16); }},
      {b.play, files(&LocalPlayback::PlaySelected)},
      {b.stop, files(&LocalPlayback::StopSelected)},
      {b.clear, files(&LocalPlayback::Stop)},  // stop all
      {b.pause, files(&LocalPlayback::Pause)},
      {b.fast, files(&LocalPlayback::Fast)},
      {b.slow, files(&LocalPlayback::Slow)},
      {b.step, files(&LocalPlayback::StepForward)},
      {b.stepBack, files(&LocalPlayback::StepBack)},
      {b.capture, [this] { if (m_window.Running()) m_window.Capture().OnCaptureButton(); }},
  };
  // While local playback's worker opens or checks files, the commands wait for it.
  for (const auto& command : commands)
    connect(command.button, &ImageButton::clicked, this, [this, action = command.action] {
      // A click while the worker is busy is dropped, not queued, and that includes the close and
      // mode buttons. Before the window is running, Playback() is not touched and the action runs;
      // the rows that need playback or capture test Running() themselves.
      if (!m_window.Running() || !m_window.Playback().Busy()) action();
    });
  // Releasing the progress bar seeks in local files mode; ConnectRemoteButtons connects the same
  // signal for remote playback.
  connect(m_window.Controls().Progress(), &CPlayProcCtrl::captureReleased, this, files(&LocalPlayback::Seek));
  connect(m_window.Controls().Volume(), &QSlider::valueChanged, this, &SetSoundVolume);
}

// These are second connections on buttons that ConnectButtons has already wired. The two sets test
// for different modes, so a click in files mode passes through here without effect.
void MainCommands::ConnectRemoteButtons() {
  const MainButtons& b = m_window.Buttons();
  // The play band in mode 1 acts on remote playback.
  const struct {
    ImageButton* button;
    void (CRemotePlayback::*command)();
  } commands[] = {
      {b.play, &CRemotePlayback::Play},
      {b.stop, &CRemotePlayback::Stop},
      {b.pause, &CRemotePlayback::ToggleRemotePause},
  };
  for (const auto& command : commands)
    connect(command.button, &ImageButton::clicked, this, [this, action = command.command] {
      // The mode is tested first, and Remote() is reached only while the window is running.
      if (m_window.Mode() == VIEW_REMOTE && m_window.Running()) (m_window.Remote().*action)();
    });
  connect(m_window.Controls().Progress(), &CPlayProcCtrl::captureReleased, this, [this] {
    if (m_window.Mode() == VIEW_REMOTE && m_window.Running()) m_window.Remote().OnProgressReleased();
  });
}

void MainCommands::InitShortcuts() {
  const MainButtons& b = m_window.Buttons();
  // The keys a desktop player answers, wherever the focus is in the window.
  auto jump = [this](int seconds) {
    // Negative seconds go back: Left passes -10 and Right passes 10. Jumping works in local files
    // mode alone.
    return [this, seconds] {
      if (m_window.Mode() == VIEW_FILES && m_window.Running()) m_window.Playback().Jump(seconds);
    };
  };
  // Clicking the button reuses its connections, so Space pauses local or remote playback according
  // to the mode, and the busy test applies to keys too.
  auto press = [](ImageButton* button) { return [button] { button->click(); }; };
  // Equal doubles Plus because on many keyboards plus is Shift and the equals key, so the faster
  // command works without Shift. Escape is taken here to leave the full view, before the window's
  // ordinary key handling sees it.
  const struct {
    QKeySequence key;
    std::function<void()> action;
  } keys[] = {
      {Qt::Key_Space, press(b.pause)},   {Qt::Key_Left, jump(-kJumpSeconds)}, {Qt::Key_Right, jump(kJumpSeconds)},
      {Qt::Key_Plus, press(b.fast)},     {Qt::Key_Equal, press(b.fast)},    {Qt::Key_Minus, press(b.slow)},
      {Qt::Key_F11, [this] { m_window.Grid()->ToggleSelectedFullView(); }},
      {Qt::Key_Escape, [this] { m_window.Grid()->LeaveFullView(); }},
      {Qt::Key_0, [this] { ResetSelectedZoom(); }},
      {Qt::Key_Period, press(b.step)},   {Qt::Key_Comma, press(b.stepBack)},
  };
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(key.key, &m_window);
    // The keys work while this window is the active one, whichever child has the focus; a separate
    // dialog such as About keeps its own keys.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, key.action);
  }
}

void MainCommands::ResetSelectedZoom() {
  // There may be no selected cell, and a cell may have no surface; either way nothing happens.
  if (CPanelWnd* cell = m_window.Grid()->Selected(); cell && cell->surface) cell->surface->ResetZoom();
}

void MainCommands::ShowLive() {
  // Stopping comes before the mode test, so pressing the button in live view runs it as well.
  m_window.StopModeWork();
  if (m_window.Mode() == VIEW_LIVE) return;
  m_window.EnterMode(VIEW_LIVE);
}

void MainCommands::ShowFiles() {
  if (m_window.Mode() == VIEW_FILES) return;
  m_window.EnterMode(VIEW_FILES);
  // Lays the controls out again for the new mode at the last known client size, since no resize
  // event comes with a mode change.
  m_window.Layout(m_window.ClientSize().width(), m_window.ClientSize().height());
}

void MainCommands::ShowRemote() {
  // Without a unit (or without the live view to choose one) there is nothing to play.
  if (!m_window.RemoteUnitChosen()) return;
  // The unit check above runs on each press, even when remote playback is already the current
  // mode.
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
      // Restores to 1024 by 700, centred and cut down to the available area. On an area of 1920 by
      // 1040 at the origin the window lands at 448, 170; on 800 by 600 it fills the area.
      m_window.setGeometry(
          QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(1024, 700).boundedTo(area.size()), area));
    }
  } else {
    m_window.MaximizeWindow();
  }
  m_window.update();
}
