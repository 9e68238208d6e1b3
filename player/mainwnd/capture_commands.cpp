#include "mainwnd/capture_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <cerrno>

#include "app/services/app_texts.h"
#include "widgets/notice_bar.h"
#include "exif/jpeg_exif.h"
#include "app/services/settings.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"

namespace {

constexpr int kMaxNameTries = 1000;  // name.jpg, name-2.jpg ... name-1000.jpg

// Holds every channel's current picture for as long as it lives: pictures decoded
// meanwhile are dropped, so the pictures taken belong to one moment.
class CPictureHold {
 public:
  explicit CPictureHold(CLumo_Decode& engine) : m_engine(engine) { m_engine.SetHold(1); }
  ~CPictureHold() { m_engine.SetHold(0); }
  CPictureHold(const CPictureHold&) = delete;
  CPictureHold& operator=(const CPictureHold&) = delete;

 private:
  CLumo_Decode& m_engine;
};

}  // namespace

CCaptureCommands::CCaptureCommands(CLumo_Decode& engine, CPanel& grid, const PlayerFolders& folders,
                                   ChannelOfValue channelOf, QWidget* menuParent)
    : m_engine(engine), m_grid(grid), m_folders(folders), m_channelOf(std::move(channelOf)), m_menuParent(menuParent) {}

QString CCaptureCommands::SnapshotName(const QDateTime& time, int channel) {
  return time.toString("yyyyMMdd-HHmmss.zzz") + QString::asprintf("-ch%02d", channel);
}

QDateTime CCaptureCommands::RecordingStart(const FileInfo& info) {
  // The year is kept as year - 2000.
  const QDate date(2000 + info.startYear, info.startMonth, info.startDay);
  const QTime time(info.startHour, info.startMinute, info.startSecond);
  if (!date.isValid() || !time.isValid()) return QDateTime();
  // The recorder's clock as it read, kept free of this computer's time zone rules, so
  // that adding the picture's time never skips or repeats an hour.
  return QDateTime(date, time, Qt::UTC);
}

std::string CCaptureCommands::ReservePath(const std::string& folder, const QString& name, const QString& suffix) {
  for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
    const QString tail = attempt == 1 ? QString() : QString("-%1").arg(attempt);
    const std::string path = folder + "/" + (name + suffix + tail + ".jpg").toStdString();
    if (path.size() >= kPathSize) return std::string();
    // Made only when no file has the name: an existing picture is never overwritten.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file >= 0) {
      close(file);
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

QDateTime CCaptureCommands::PictureTime(int channel, const QDateTime& now) const {
  FileInfo info{};
  m_engine.GetFileInfo(channel, &info);
  const QDateTime start = RecordingStart(info);
  const int pictureMs = m_engine.Control(channel, CONTROL_PICTURE_TIME, 0);
  if (!start.isValid() || pictureMs < 0) return now;
  return start.addMSecs(pictureMs);
}

std::vector<CCaptureCommands::Shot> CCaptureCommands::Targets(bool all) {
  std::vector<Shot> shots;
  auto add = [&](int window, int value) {
    if (value < 0) return;
    const int channel = m_channelOf(value);
    if (channel >= 0) shots.push_back({window, value, channel, {}, {}});
  };
  if (!all) {
    int kind = 0, window = -1;
    if (m_grid.GetSelection(&kind, &window) == 0 && kind == PANEL_KIND_WINDOW) add(window, m_grid.SelectedValue());
    return shots;
  }
  for (int window = 0; window < m_grid.GetGroupCount(); ++window) add(window, m_grid.GetWindowValue(window));
  return shots;
}

int CCaptureCommands::ChannelNumber(const Shot& shot) const {
  // A file's channel is named as recorded; a live or remote one by the window's value.
  const int fileChannel = m_engine.Control(shot.channel, CONTROL_FILE_CHANNEL, 0);
  if (fileChannel >= 0) return fileChannel + 1;
  return (m_sourceOf ? m_sourceOf(shot.value).channel : shot.value) + 1;
}

bool CCaptureCommands::Save(Shot& shot) const {
  const QString name = SnapshotName(shot.time, ChannelNumber(shot));
  const std::string path = ReservePath(m_folders.picturePath, name, QString());
  if (path.empty()) return false;
  if (m_engine.Snapshot(shot.channel, path.c_str()) != 0) {
    unlink(path.c_str());  // the empty file made for the name
    return false;
  }
  // The engine names a file's channel in the EXIF; a live or remote picture's unit and
  // channel are the player's to say.
  if (m_engine.Control(shot.channel, CONTROL_FILE_CHANNEL, 0) < 0) {
    const QString unit = m_sourceOf ? m_sourceOf(shot.value).unit : QString();
    const std::string description =
        ((unit.isEmpty() ? QString() : unit + " ") + QString("channel %1").arg(ChannelNumber(shot))).toStdString();
    RewriteJpegExif(path, [&](JpegExif& exif) { exif.description = description; }, nullptr);
  }
  if (m_savedHook) m_savedHook(shot.channel, path.c_str());
  shot.paths << QString::fromStdString(path);
  // A zoomed window: what it shows as well, as it shows it.
  CPanelWnd* cell = m_grid.GetWindow(shot.window);
  if (!cell || !cell->surface || cell->surface->Zoom() <= 1.0) return true;
  const QImage shown = cell->surface->ShownPicture();
  const std::string zoomed = shown.isNull() ? std::string() : ReservePath(m_folders.picturePath, name, "-zoom");
  if (zoomed.empty()) return true;
  if (shown.save(QString::fromStdString(zoomed), "JPG", 95))
    shot.paths << QString::fromStdString(zoomed);
  else
    unlink(zoomed.c_str());
  return true;
}

void CCaptureCommands::OnCaptureButton() {
  // The user's own pictures folder is there to be used: made when it is missing.
  if (m_folders.picturePath == DefaultPictureFolder()) QDir().mkpath(QString::fromStdString(m_folders.picturePath));
  struct stat status {};
  if (stat(m_folders.picturePath.c_str(), &status) != 0) {
    ShowAppMessage(AppText(Text::FolderMissing));
    return;
  }
  QMenu menu(m_menuParent);
  menu.addAction(AppText(Text::CaptureOne), [this] { CaptureSelected(); })->setData(ID_CAPTURE);
  menu.addAction(AppText(Text::CaptureAll), [this] { CaptureAll(); })->setData(ID_CAPTURE_ALL);
  menu.exec(QCursor::pos());
}

void CCaptureCommands::CaptureSelected() {
  std::vector<Shot> shots = Targets(false);
  if (shots.empty()) return;
  Shot& shot = shots.front();
  bool saved;
  {
    CPictureHold hold(m_engine);
    shot.time = PictureTime(shot.channel, QDateTime::currentDateTime());
    saved = Save(shot);
  }
  // Saved: a notice that lets the user go on; not saved: a message to read.
  if (saved)
    NoticeBar::Show(m_menuParent, AppText(Text::SnapshotSaved).arg(shot.paths.join("\n")),
                     QString::fromStdString(m_folders.picturePath));
  else
    ShowAppMessage(AppText(Text::SnapshotFailed));
}

void CCaptureCommands::CaptureAll() {
  std::vector<Shot> shots = Targets(true);
  if (shots.empty()) return;
  std::vector<bool> saved(shots.size(), false);
  {
    // Every picture of one moment: held while the times are read and the files written.
    CPictureHold hold(m_engine);
    const QDateTime now = QDateTime::currentDateTime();
    for (Shot& shot : shots) shot.time = PictureTime(shot.channel, now);
    for (size_t n = 0; n < shots.size(); ++n) saved[n] = Save(shots[n]);
  }
  // One message for the whole set: the files saved, then the windows that failed.
  QStringList lines, failed;
  for (size_t n = 0; n < shots.size(); ++n) {
    if (!saved[n]) {
      failed << QString("%1 %2").arg(AppText(Text::PictureNotSaved)).arg(shots[n].window);
      continue;
    }
    for (const QString& path : shots[n].paths) lines << QFileInfo(path).fileName();
  }
  QStringList message;
  if (!lines.isEmpty())
    message << AppText(Text::PicturesSaved).arg(QString::fromStdString(m_folders.picturePath)) << lines;
  message << failed;
  if (failed.isEmpty())
    NoticeBar::Show(m_menuParent, message.join("\n"), QString::fromStdString(m_folders.picturePath));
  else
    ShowAppMessage(message.join("\n"));
}
