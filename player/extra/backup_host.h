#pragma once

// What the backup dialog needs of the main window: the file list's selected rows, the
// engine that exports, and the video folder the exports go to. MainWindowBackupHost
// gives the real one; tests give their own. GUI thread.

#include <QString>
#include <memory>
#include <string>
#include <vector>

class CLumo_Decode;
class MainWindow;

class BackupHost {
 public:
  struct Row {
    QString path;       // the list's path column
    QString type;       // its type column
    QString startText;  // its start-time column
  };
  virtual ~BackupHost() = default;
  // The file list's selected rows, top to bottom.
  virtual std::vector<Row> SelectedRows() const = 0;
  virtual CLumo_Decode* Engine() const = 0;
  virtual std::string VideoPath() const = 0;  // where the exports go
};

// The host over the real main window, which outlives it.
std::unique_ptr<BackupHost> MainWindowBackupHost(MainWindow& window);
