#include "mainwnd/capture_commands.h"

#include <sys/stat.h>

#include <QCursor>
#include <QDir>
#include <QMenu>
#include <cstdio>

#include "app/services/app_texts.h"
#include "app/services/settings.h"
#include "mainwnd/panel.h"

CCaptureCommands::CCaptureCommands(CLumo_Decode& engine, CPanel& grid, const PlayerFolders& folders,
                                   ChannelOfValue channelOf, QWidget* menuParent)
    : m_engine(engine), m_grid(grid), m_folders(folders), m_channelOf(std::move(channelOf)), m_menuParent(menuParent) {}

bool CCaptureCommands::SnapshotPath(const std::string& folder, const QDateTime& localTime, int value,
                                    char (&out)[kPathSize]) {
  const QDate date = localTime.date();
  const QTime time = localTime.time();
  const int length = std::snprintf(out, sizeof out, "%s/%04d%02d%02d%02d%02d%02d%02d.jpg", folder.c_str(),
                                   date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                                   value);
  if (length >= 0 && static_cast<size_t>(length) < sizeof out) return true;
  out[0] = '\0';
  return false;
}

std::string CCaptureCommands::Save(int channel, int value) const {
  char path[kPathSize];
  if (!SnapshotPath(m_folders.picturePath, QDateTime::currentDateTime(), value, path)) return std::string();
  if (m_engine.Snapshot(channel, path) != 0) return std::string();
  if (m_savedHook) m_savedHook(channel, path);
  return path;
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
  const int value = m_grid.SelectedValue();
  if (value < 0) return;
  const int channel = m_channelOf(value);
  if (channel < 0) return;
  const std::string path = Save(channel, value);
  if (path.empty())
    ShowAppMessage(AppText(Text::SnapshotFailed));
  else
    ShowAppMessage(AppText(Text::SnapshotSaved).arg(QString::fromStdString(path)));
}

void CCaptureCommands::CaptureAll() {
  for (int window = 0; window < m_grid.GetGroupCount(); ++window) {
    const int value = m_grid.GetWindowValue(window);
    if (value < 0) continue;
    const int channel = m_channelOf(value);
    if (channel < 0) continue;
    const std::string path = Save(channel, value);
    if (path.empty())
      ShowAppMessage(QString("%1 %2").arg(AppText(Text::PictureNotSaved)).arg(window));
    else
      ShowAppMessage(QString("%1 %2 ").arg(AppText(Text::PictureSaved), QString::fromStdString(path)));
  }
}
