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
#include <vector>

#include "app/services/settings.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/engine_library.h"
#include "mainwnd/main_controls.h"
#include "mainwnd/title_strip.h"
#include "mainwnd/widget_window.h"

class ImageButton;
class CLocalPlayback;
class CPanel;
class CRemotePlayback;

constexpr UINT WM_GRID_NOTIFY = 0x7F2;  // the grid's notifications to this window
constexpr DWORD kTimerGuardMs = 2000;    // ticks this soon after start-up or a seek do nothing

class CLumo_PlayerDlg : public QDialog, public CWindowOwner {
  Q_OBJECT

 public:
  // settings outlives the window.
  explicit CLumo_PlayerDlg(CSettings& settings, QWidget* parent = nullptr);
  ~CLumo_PlayerDlg() override;

  // Creates the engine and the parts that use it, loads the texts and folders,
  // maximises the window and starts timer 1. False when the engine cannot be loaded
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
  // What must agree before the window closes (a running download or export asks its
  // user); a check that returns false keeps the window open.
  void AddCloseCheck(std::function<bool()> check) { m_closeChecks.push_back(std::move(check)); }
  // Closing the window (its close button, Escape, the window manager) asks the checks first.
  void done(int result) override;
  // Timer 1 does nothing for the next two seconds.
  void RestartTimerGuard();
  // The sound's volume in percent for every channel (the volume control's).
  static void SetVolume(int percent);
  // The layout, sound choice, volume and the window's place kept in the settings:
  // taken at start-up, kept at shut-down (main_memory.cpp).
  void RestoreWindowSettings();
  void SaveWindowSettings();

  // What timer 1 did on its last tick.
  enum class TimerWork { Guarded, Nothing, LocalProgress, RemoteProgress };
  TimerWork OnTimer1();

  ViewMode Mode() const { return m_viewMode; }
  int SplitCount() const { return m_splitCount; }
  QSize ClientSize() const { return m_clientSize; }
  // The grid's place for the current view mode and client size.
  QRect GridRect() const;
  bool IsDraggingWindow() const { return m_drag.Active(); }
  const PlayerFolders& Folders() const { return m_folders; }
  // The folders in use from now on (the settings dialog's save sets them).
  void SetFolders(const PlayerFolders& folders) { m_folders = folders; }
  CMainControls& Controls() { return m_controls; }
  ImageButton* Button(int id) const { return m_controls.Button(id); }
  CLumo_Decode* Engine() const { return m_engine; }
  CPanel* Grid() const { return m_grid; }
  // Made by OnInitDialog.
  CLocalPlayback& Playback() { return *m_playback; }
  CCaptureCommands& Capture() { return *m_capture; }
  CRemotePlayback& Remote() { return *m_remote; }
  QWidget* LivePanel() const { return m_livePanel; }
  QWidget* RemotePanel() const { return m_remotePanel; }

  // The map's place beside the grid (made by the map panel, a child of this window):
  // shown with the Map button as the settings remember, hidden for good once its
  // page reported failure.
  void SetMapView(QWidget* view);
  void ToggleMap();
  QWidget* MapView() const { return m_mapView; }
  bool MapShown() const { return m_mapView && m_mapShown && !m_mapFailed; }
  bool MapFailed() const { return m_mapFailed; }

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
  // The Device Config button (1005) was pressed.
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
  void ConnectCommands();
  void InitShortcuts();
  void MaximizeWindow();
  // The full-view cycle lets the grid fill the window, or puts it back.
  void FillWithGrid(bool fill);
  void OnModeLive();
  void OnModeFiles();
  void OnModeRemote();
  void ConnectRemoteCommands();
  void OnMaximizeButton();
  void OnAbout();
  // The `0` key: the selected window's picture unzoomed.
  void ResetSelectedZoom();
  // Stops what the current mode plays.
  void StopModeWork();
  // The map view's messages (map_view_messages.h); PlaceMap puts the grid and the
  // map at their places for the current mode.
  LRESULT OnMapMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void PlaceMap();

  CSettings& m_settings;
  CWidgetWindow m_window{this, this};
  CEngineLibrary m_engineLibrary;
  CLumo_Decode* m_engine = nullptr;
  QString m_skinFolder;
  CMainControls m_controls;
  CTitleDrag m_drag{*this};
  CPanel* m_grid = nullptr;
  QWidget* m_livePanel = nullptr;    // the live view panel's place (empty for now)
  QWidget* m_remotePanel = nullptr;  // the remote recordings panel's place
  std::unique_ptr<CLocalPlayback> m_playback;
  std::unique_ptr<CCaptureCommands> m_capture;
  std::unique_ptr<CRemotePlayback> m_remote;
  std::function<bool()> m_remoteUnitCheck;
  std::vector<std::function<bool()>> m_closeChecks;
  PlayerFolders m_folders;  // the folders in use
  ViewMode m_viewMode = VIEW_LIVE;
  int32_t m_splitCount = 4;
  DWORD m_initTick = 0;  // start of timer 1's guard: start-up, then every seek
  QSize m_clientSize;
  QBasicTimer m_timer1;
  QImage m_icon;
  bool m_initialised = false;
  bool m_destroyed = false;
  QString m_deviceId;  // the live view's unit
  std::function<int(int)> m_liveChannelOf;
  CCaptureCommands::SourceOfValue m_liveSourceOf;
  QWidget* m_mapView = nullptr;  // the map panel's view, once installed
  bool m_mapShown = false;       // the Map button's choice
  bool m_mapFailed = false;      // the map page reported failure
};
