#pragma once

// The file list's model: the recordings of local playback as rows of the list
// control (file_list_rows.h's columns, the placeholder row of an empty list), added
// after a check on a worker thread (a recording may need a scan to open), the row
// limit, the rows that cannot be played, and the folder the file dialog opens in.
//
// Each row's item data names its file for as long as it is listed; the playback's
// port records play those items. GUI thread.

#include <QString>
#include <QStringList>
#include <vector>

class ReportList;
class CSettings;
class QTreeWidgetItem;
class QWidget;
struct FileRow;

class LocalFileList {
 public:
  static constexpr int kColumns = 7;
  static constexpr int kMaxRowsBeforeAdding = 2000;  // a file is added while the list holds at most this many rows

  // Sets up list (columns, placeholder row). dialogParent owns the file dialog and the
  // progress dialogs; settings (when given) keeps the folder Add Files opens in. busy
  // is shared with the playback, whose worker opens the files: while either worker
  // runs, the list adds nothing.
  LocalFileList(ReportList& list, QWidget* dialogParent, CSettings* settings, bool& busy);

  // The file dialog (recordings or all files, in the folder last used), then the
  // chosen files into the list.
  void AddFiles();
  // Checks each path (on a worker) and adds a row per file, in order, until the row
  // limit; the files that cannot be played are named in one message with the reason,
  // and only those of a type the player does not play are listed (grey, not
  // playable). The rows added.
  std::vector<int> AddPaths(const QStringList& paths);
  // Paths named from outside the dialog (the command line, the file manager): the
  // folder of the first becomes the one Add Files opens in; then AddPaths.
  std::vector<int> AddNamedPaths(const QStringList& paths);
  // Deletes one row, or all; an empty list gets its placeholder row again.
  void RemoveRow(int row);
  void ClearList();
  // The rows of list item item go (a file the engine refused).
  void RemoveItem(int item);

  int RowCount() const;
  // The row's item data; -1 for the placeholder.
  int ItemOfRow(int row) const;
  // The full path of a row's file; empty for the placeholder or no such row.
  QString PathOfRow(int row) const;
  QString NameOfRow(int row) const;
  // The first row of path; -1 when it is not listed.
  int RowOfPath(const QString& path) const;
  // The row is of a type the player plays and its check found nothing against it.
  bool IsPlayableRow(int row) const;
  // How many file channels the row's recording holds as its check read them; 0 not known.
  int ChannelsOfRow(int row) const;
  bool IsRowSelected(int row) const;
  // Only row selected, and current.
  void SelectOnly(int row);
  // Marks row selected (and current) beside the rows selected already.
  void AddToSelection(QTreeWidgetItem* row);

  ReportList& Widget() { return m_list; }

 private:
  void InitColumns();
  void InsertPlaceholder();
  void AddRow(int row, int itemData, const FileRow& file, int channels, bool replacePlaceholder);
  void MarkUnplayable(QTreeWidgetItem* item, const QString& reason);
  // The folder Add Files opens in next, kept in the settings.
  void RememberAddFolder(const QString& folder);

  ReportList& m_list;
  QWidget* m_dialogParent;
  CSettings* m_settings;  // keeps m_addFolder across starts; may be null
  bool& m_busy;           // a worker is opening or checking files
  QString m_addFolder;    // where the file dialog opens: the folder last used
};

// Shows what could not be played, one line per file; nothing for no lines.
void TellNotPlayable(const QStringList& lines);
