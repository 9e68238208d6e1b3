/*
 * Reads the backup's input straight from the live main window; nothing is cached, so each call
 * gives the selection, engine or video folder of that moment.
 */
#include "extra/backup_host.h"

#include "mainwnd/file_list_rows.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "widgets/report_list.h"

namespace {

class MainWindowHost : public BackupHost {
 public:
  explicit MainWindowHost(MainWindow& window) : m_window(window) {}
  std::vector<Row> SelectedRows() const override {
    std::vector<Row> rows;
    ReportList* list = m_window.Controls().FileList();
    // Walking by index gives list order whatever the order of clicking: rows 5 and 2, picked in
    // that order, come back as 2, 5.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      if (!list->topLevelItem(i)->isSelected()) continue;
      const QString path = m_window.Playback().Files().PathOfRow(i);
      if (path.isEmpty()) continue;  // the placeholder row is no file
      rows.push_back({path, list->ItemText(i, COL_TYPE), list->ItemText(i, COL_START)});
    }
    return rows;
  }
  CLumo_Decode* Engine() const override { return m_window.Engine(); }
  std::string VideoPath() const override { return m_window.Folders().videoPath; }

 private:
  MainWindow& m_window;
};

}  // namespace

std::unique_ptr<BackupHost> MainWindowBackupHost(MainWindow& window) {
  return std::make_unique<MainWindowHost>(window);
}
