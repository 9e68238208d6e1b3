#include "mainwnd/capture_commands.h"

#include <sys/stat.h>

#include <QCursor>
#include <QMenu>
#include <cstdio>

#include "app/lumo_player_app.h"
#include "app/message_box.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"

namespace {

void Tell(const QString& text) {
  if (theApp) theApp->ShowMessage(text, AppText(5069), MB_OK);
}

}  // namespace

CCaptureCommands::CCaptureCommands(CLumo_PlayerDlg& window) : m_window(window) {}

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

int CCaptureCommands::EngineChannelOf(int value) const {
  if (value < 0) return -1;
  switch (m_window.viewMode) {
    case VIEW_FILES: return value;  // the window's value is the engine channel itself
    // The live view (the device channel's live port) and remote playback (the
    // channel opened for the window) look theirs up once they play into the grid.
    default: return -1;
  }
}

std::string CCaptureCommands::Save(int channel, int value) const {
  char path[kPathSize];
  if (!SnapshotPath(m_window.picturePath, QDateTime::currentDateTime(), value, path)) return std::string();
  if (m_window.engine->Snapshot(channel, path) != 0) return std::string();
  return path;
}

void CCaptureCommands::OnCaptureButton() {
  struct stat status {};
  if (stat(m_window.picturePath.c_str(), &status) != 0) {
    Tell(AppText(5092));
    return;
  }
  QMenu menu(&m_window);
  menu.addAction("capture", [this] { CaptureSelected(); })->setData(ID_CAPTURE);
  menu.addAction("capture all", [this] { CaptureAll(); })->setData(ID_CAPTURE_ALL);
  menu.exec(QCursor::pos());
}

void CCaptureCommands::CaptureSelected() {
  const CPanelWnd* cell = m_window.grid->Selected();
  if (!cell || cell->value < 0) return;
  const int channel = EngineChannelOf(cell->value);
  if (channel < 0) return;
  const std::string path = Save(channel, cell->value);
  if (path.empty())
    Tell(QString::fromUtf8("save jpg failed！ "));
  else
    Tell(QString::fromUtf8("save jpg succ！ %1 ").arg(QString::fromStdString(path)));
}

void CCaptureCommands::CaptureAll() {
  CPanel* grid = m_window.grid;
  for (int window = 0; window < grid->GetGroupCount(); ++window) {
    const int value = grid->GetWindowValue(window);
    if (value < 0) continue;
    const int channel = EngineChannelOf(value);
    if (channel < 0) continue;
    const std::string path = Save(channel, value);
    if (path.empty())
      Tell(QString("%1 %2").arg(AppText(5091)).arg(window));
    else
      Tell(QString("%1 %2 ").arg(AppText(5090), QString::fromStdString(path)));
  }
}
