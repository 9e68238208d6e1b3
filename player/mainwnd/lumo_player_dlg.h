#pragma once

// The one top-level window of the player: a frameless, maximised window with a
// painted title strip, the mode buttons, a 280-pixel column on the left for the
// panel of the current view mode, the video window grid on the right and the band
// of playback controls under it. It owns the engine and the grid. GUI thread; the
// engine's callback runs on engine threads and touches only PortRecord::finished.

#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <map>
#include <string>

#include "mainwnd/capture_commands.h"
#include "mainwnd/engine_library.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_layout.h"
#include "mainwnd/port_record.h"
#include "mainwnd/widget_window.h"

class CButtonST;
class CListCtrlEx;
class CPanel;
class CPlayProcCtrl;
class QComboBox;
class QGroupBox;
class QTreeWidgetItem;

constexpr UINT WM_GRID_NOTIFY = 0x7F2;  // the grid's notifications to this window
constexpr DWORD kTimerGuardMs = 2000;    // ticks this soon after start-up or a seek do nothing

class CLumo_PlayerDlg : public QDialog, public CWindowOwner {
  Q_OBJECT

 public:
  explicit CLumo_PlayerDlg(QWidget* parent = nullptr);
  ~CLumo_PlayerDlg() override;

  // Creates the engine, loads the skin, texts and folders, maximises the window and
  // starts timer 1. False when the engine cannot be loaded (the reason was shown).
  bool OnInitDialog();
  // OnInitDialog, OpenFiles(startFiles), the modal run, then OnDestroy. The dialog's
  // result, -1 when it could not start.
  int DoModal();
  // The shut-down order: the current mode's work, the panels, the grid, the engine.
  // Runs once; the destructor runs it when nobody did.
  void OnDestroy();

  // The WM_SIZE handling: every control at its place for W x H and the view mode.
  void Layout(int width, int height);
  void ShowModeControls(bool show);
  void ShowPlayControls(bool show);
  void SetSplitCount(int count);
  void UpdateDeviceLabel();
  // Closes every channel shown in the grid, stops the file reader and selects the
  // first window.
  void StopLocalPlayback();
  // The file dialog, then the chosen files into the file list.
  void AddFiles();
  // The files named on the command line: local files mode, the files into the list
  // and the first of them played. Names that are no file are reported on stderr.
  void OpenFiles(const QStringList& paths);
  // The file list's drop handling: a row let go at a screen point.
  void OnListDrop(int row, const QPoint& screenPoint);
  // The commands of the file list's context menu (32770 ...).
  void OnListCommand(int command);
  // The settings dialog; on save the folders come back.
  void OnSettings();
  // The backup dialog over the selected rows of the file list.
  void OnBackupButton();
  CLocalPlayback& Playback() { return m_playback; }
  CCaptureCommands& Capture() { return m_capture; }
  CButtonST* Button(int id) const;
  QComboBox* AudioSelector() const { return m_audioSelector; }
  // The grid's place for the current view mode and client size.
  QRect GridRect() const;

  // What timer 1 did on its last tick.
  enum class TimerWork { Guarded, Nothing, RemoteProgress, LocalProgress };
  TimerWork OnTimer1();

  HWND Handle() { return &m_window; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The fields other windows of the player read.
  CLumo_Decode* engine = nullptr;
  QStringList startFiles;  // the files named on the command line
  CPanel* grid = nullptr;
  QWidget* realtimeDlg = nullptr;  // the live view panel (an empty panel for now)
  QWidget* hisDlg = nullptr;       // the remote recordings panel (an empty panel for now)
  CListCtrlEx* fileList = nullptr;
  CPlayProcCtrl* progress = nullptr;
  int32_t viewMode = VIEW_LIVE;
  int32_t splitCount = 4;
  std::string picturePath, videoPath;
  int32_t progressMax = 3600;
  int32_t shownPosition = 0;
  int32_t currentPort = -1;
  int32_t audioWindow = -1, audioRequest = -1;
  PortRecord portRecords[kPortRecordCount];
  DWORD initTick = 0;
  bool draggingWindow = false;
  QPoint dragStartCursor;
  QRect dragStartRect;
  QSize clientSize;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private slots:
  void OnAbout();
  void OnCloseButton();
  void OnMinimizeButton();
  void OnMaximizeButton();
  void OnModeLive();
  void OnModeRemote();
  void OnModeFiles();
  void OnDeviceLabel();
  void OnSplit4();
  void OnSplit8();
  void OnSplit9();
  void OnSplit16();
  void OnStopButton();
  void OnPlayButton();
  void OnPauseButton();
  void OnFastButton();
  void OnSlowButton();
  void OnStepButton();
  void OnCaptureButton();
  void OnProgressReleased();
  void OnAudioSelected(int index);
  void OnFileListDoubleClick(QTreeWidgetItem* item);
  void OnFileListContextMenu(const QPoint& at);
  void OnFullViewKey();

 private:
  using Handler = void (CLumo_PlayerDlg::*)();

  // Window creation: the grid and the side panels.
  void OnCreate();
  // The controls, one group at a time.
  void InitCaptionButtons();
  void InitModeButtons();
  void InitFileGroup();
  void InitSplitButtons();
  void InitAudioSelector();
  void InitProgressBand();
  void InitPlayButtons();
  void InitShortcuts();
  // The skin and the texts, when the window starts.
  void LoadSkin();
  void LoadTexts();
  void FillAudioSelector(int windows);
  void ReadFolders();
  void MaximizeWindow();
  // The grid's place for a mode change, then ShowModeControls(true).
  void EnterMode(int mode);
  // A panel or control by its place id.
  QWidget* Place(int id) const;
  static int OnEngineEvent(int index, int event, int value1, int value2, void* user);

  // The live view's unit choice arrives with the live view panel; until then there
  // is no unit to choose, so it does nothing and no unit is ever current.
  void ChooseUnit() {}
  bool HasCurrentUnit() const { return false; }

  CWidgetWindow m_window{this, this};
  CEngineLibrary m_engineLibrary;
  std::map<int, QWidget*> m_controls;  // every control by its number
  QComboBox* m_audioSelector = nullptr;
  QGroupBox* m_fileGroup = nullptr;
  QBasicTimer m_timer1;
  QString m_skinFolder;
  QImage m_icon;
  bool m_initialised = false;
  bool m_destroyed = false;
  CLocalPlayback m_playback{*this};
  CCaptureCommands m_capture{*this};
  QString m_addFolder;  // where the add-files dialog opens: the folder last used
  int m_menuRow = -1;   // the file list row the context menu was opened on
};

// The main window, from its construction until its shut-down.
extern CLumo_PlayerDlg* theMainWindow;
