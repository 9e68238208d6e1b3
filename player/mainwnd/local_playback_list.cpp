// The file list's side of local playback: its columns and rows, adding files after
// checking them on a worker, the list's context menu and double-click.

#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <optional>

#include "app/services/app_texts.h"
#include "mainwnd/file_list_rows.h"
#include "mainwnd/file_row.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/recording_check.h"
#include "app/services/settings.h"
#include "widgets/report_list.h"
#include "widgets/worker_progress.h"

// Sets up the file list and carries a file from its path to a playing row. Paths from the dialog,
// the command line or the recent files meet in AddPaths, which checks them on a worker and then
// adds rows on the GUI thread. Each row carries its item data, and port records name the file they
// play by that number, so -1 is kept for the placeholder. The menu and double-click select a row
// and a free grid window first, because PlaySelected works from those selections.
void CLocalPlayback::InitFileList() {
  ReportList* list = m_controls.fileList;
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setColumnCount(kListColumns);
  list->Header()->setStretchLastSection(false);
  // The start and the length show beside the name; the channel and the path are kept hidden.
  const int widths[kListColumns] = {30, 112, 42, 130, 0, 0, 60};
  const std::optional<Text> titles[kListColumns] = {Text::ColumnNumber,    Text::ColumnFileName, Text::ColumnType,
                                                    Text::ColumnStartTime, Text::ColumnChannel,  std::nullopt,
                                                    Text::ColumnLength};
  QStringList labels;
  for (int column = 0; column < kListColumns; ++column) {
    list->Header()->resizeSection(column, widths[column]);
    labels << (titles[column] ? AppText(*titles[column]) : QString());
  }
  list->SetColumnTitles(labels);
  // Rows already in the list stay; only an empty one gets the placeholder.
  if (list->topLevelItemCount() == 0) InsertPlaceholder();
}

// The item joins the list through its constructor, which also makes the list its owner. The -1
// sits where AddRow puts a file's item data, and AddPaths recognises the placeholder by it.
void CLocalPlayback::InsertPlaceholder() {
  auto* placeholder = new QTreeWidgetItem(m_controls.fileList);
  placeholder->setData(0, Qt::UserRole, -1);
}

// row is the number shown to the user, counted from 1, not an index. With replacePlaceholder the
// item at index 0 is overwritten in place, so the caller must have made sure that it is the
// placeholder.
void CLocalPlayback::AddRow(int row, int itemData, const FileRow& file, int channels, bool replacePlaceholder) {
  ReportList* list = m_controls.fileList;
  QTreeWidgetItem* item = replacePlaceholder ? list->topLevelItem(0) : new QTreeWidgetItem(list);
  item->setText(COL_NUMBER, QString::asprintf("%d", row));
  item->setText(COL_NAME, file.name);
  item->setText(COL_TYPE, file.type);
  item->setText(COL_START, file.start);
  item->setText(COL_CHANNEL, file.channel);
  item->setText(COL_PATH, file.path);
  item->setText(COL_LENGTH, file.length);
  item->setData(0, Qt::UserRole, itemData);
  item->setData(0, kChannelCountRole, channels);
}

// The reason is stored once for the row, in column 0, while colour and tooltip belong to single
// cells and so are set on every column.
void CLocalPlayback::MarkUnplayable(QTreeWidgetItem* item, const QString& reason) {
  item->setData(0, kUnplayableRole, reason);
  for (int column = 0; column < kListColumns; ++column) {
    item->setForeground(column, QColor(120, 122, 130));
    item->setToolTip(column, reason);
  }
}

// Returns the indexes of the playable rows only: a grey row is listed but left out, so callers can
// play what they get back. The result is also empty while another worker runs.
std::vector<int> CLocalPlayback::AddPaths(const QStringList& paths) {
  std::vector<int> rows;
  if (m_busy || paths.isEmpty()) return rows;
  // Checked on a worker: a damaged or unclosed recording is scanned to be opened.
  // The texts are the GUI thread's: the worker only hands them on.
  QStringList labels;
  for (const QString& path : paths) labels << AppText(Text::CheckingFiles).arg(FileNameOf(path));
  // Both vectors get their full size before the worker starts, so it fills slots in place and
  // index i means the same file in paths, verdicts and facts.
  std::vector<std::optional<Text>> verdicts(static_cast<size_t>(paths.size()));
  std::vector<RecordingFacts> facts(static_cast<size_t>(paths.size()));
  qsizetype checked = 0;  // written by the worker, read after it ended
  m_busy = true;
  RunWithProgress(m_dialogParent, static_cast<int>(paths.size()), AppText(Text::Cancel), [&](WorkerProgress& progress) {
    // Cancelling is noticed between files, so the one being checked is finished and counted. Of
    // five paths cancelled during the third, checked ends at 3 and the last two are left out.
    for (; checked < paths.size() && !progress.Cancelled(); ++checked) {
      progress.Report(static_cast<int>(checked), labels[checked]);
      verdicts[static_cast<size_t>(checked)] = CheckRecording(paths[checked], &facts[static_cast<size_t>(checked)]);
    }
  });
  m_busy = false;

  ReportList* list = m_controls.fileList;
  QStringList notPlayable;
  int dropped = 0;
  // Files not checked when the user cancelled are not added.
  for (qsizetype i = 0; i < checked; ++i) {
    const std::optional<Text>& verdict = verdicts[static_cast<size_t>(i)];
    if (verdict && *verdict != Text::FileTypeNotPlayed) {  // nothing to list: not a file of any use here
      notPlayable << NotPlayableLine(paths[i], *verdict);
      continue;
    }
    const int count = list->topLevelItemCount();
    // The limit is tested before adding: at 2000 rows one more file still goes in and makes 2001,
    // and the next is dropped. The loop goes on, so later files that fail their check are still
    // named in the message.
    if (count > kMaxRowsBeforeAdding) {
      ++dropped;
      continue;
    }
    const FileRow file = DescribeFile(paths[i], &facts[static_cast<size_t>(i)]);
    // A single row is not enough to go by, since it may be a real file; only item data of -1 marks
    // the placeholder.
    const bool placeholder = count == 1 && list->ItemData(0) == -1;
    // The first file takes over the placeholder with number 1 and item data 0. With five rows
    // listed, the next file gets number 6, item data 5 and index 5.
    AddRow(placeholder ? 1 : count + 1, placeholder ? 0 : count, file, facts[static_cast<size_t>(i)].channels,
           placeholder);
    const int row = placeholder ? 0 : count;
    // The only verdict that gets this far is FileTypeNotPlayed; files with another one were
    // skipped above.
    if (verdict) {
      MarkUnplayable(list->topLevelItem(row), AppText(*verdict));
      notPlayable << NotPlayableLine(paths[i], *verdict);
    } else {
      rows.push_back(row);
    }
  }
  if (dropped) notPlayable << AppText(Text::ListFull).arg(dropped);
  TellNotPlayable(notPlayable);
  return rows;
}

void CLocalPlayback::TellNotPlayable(const QStringList& lines) const {
  if (lines.isEmpty()) return;
  ShowAppMessage(AppText(Text::FilesNotPlayable) + "\n\n" + lines.join('\n'), MB_ICONEXCLAMATION);
}

void CLocalPlayback::AddFiles() {
  QFileDialog dialog(m_dialogParent);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters({AppText(Text::RecordingsFilter), AppText(Text::AllFilesFilter)});
  // A remembered folder that no longer exists is passed over, and the dialog picks its own
  // starting place.
  if (!m_addFolder.isEmpty() && QFileInfo(m_addFolder).isDir()) dialog.setDirectory(m_addFolder);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList paths = dialog.selectedFiles();
  if (paths.isEmpty()) return;
  // Kept before the check, so the folder is remembered even when none of the files can be played.
  RememberAddFolder(QFileInfo(paths.front()).absolutePath());
  AddPaths(paths);
}

void CLocalPlayback::OpenFiles(const QStringList& paths) {
  QStringList files;
  // Relative paths are resolved against the current directory here, so the rows and the remembered
  // folder hold full paths.
  for (const QString& path : paths) files << QFileInfo(path).absoluteFilePath();
  if (files.isEmpty()) return;
  RememberAddFolder(QFileInfo(files.front()).absolutePath());
  const std::vector<int> rows = AddPaths(files);
  if (rows.empty()) return;
  ReportList* list = m_controls.fileList;
  list->clearSelection();
  // Only the first playable file is selected, so the others are listed without being played.
  list->setCurrentItem(list->topLevelItem(rows.front()));
  PlaySelected();
}

void CLocalPlayback::RememberAddFolder(const QString& folder) {
  if (folder == m_addFolder) return;
  m_addFolder = folder;
  // Not kept across starts when the settings cannot be written: nothing else is lost.
  if (m_settings) m_settings->Write({{&kAddFilesFolderKey, folder.toStdString()}});
}

void CLocalPlayback::RemoveRow(int row) {
  // takeTopLevelItem hands the item over to the caller, so it must be deleted here; for a row out
  // of range it gives null, and the delete does nothing.
  delete m_controls.fileList->takeTopLevelItem(row);
  if (m_controls.fileList->topLevelItemCount() == 0) InsertPlaceholder();
}

void CLocalPlayback::ClearList() {
  // clear deletes the placeholder too, so a new one has to follow it.
  m_controls.fileList->clear();
  InsertPlaceholder();
}

QString CLocalPlayback::PathOfRow(int row) const { return m_controls.fileList->ItemText(row, COL_PATH); }

bool CLocalPlayback::IsRowPlaying(int row) const {
  const int item = m_controls.fileList->ItemData(row);
  if (item < 0) return false;  // the placeholder plays nothing; free records hold -1 too
  return std::any_of(std::begin(m_records), std::end(m_records),
                     [item](const PortRecord& record) { return record.listItem == item; });
}

void CLocalPlayback::OnDoubleClick(QTreeWidgetItem* item) {
  if (!item) return;
  // Select adds to the selection instead of replacing it, so rows selected before are played along
  // with this one.
  m_controls.fileList->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const int window = FirstFreeWindow();
  if (window < 0) return;
  m_grid.SelectCell(m_grid.GetWindow(window));
  PlaySelected();
}

void CLocalPlayback::OnContextMenu(const QPoint& at) {
  ReportList* list = m_controls.fileList;
  QTreeWidgetItem* item = list->itemAt(at);
  if (!item) return;
  // OnListCommand reads this index when Stop or Remove is chosen, so it has to be set before the
  // menu runs.
  m_menuRow = list->indexOfTopLevelItem(item);
  list->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const bool playing = IsRowPlaying(m_menuRow);
  QMenu menu(m_dialogParent);
  const struct {
    Text text;
    int command;
  } entries[] = {
      {Text::AddFiles, ID_LIST_ADD_FILES},
      {playing ? Text::Stop : Text::Play, playing ? ID_LIST_STOP : ID_LIST_PLAY},
      {Text::Capture, ID_LIST_CAPTURE_ALL},
      {Text::Remove, ID_LIST_REMOVE},
      {Text::ClearList, ID_LIST_CLEAR},
  };
  for (const auto& entry : entries) {
    const int command = entry.command;
    // command is captured by value because entry lasts for one pass only. The same id is stored as
    // the action's data, which lets a receiver of contextMenuAboutToShow tell the entries apart.
    menu.addAction(AppText(entry.text), this, [this, command] { OnListCommand(command); })->setData(command);
  }
  if (m_settings) {
    // Each recording played before, with the time it was left at.
    QMenu* recent = menu.addMenu(AppText(Text::RecentFiles));
    recent->menuAction()->setData(ID_LIST_RECENT_MENU);
    // Recent entries are numbered upwards from ID_LIST_RECENT in list order; the number only
    // labels the action, as the click goes straight to OpenRecent with its own copy of the file.
    int command = ID_LIST_RECENT;
    for (const RecentFile& file : CRecentFiles(m_settings->File()).List())
      recent->addAction(AppText(Text::RecentFileAt).arg(FileNameOf(file.path), DurationText(file.positionSeconds)),
                        this, [this, file] { OpenRecent(file); })
          ->setData(command++);
    recent->setEnabled(!recent->isEmpty());
  }
  // Emitted once the menu is complete and before exec blocks, so receivers can still change its
  // entries.
  emit contextMenuAboutToShow(&menu, m_menuRow);
  menu.exec(QCursor::pos());
}

void CLocalPlayback::OpenRecent(const RecentFile& file) {
  if (m_busy) return;
  ReportList* list = m_controls.fileList;
  int row = -1;
  // The search ends at the first row with this path, so a recording already listed is not added
  // twice.
  for (int at = 0; at < list->topLevelItemCount() && row < 0; ++at)
    if (PathOfRow(at) == file.path) row = at;
  if (row < 0) {
    const std::vector<int> added = AddPaths({file.path});
    if (added.empty()) return;  // said why in AddPaths
    row = added.front();
  }
  list->clearSelection();
  list->topLevelItem(row)->setSelected(true);
  if (const int window = FirstFreeWindow(); window >= 0) m_grid.SelectCell(m_grid.GetWindow(window));
  PlaySelected();
  // A position of 0 needs no jump, and when the play did not start, a seek would act on some other
  // file.
  if (file.positionSeconds <= 0 || !IsRowPlaying(row)) return;
  // The bar takes the file's range first, then the jump goes where the file was left.
  UpdateProgress();
  m_controls.progress->setSliderPosition(file.positionSeconds);
  Seek();
}

void CLocalPlayback::OnListCommand(int command) {
  switch (command) {
    case ID_LIST_ADD_FILES: AddFiles(); break;
    case ID_LIST_PLAY:
      // With no free window the grid's selection stays as it is and PlaySelected still runs,
      // unlike on a double-click.
      if (const int window = FirstFreeWindow(); window >= 0) m_grid.SelectCell(m_grid.GetWindow(window));
      PlaySelected();
      break;
    case ID_LIST_STOP:  // the row's file; the others play on
      if (m_menuRow >= 0 && m_menuRow < m_controls.fileList->topLevelItemCount())
        StopFile(m_controls.fileList->ItemData(m_menuRow));
      break;
    case ID_LIST_CAPTURE_ALL: emit captureAllRequested(); break;
    case ID_LIST_REMOVE:
      if (m_menuRow >= 0 && m_menuRow < m_controls.fileList->topLevelItemCount()) RemoveRow(m_menuRow);
      // After the removal this index would name the following row, so it is reset, and the range
      // checks turn away -1.
      m_menuRow = -1;
      break;
    case ID_LIST_CLEAR: ClearList(); break;
    default: break;
  }
}
