#pragma once

// The one top-level window of the player: a frameless, maximised window with a
// painted title strip, the mode buttons, a 280-pixel column on the left for the
// panel of the current view mode, the video window grid on the right and the band
// of playback controls under it. It owns the engine, the grid and the parts that
// work in each mode, and gives each what it needs when it makes it; the parts tell
// it what concerns the window through signals. GUI thread.
//
// The parts of each view mode: local playback (mode 2), remote playback (mode 1) and
// the capture commands; the live view panel (mode 0, player/device/) and the remote
// recordings panel (mode 1) take the places PLACE_LIVE_PANEL and PLACE_REMOTE_PANEL.

#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/settings.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/engine_library.h"
#include "mainwnd/guard_timer.h"
#include "mainwnd/main_commands.h"
#include "mainwnd/main_controls.h"
#include "mainwnd/map_place.h"
#include "mainwnd/mode_parts.h"
#include "mainwnd/title_strip.h"
#include "mainwnd/widget_window.h"

class ImageButton;
class LocalPlayback;
class CPanel;
class CRemotePlayback;

constexpr UINT WM_GRID_NOTIFY = 0x7F2;  // the grid's notifications to this window
constexpr DWORD kProgressGuardMs = 2000;  // progress ticks this soon after start-up or a seek do nothing

class MainWindow : public QDialog, public CWindowOwner {
  Q_OBJECT

 public:
  // settings outlives the window.
  explicit MainWindow(CSettings& settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Creates the engine and the parts that use it, loads the texts and folders,
  // maximises the window and starts the progress timer. False when the engine cannot be loaded
  // (the reason was shown).
  bool OnInitDialog();
  // OnInitDialog, the files named on the command line, the modal run, then
  // OnDestroy. The dialog's result, -1 when it could not start.
  int DoModal(const QStringList& startFiles);
  // The shut-down order: the current mode's work, the grid, the engine. Runs once;
  // the destructor runs it when nobody did.
  void OnDestroy();

  // The WM_SIZE handling: every control at its place for W x H and the view mode.
  void Layout(int width, int height);
  // Enters a view mode: the grid at its place, the mode's controls shown. The mode
  // buttons run it after stopping the mode they leave.
  void EnterMode(ViewMode mode);
  void ShowModeControls(bool show);
  void SetSplitCount(int count);
  void UpdateDeviceLabel();
  // The unit the live view chose (its ID; empty: none), named by the device label.
  void SetDeviceId(const QString& id);
  // How the capture commands find, for a live window's value (a live slot), the
  // engine channel showing it (-1 for none) and the unit and channel it shows.
  void SetLiveChannelOf(std::function<int(int)> channelOf, CCaptureCommands::SourceOfValue sourceOf);
  // The files named on the command line: local files mode, the files into the list
  // and the first of them played.
  void OpenFiles(const QStringList& paths);
  // The settings dialog; on save the folders come back.
  void OnSettings();
  // How entering remote playback makes sure a unit is chosen (the live view asks for
  // one when none is); false: the mode stays as it is.
  void SetRemoteUnitCheck(std::function<bool()> check) { m_remoteUnitCheck = std::move(check); }
  bool RemoteUnitChosen() const { return m_remoteUnitCheck && m_remoteUnitCheck(); }
  // Stops what the current mode plays.
  void StopModeWork();
  // Maximised on the screen it is on (also without a window manager).
  void MaximizeWindow();
  // OnInitDialog made the engine and the parts, and OnDestroy has not run yet.
  bool Running() const { return m_initialised && !m_destroyed; }
  // What must agree before the window closes (a running download or export asks its
  // user); a check that returns false keeps the window open.
  void AddCloseCheck(std::function<bool()> check) { m_closeChecks.push_back(std::move(check)); }
  // Closing the window (its close button, Escape, the window manager) asks the checks first.
  void done(int result) override;
  // The progress tick does nothing for the next two seconds.
  void RestartProgressGuard();

  // What the progress timer's tick did (once a second: the playback's progress,
  // time labels, sound choice and end-of-play check of the current mode).
  enum class TimerWork { Guarded, Nothing, LocalProgress, RemoteProgress };
  TimerWork OnProgressTick();

  ViewMode Mode() const { return m_viewMode; }
  int SplitCount() const { return m_splitCount; }
  QSize ClientSize() const { return m_clientSize; }
  // The grid's place for the current view mode and client size.
  QRect GridRect() const;
  bool IsDraggingWindow() const { return m_drag.Active(); }
  const PlayerFolders& Folders() const { return m_folders; }
  // The folders in use from now on (the settings dialog's save sets them).
  void SetFolders(const PlayerFolders& folders) { m_folders = folders; }
  MainControls& Controls() { return m_controls; }
  // The window's image buttons and labels by their role.
  const MainButtons& Buttons() const { return m_controls.Buttons(); }
  CLumo_Decode* Engine() const { return m_engine; }
  CPanel* Grid() const { return m_grid; }
  // Made by OnInitDialog.
  LocalPlayback& Playback() { return m_parts->Playback(); }
  CCaptureCommands& Capture() { return m_parts->Capture(); }
  CRemotePlayback& Remote() { return m_parts->Remote(); }
  // The live view's unit (SetDeviceId).
  const QString& DeviceId() const { return m_deviceId; }
  // The live view's answers for a live slot (SetLiveChannelOf): its engine channel
  // (-1 none, or no live view), the unit and channel it shows (none: no live view).
  int LiveChannel(int slot) const { return m_liveChannelOf ? m_liveChannelOf(slot) : -1; }
  std::optional<CCaptureCommands::ShotSource> LiveSource(int slot) const;
  // A part jumped in its recording: the progress tick waits again, a title drag ends.
  void OnSeeked();
  // A part changed the grid's layout to count windows: the sound list follows it.
  void NoteSplitCount(int count);
  QWidget* LivePanel() const { return m_livePanel; }
  QWidget* RemotePanel() const { return m_remotePanel; }

  // The map's place beside the grid (made by the map panel, a child of this window):
  // shown with the Map button as the settings remember, hidden for good once its
  // page reported failure.
  void SetMapView(QWidget* view);
  void ToggleMap();
  QWidget* MapView() const { return m_map.View(); }
  bool MapShown() const { return m_map.Shown(); }
  bool MapFailed() const { return m_map.Failed(); }

  HWND Handle() { return &m_window; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 signals:
  // Live view is about to be left (still in it) / has been entered again.
  void liveLeaving();
  void liveEntered();
  // Remote playback is about to be left (still in it).
  void remoteLeaving();
  // OnInitDialog made the engine and the grid: the panels can be made.
  void initialised();
  // OnDestroy begins: the engine and the grid go next.
  void shuttingDown();
  // The Device Config button was pressed.
  void deviceConfigRequested();
  // The map view's page has loaded / a marker of it was clicked (its id).
  void mapPageLoaded();
  void mapMarkerClicked(const QString& id);
  // The live view chose a unit (its ID; empty: none).
  void deviceChosen(const QString& id);
  // The settings dialog saved the settings file.
  void settingsSaved();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Window creation: the grid and the side panels.
  void OnCreate();
  // The layout, sound choice, volume and the window's place kept in the settings
  // (window_memory.h): taken at start-up, kept at shut-down.
  void RestoreWindowSettings();
  void SaveWindowSettings();
  // The full-view cycle lets the grid fill the window, or puts it back.
  void FillWithGrid(bool fill);
  // The map view's messages (map_view_messages.h); PlaceMap puts the grid and the
  // map at their places for the current mode.
  LRESULT OnMapMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void PlaceMap();

  CSettings& m_settings;
  CWidgetWindow m_window{this, this};
  CEngineLibrary m_engineLibrary;
  CLumo_Decode* m_engine = nullptr;
  QString m_skinFolder;
  MainControls m_controls;
  CTitleDrag m_drag{*this};
  MainCommands* m_commands = nullptr;  // a child of the window
  CPanel* m_grid = nullptr;
  QWidget* m_livePanel = nullptr;    // the live view panel's place (empty for now)
  QWidget* m_remotePanel = nullptr;  // the remote recordings panel's place
  std::unique_ptr<ModeParts> m_parts;  // made by OnInitDialog
  std::function<bool()> m_remoteUnitCheck;
  std::vector<std::function<bool()>> m_closeChecks;
  PlayerFolders m_folders;  // the folders in use
  ViewMode m_viewMode = VIEW_LIVE;
  int32_t m_splitCount = 4;
  GuardTimer m_progressGuard{kProgressGuardMs};  // from start-up, then from every seek
  QSize m_clientSize;
  QBasicTimer m_progressTimer;
  QImage m_icon;
  bool m_initialised = false;
  bool m_destroyed = false;
  QString m_deviceId;  // the live view's unit
  std::function<int(int)> m_liveChannelOf;
  CCaptureCommands::SourceOfValue m_liveSourceOf;
  MapPlace m_map{m_settings};
};
