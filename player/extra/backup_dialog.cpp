#include "extra/backup_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTimerEvent>
#include <climits>
#include <filesystem>

#include "app/services/app_texts.h"
#include "asf/asf.h"
#include "lumo/lumo_decode.h"
#include "widgets/close_question.h"

namespace {

// The progress animation's counter: one for the whole program, as the dots run on from
// one backup to the next. GUI thread.
int dotStep = 0;

// Dialog units of the template to pixels (a 9-point dialog font).
QRect Place(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

template <typename Widget>
Widget* MakeControl(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* widget = new Widget(parent);
  if (name) widget->setObjectName(name);
  widget->setGeometry(Place(x, y, w, h));
  return widget;
}

// The reason of a file that could not be backed up, from its JOB_* code (0: the
// export did not start) and, for a video of another codec, its FOURCC.
QString ReasonText(int code, uint32_t fourcc) {
  switch (code) {
    case 0:
      return AppText(Text::ReasonNotStarted);
    case JOB_NOT_A_RECORDING:
      return AppText(Text::ReasonNotRecording);
    case JOB_NO_VIDEO:
      return AppText(Text::ReasonNoVideo);
    case JOB_VIDEO_CODEC:
      return AppText(Text::ReasonVideoCodec).arg(QString::fromStdString(FourccText(fourcc)));
    case JOB_EMPTY_SPAN:
      return AppText(Text::ReasonEmptySpan);
    case JOB_NO_FOLDER:
      return AppText(Text::ReasonNoFolder);
    case JOB_DISK_FULL:
      return AppText(Text::ReasonDiskFull);
    case JOB_NOT_WRITABLE:
      return AppText(Text::ReasonNotWritable);
    case JOB_SOURCE_DAMAGED:
      return AppText(Text::ReasonSourceDamaged);
    case JOB_STOPPED:
      return AppText(Text::ReasonStopped);
    case JOB_KEPT_PARTIAL:
      return AppText(Text::ReasonKeptPartial);
    case JOB_NO_PICTURES:
      return AppText(Text::ReasonNoPictures);
    default:
      return AppText(Text::ReasonWriteError);
  }
}

}  // namespace

QString AsfEndTimeText(const QString& path, const QString& startText) {
  const QDateTime start = QDateTime::fromString(startText.trimmed(), "yyyy-MM-dd HH:mm:ss");
  if (!start.isValid()) return QString();
  ASF_READER reader = nullptr;
  if (ASF_CreateReader(&reader, QFile::encodeName(path).constData()) != ASF_OK || !reader) return QString();
  ASF_FILEINFO info{};
  const bool read = ASF_ReadFileInfo(reader, &info) == ASF_OK;
  ASF_DestroyReader(reader);
  if (!read) return QString();
  const qint64 seconds =
      static_cast<qint64>(info.durationHours) * 3600 + info.durationMinutes * 60 + info.durationSeconds;
  const QDateTime end = start.addSecs(seconds);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", end.date().year(), end.date().month(), end.date().day(),
                           end.time().hour(), end.time().minute(), end.time().second());
}

BackupDialog::BackupDialog(BackupHost& host, QWidget* parent) : QDialog(parent), m_host(host), m_window(this, this) {
  setObjectName("backupDialog");
  setWindowTitle(AppText(Text::BackupTitle));
  setFixedSize(Place(0, 0, 271, 130).size());
  setModal(false);
  InitControls();
  m_showFailure = [this](const QString& text) {
    RunMessageBox(this, text, AppText(Text::BackupTitle), MB_OK | MB_ICONEXCLAMATION, AppMessageLanguage());
  };
}

BackupDialog::BackupDialog(std::unique_ptr<BackupHost> host, QWidget* parent) : BackupDialog(*host, parent) {
  m_ownedHost = std::move(host);
}

BackupDialog::~BackupDialog() {
  m_window.MarkDestroyed();  // the job's late messages go nowhere
  if (CLumo_Decode* engine = m_host.Engine()) engine->StopExport();
}

QLabel* BackupDialog::Label(const char* name, const QString& text, int x, int y, int w, int h) {
  QLabel* label = MakeControl<QLabel>(this, name, x, y, w, h);
  label->setText(text);
  return label;
}

void BackupDialog::InitControls() {
  auto* group = MakeControl<QGroupBox>(this, "settings", 0, 3, 271, 45);
  group->setTitle(AppText(Text::BackupSettings));
  group->lower();
  Label(nullptr, AppText(Text::BackupStartTime), 5, 16, 57, 8);
  m_startEdit = MakeControl<QLineEdit>(this, "startSeconds", 64, 14, 56, 14);
  Label(nullptr, AppText(Text::BackupSeconds), 124, 16, 15, 8);
  Label(nullptr, AppText(Text::BackupEndTime), 140, 16, 41, 8);
  m_endEdit = MakeControl<QLineEdit>(this, "endSeconds", 187, 14, 50, 14);
  Label(nullptr, AppText(Text::BackupSeconds), 242, 16, 14, 8);
  for (QLineEdit* edit : {m_startEdit, m_endEdit}) edit->setValidator(new QIntValidator(0, INT_MAX, edit));
  m_asf = MakeControl<QRadioButton>(this, "asf", 17, 33, 29, 10);
  m_asf->setText("ASF");
  m_mp4 = MakeControl<QRadioButton>(this, "mp4", 84, 33, 29, 10);
  m_mp4->setText("MP4");
  m_avi = MakeControl<QRadioButton>(this, "avi", 150, 33, 27, 10);
  m_avi->setText("AVI");

  Label("fileInfo", AppText(Text::BackupFileInfo), 1, 58, 41, 8);
  m_summary = Label("summary", AppText(Text::BackupFileList), 45, 58, 225, 29);
  m_summary->setWordWrap(true);
  m_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the outputs' names can be copied
  m_progress = Label("progress", AppText(Text::BackupProgressLabel), 0, 97, 271, 14);

  auto* backup = MakeControl<QPushButton>(this, "backUp", 158, 115, 50, 14);
  backup->setText(AppText(Text::BackupStart));
  backup->setDefault(true);
  auto* close = MakeControl<QPushButton>(this, "close", 220, 115, 50, 14);
  close->setText(AppText(Text::BackupClose));
  close->setAutoDefault(false);
  connect(backup, &QPushButton::clicked, this, &BackupDialog::OnBackup);
  connect(close, &QPushButton::clicked, this, &BackupDialog::OnCloseButton);
}

void BackupDialog::OnInitDialog() {
  m_run.fileCount = 0;
  for (const BackupHost::Row& row : m_host.SelectedRows()) {
    m_run.startTimeText = row.startText;  // the last row read stays
    if (row.type.compare("mov", Qt::CaseInsensitive) == 0) continue;
    m_run.filePaths[m_run.fileCount] = row.path;
    m_run.fileTypes[m_run.fileCount] = row.type;
    if (row.type.compare("asf", Qt::CaseInsensitive) == 0) m_run.endTimeText = AsfEndTimeText(row.path, row.startText);
    if (++m_run.fileCount == kMaxFiles) break;
  }
  if (m_run.fileCount == 1 && m_run.fileTypes[0] == "asf")
    m_summary->setText(AppText(Text::BackupSelectedAsf)
                           .arg(m_run.fileCount)
                           .arg(m_run.filePaths[0], m_run.startTimeText, m_run.endTimeText));
  else
    m_summary->setText(AppText(Text::BackupSelected).arg(m_run.fileCount));
  m_startEdit->setText(QString::number(m_run.startSeconds));
  m_endEdit->setText(QString::number(m_run.endSeconds));
  m_avi->setChecked(true);
  if (m_timer) killTimer(m_timer);
  m_timer = startTimer(kTimerMs);
}

int BackupDialog::DoModal() {
  OnInitDialog();
  return exec();
}

void BackupDialog::Show() {
  OnInitDialog();
  show();
  raise();
}

bool BackupDialog::ConfirmClose() {
  if (!m_run.backupRunning || m_run.fileCount <= 0) return true;
  const int answer = AskCloseDuringJob(this, AppText(Text::CloseDuringBackup).arg(m_run.filePaths[m_run.currentFile]),
                                       AppText(Text::BackupTitle), Text::CancelBackup, Text::KeepDone);
  if (answer == IDYES) {
    m_closeWhenDone = true;
    return false;
  }
  // Keep: the file being written is completed as far as it got, under its partial name.
  if (answer == IDCANCEL)
    if (CLumo_Decode* engine = m_host.Engine()) engine->Control(-1, CONTROL_EXPORT_STOP, 1);
  OnCloseButton();  // a running export stops; what it had not finished is removed
  return true;
}

QStringList BackupDialog::FolderFiles() const {
  QStringList files;
  for (const QFileInfo& file : QDir(QString::fromStdString(m_host.VideoPath())).entryInfoList(QDir::Files))
    if (!file.fileName().contains(".part-")) files << file.absoluteFilePath();
  return files;
}

void BackupDialog::OnBackup() {
  bool startOk = false, endOk = false;
  const int start = m_startEdit->text().toInt(&startOk);
  const int end = m_endEdit->text().toInt(&endOk);
  if (!startOk || !endOk || start < 0 || end < 0) {
    m_showFailure(AppText(Text::BackupWholeNumber));
    (startOk && start >= 0 ? m_endEdit : m_startEdit)->setFocus();
    return;
  }
  m_run.startSeconds = start;
  m_run.endSeconds = end;
  m_run.aviChecked = m_avi->isChecked() ? 1 : m_mp4->isChecked() ? 2 : 0;
  if (!m_run.backupRunning) {
    m_outputs.clear();
    m_run.failedFiles = 0;
  }
  m_run.backupRunning = 1;
}

void BackupDialog::OnCloseButton() {
  m_run.backupRunning = 0;
  m_run.currentFile = 0;
  if (CLumo_Decode* engine = m_host.Engine()) engine->StopExport();
  if (m_timer) killTimer(m_timer);
  m_timer = 0;
  QDialog::reject();
}

void BackupDialog::reject() { OnCloseButton(); }

LRESULT BackupDialog::OnExportProgress(WPARAM wParam, LPARAM lParam) {
  const int code = static_cast<int>(wParam);
  if (code < 0) {
    m_run.currentFailed = true;
    m_run.currentFailure = code;
  }
  m_run.exportProgress = static_cast<int>(lParam);
  return 0;
}

LRESULT BackupDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_EXPORT_PROGRESS) return OnExportProgress(wParam, lParam);
  return 0;
}

void BackupDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) OnTimer();
}

void BackupDialog::StartCurrentFile() {
  m_run.exportProgress = 1;
  m_run.currentFailed = false;
  m_run.currentFailure = 0;
  m_run.currentFourcc = 0;
  const std::string folder = m_host.VideoPath();
  std::error_code ignored;  // a folder that cannot be made fails the export, which says so
  if (!folder.empty()) std::filesystem::create_directories(std::filesystem::path(folder), ignored);
  const QString& path = m_run.filePaths[m_run.currentFile];
  // The export reads the recording with readers of its own: playback goes on.
  m_before = FolderFiles();
  CLumo_Decode* engine = m_host.Engine();
  int outputs = 0;
  const QByteArray source = QFile::encodeName(path);
  const int started =
      engine ? engine->StartExport(source.constData(), &outputs, folder.c_str(), Handle(), WM_EXPORT_PROGRESS,
                                   m_run.startSeconds, m_run.endSeconds, m_run.aviChecked)
             : -1;
  m_summary->setText(AppText(Text::BackupRunning).arg(m_run.fileCount).arg(m_run.currentFile + 1).arg(path));
  if (started != 0) {
    // Nothing will report on this file: it is finished, as a failure, with the engine's reason.
    m_run.currentFailed = true;
    m_run.exportProgress = 100;
    if (engine) {
      m_run.currentFailure = engine->Control(-1, CONTROL_EXPORT_REFUSAL, 0);
      m_run.currentFourcc = static_cast<uint32_t>(engine->Control(-1, CONTROL_EXPORT_REFUSAL, 1));
    }
  }
}

void BackupDialog::FinishCurrentFile() {
  m_run.exportProgress = 0;
  if (CLumo_Decode* engine = m_host.Engine()) engine->StopExport();
  // What is new in the folder is this file's output (complete: the job renames only then).
  for (const QString& file : FolderFiles())
    if (!m_before.contains(file) && !m_outputs.contains(file)) m_outputs << file;
  if (m_run.currentFailed) {
    m_run.currentFailed = false;
    ++m_run.failedFiles;
    m_showingFailure = true;
    m_showFailure(AppText(Text::BackupFailed)
                      .arg(ReasonText(m_run.currentFailure, m_run.currentFourcc), m_run.filePaths[m_run.currentFile]));
    m_showingFailure = false;
  }
  if (++m_run.currentFile >= m_run.fileCount) {
    m_run.backupRunning = 0;
    m_run.currentFile = 0;
    QStringList names;
    for (const QString& file : m_outputs) names << QFileInfo(file).fileName();
    const QString written = names.isEmpty() ? AppText(Text::BackupNothingWritten) : names.join(", ");
    const QString folder = QDir::toNativeSeparators(QString::fromStdString(m_host.VideoPath()));
    if (m_run.failedFiles == 0) {
      m_summary->setText(AppText(Text::BackupDone).arg(m_run.fileCount).arg(written, folder));
      m_progress->setText(AppText(Text::BackupProgress).arg(100));
    } else {
      // 100 only when every output is complete.
      m_summary->setText(
          AppText(Text::BackupDoneFailed).arg(m_run.fileCount).arg(m_run.failedFiles).arg(written, folder));
      m_progress->setText(AppText(Text::BackupProgress).arg("-"));
    }
    if (m_closeWhenDone) {
      m_closeWhenDone = false;
      if (QWidget* main = parentWidget()) QTimer::singleShot(0, main, [main] { main->close(); });
    }
  }
}

void BackupDialog::OnTimer() {
  if (!m_run.backupRunning || m_run.fileCount <= 0 || m_showingFailure) return;
  if (m_run.exportProgress == 0) {
    StartCurrentFile();
  } else if (m_run.exportProgress == 100) {
    FinishCurrentFile();
  } else {
    static const char* const kDots[] = {"", "..", "...", "...."};
    dotStep = dotStep + 1;
    const int step = dotStep;
    if (dotStep == 3) dotStep = 0;
    m_progress->setText(AppText(Text::BackupProgress).arg(m_run.exportProgress) + kDots[step]);
  }
}
