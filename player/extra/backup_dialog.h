#pragma once

// The backup dialog: the files selected in the main window's file list exported one
// after the other through the engine's export job, over a span of seconds, as ASF, AVI
// or MP4, with the job's progress as text, each failure with its reason, and at the end
// the files written and their folder. Its texts are the language file's. Not modal: the
// main window (and its playback) goes on meanwhile. GUI thread; the job's progress
// arrives as posted messages through the dialog's window handle.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extra/backup_host.h"
#include "mainwnd/widget_window.h"

class CLumo_Decode;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What one backup does: its files, span and format, and how far it got.
struct BackupRun {
  static constexpr int kMaxFiles = 16;
  int backupRunning = 0;
  int currentFile = 0;
  int fileCount = 0;
  int exportProgress = 0;  // 0: the current file has not started; 100: done
  QString filePaths[kMaxFiles];
  QString fileTypes[kMaxFiles];
  int aviChecked = 1;  // StartExport's format flag: 1 AVI, 0 ASF, 2 MP4
  int startSeconds = 0;
  int endSeconds = 0;
  QString startTimeText;
  QString endTimeText;
  bool currentFailed = false;  // the current file's export refused to start or failed
  int currentFailure = 0;      // its JOB_* code; 0 before the job said one (not started)
  uint32_t currentFourcc = 0;  // the video's codec when it was refused for it
  int failedFiles = 0;         // files of this backup that could not be backed up
};

class BackupDialog : public QDialog, public CWindowOwner {
  Q_OBJECT

 public:
  static constexpr UINT WM_EXPORT_PROGRESS = 0x464;  // user message 100
  static constexpr int kMaxFiles = BackupRun::kMaxFiles;
  static constexpr int kTimerMs = 1000;

  // host outlives the dialog.
  BackupDialog(BackupHost& host, QWidget* parent = nullptr);
  // The dialog owning its host.
  BackupDialog(std::unique_ptr<BackupHost> host, QWidget* parent);
  ~BackupDialog() override;  // stops a running export

  // Takes the selected rows, fills the summary text, checks AVI and starts the timer.
  void OnInitDialog();
  // OnInitDialog and the modal run.
  int DoModal();
  // OnInitDialog and the dialog shown beside the main window (not modal).
  void Show();
  // The main window asks before it closes: true when it may. With a backup running the
  // user chooses to finish it first (false: the dialog closes the window at its end),
  // to cancel it (nothing incomplete is kept) or to keep what is done (the outputs
  // complete so far, and the one being written completed as far as it got under its
  // "-partial" name; the files not begun are not backed up).
  bool ConfirmClose();
  // The files the backup wrote so far, their full names.
  const QStringList& Outputs() const { return m_outputs; }
  // Takes the span and the format from the controls and starts (or, while running,
  // only re-reads them). A span that is not a whole number is refused with a message.
  void OnBackup();
  // Stops the export and closes.
  void OnCloseButton();
  // The 0x464 message: the job's progress; a negative wParam (a JOB_* code) marks the
  // job as failed, and says why.
  LRESULT OnExportProgress(WPARAM wParam, LPARAM lParam);
  // One tick of timer 1: starts, follows and finishes the current file.
  void OnTimer();

  HWND Handle() { return &m_window; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Shows that a file could not be backed up (a message box unless replaced).
  void SetFailureShown(std::function<void(const QString& text)> show) { m_showFailure = std::move(show); }

  // The backup's state: read by the main window (a backup runs) and set by tests.
  BackupRun& Run() { return m_run; }
  bool Running() const { return m_run.backupRunning != 0; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void reject() override;  // Escape and the window's close button close as OnCloseButton does

 private:
  void InitControls();
  void StartCurrentFile();
  void FinishCurrentFile();
  // A label named name (none when null) at the template's rectangle.
  QLabel* Label(const char* name, const QString& text, int x, int y, int w, int h);

  // The files of the video folder that are not the backup's own: what is new after a
  // file's export is its output.
  QStringList FolderFiles() const;

  BackupRun m_run;
  std::function<void(const QString& text)> m_showFailure;
  std::unique_ptr<BackupHost> m_ownedHost;
  BackupHost& m_host;
  CWidgetWindow m_window;
  QStringList m_outputs;
  QStringList m_before;          // the video folder's files before the current file's export
  bool m_closeWhenDone = false;  // ConfirmClose: close the main window at the end
  int m_timer = 0;
  bool m_showingFailure = false;  // a message box runs its own loop: ticks wait for it
  QLineEdit* m_startEdit = nullptr;
  QLineEdit* m_endEdit = nullptr;
  QLabel* m_summary = nullptr;
  QLabel* m_progress = nullptr;
  QRadioButton* m_asf = nullptr;
  QRadioButton* m_avi = nullptr;
  QRadioButton* m_mp4 = nullptr;
};

// "YYYY-MM-DD hh:mm:ss" of an ASF recording's end: its start text plus its duration
// (empty when the file or the text cannot be read).
QString AsfEndTimeText(const QString& path, const QString& startText);
