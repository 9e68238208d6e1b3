/*
 * Fills and reads the tree widget that serves as the list of recordings; the rows themselves hold
 * the state, as column texts and as data roles of column 0. Paths from the file dialog or from a
 * caller all pass through AddPaths, which checks them on a worker and then adds rows on the
 * calling thread. An empty list is never left bare: a placeholder row with item data -1 stands in
 * it, so the code that adds, removes or clears must keep that row in mind.
 */
#include "mainwnd/local_file_list.h"

#include <QFileDialog>
#include <QFileInfo>
#include <optional>

#include "app/services/app_texts.h"
#include "app/services/settings.h"
#include "mainwnd/file_list_rows.h"
#include "mainwnd/file_row.h"
#include "mainwnd/recording_check.h"
#include "widgets/report_list.h"
#include "widgets/worker_progress.h"

LocalFileList::LocalFileList(ReportList& list, QWidget* dialogParent, CSettings* settings, bool& busy)
    : m_list(list), m_dialogParent(dialogParent), m_settings(settings), m_busy(busy) {
  if (m_settings) m_addFolder = QString::fromStdString(m_settings->Text(kAddFilesFolderKey));
  InitColumns();
}

void LocalFileList::InitColumns() {
  m_list.setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list.setColumnCount(kColumns);
  m_list.Header()->setStretchLastSection(false);
  // The start and the length show beside the name; the channel and the path are kept hidden.
  const int widths[kColumns] = {30, 112, 42, 130, 0, 0, 60};
  const std::optional<Text> titles[kColumns] = {Text::ColumnNumber,    Text::ColumnFileName, Text::ColumnType,
                                                Text::ColumnStartTime, Text::ColumnChannel,  std::nullopt,
                                                Text::ColumnLength};
  QStringList labels;
  for (int column = 0; column < kColumns; ++column) {
    m_list.Header()->resizeSection(column, widths[column]);
    labels << (titles[column] ? AppText(*titles[column]) : QString());
  }
  m_list.SetColumnTitles(labels);
  if (m_list.topLevelItemCount() == 0) InsertPlaceholder();
}

// Because of this row RowCount() is 1, not 0, for a list without files; ItemOfRow gives -1 for it.
void LocalFileList::InsertPlaceholder() {
  auto* placeholder = new QTreeWidgetItem(&m_list);
  placeholder->setData(0, Qt::UserRole, -1);
}

// row is the number shown, counted from 1, while itemData is the value ItemOfRow returns. The
// placeholder is overwritten in place, which replaces its -1 too.
void LocalFileList::AddRow(int row, int itemData, const FileRow& file, int channels, bool replacePlaceholder) {
  QTreeWidgetItem* item = replacePlaceholder ? m_list.topLevelItem(0) : new QTreeWidgetItem(&m_list);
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

// The stored reason is what bars the row: IsPlayableRow tests only whether this role holds a
// value. The grey text and the tooltips just show it.
void LocalFileList::MarkUnplayable(QTreeWidgetItem* item, const QString& reason) {
  item->setData(0, kUnplayableRole, reason);
  for (int column = 0; column < kColumns; ++column) {
    item->setForeground(column, QColor(120, 122, 130));
    item->setToolTip(column, reason);
  }
}

std::vector<int> LocalFileList::AddPaths(const QStringList& paths) {
  std::vector<int> rows;
  if (m_busy || paths.isEmpty()) return rows;
  // Checked on a worker: a damaged or unclosed recording is scanned to be opened.
  // The texts are the GUI thread's: the worker only hands them on.
  QStringList labels;
  for (const QString& path : paths) labels << AppText(Text::CheckingFiles).arg(FileNameOf(path));
  // Both vectors get their full size before the worker starts, so it writes into existing slots
  // and nothing is reallocated meanwhile.
  std::vector<std::optional<Text>> verdicts(static_cast<size_t>(paths.size()));
  std::vector<RecordingFacts> facts(static_cast<size_t>(paths.size()));
  qsizetype checked = 0;  // written by the worker, read after it ended
  // The flag is a reference to the owner's, so while the check runs a further AddPaths returns at
  // once with no rows.
  m_busy = true;
  RunWithProgress(m_dialogParent, static_cast<int>(paths.size()), AppText(Text::Cancel), [&](WorkerProgress& progress) {
    for (; checked < paths.size() && !progress.Cancelled(); ++checked) {
      progress.Report(static_cast<int>(checked), labels[checked]);
      verdicts[static_cast<size_t>(checked)] = CheckRecording(paths[checked], &facts[static_cast<size_t>(checked)]);
    }
  });
  m_busy = false;

  QStringList notPlayable;
  int dropped = 0;
  // Files not checked when the user cancelled are not added.
  for (qsizetype i = 0; i < checked; ++i) {
    const std::optional<Text>& verdict = verdicts[static_cast<size_t>(i)];
    // Two kinds of verdict part here: FileTypeNotPlayed still gets a row, marked as unplayable,
    // while any other verdict leaves the file out and only puts it in the message.
    if (verdict && *verdict != Text::FileTypeNotPlayed) {  // nothing to list: not a file of any use here
      notPlayable << NotPlayableLine(paths[i], *verdict);
      continue;
    }
    const int count = m_list.topLevelItemCount();
    if (count > kMaxRowsBeforeAdding) {
      ++dropped;
      continue;
    }
    const FileRow file = DescribeFile(paths[i], &facts[static_cast<size_t>(i)]);
    // On an empty list the first file takes over the placeholder as row 0, number 1, item 0; the
    // next finds a count of 1 without the -1 and becomes row 1, number 2, item 1.
    const bool placeholder = count == 1 && m_list.ItemData(0) == -1;
    AddRow(placeholder ? 1 : count + 1, placeholder ? 0 : count, file, facts[static_cast<size_t>(i)].channels,
           placeholder);
    const int row = placeholder ? 0 : count;
    if (verdict) {
      MarkUnplayable(m_list.topLevelItem(row), AppText(*verdict));
      notPlayable << NotPlayableLine(paths[i], *verdict);
    } else {
      rows.push_back(row);
    }
  }
  // Files dropped because the list is full share one line with their count instead of a line each.
  if (dropped) notPlayable << AppText(Text::ListFull).arg(dropped);
  TellNotPlayable(notPlayable);
  return rows;
}

void TellNotPlayable(const QStringList& lines) {
  if (lines.isEmpty()) return;
  ShowAppMessage(AppText(Text::FilesNotPlayable) + "\n\n" + lines.join('\n'), MB_ICONEXCLAMATION);
}

void LocalFileList::AddFiles() {
  QFileDialog dialog(m_dialogParent);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters({AppText(Text::RecordingsFilter), AppText(Text::AllFilesFilter)});
  // The remembered folder may have been deleted or unmounted since, in which case the dialog opens
  // where it would by default.
  if (!m_addFolder.isEmpty() && QFileInfo(m_addFolder).isDir()) dialog.setDirectory(m_addFolder);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList paths = dialog.selectedFiles();
  if (paths.isEmpty()) return;
  RememberAddFolder(QFileInfo(paths.front()).absolutePath());
  AddPaths(paths);
}

// Paths are made absolute first, since a relative one would change its meaning with the working
// directory and would not match in RowOfPath.
std::vector<int> LocalFileList::AddNamedPaths(const QStringList& paths) {
  QStringList files;
  for (const QString& path : paths) files << QFileInfo(path).absoluteFilePath();
  if (files.isEmpty()) return {};
  RememberAddFolder(QFileInfo(files.front()).absolutePath());
  return AddPaths(files);
}

void LocalFileList::RememberAddFolder(const QString& folder) {
  if (folder == m_addFolder) return;
  m_addFolder = folder;
  // Not kept across starts when the settings cannot be written: nothing else is lost.
  if (m_settings) m_settings->Write({{&kAddFilesFolderKey, folder.toStdString()}});
}

void LocalFileList::RemoveRow(int row) {
  // takeTopLevelItem only detaches the item and hands over its ownership, so it must be deleted
  // here.
  delete m_list.takeTopLevelItem(row);
  if (m_list.topLevelItemCount() == 0) InsertPlaceholder();
}

void LocalFileList::RemoveItem(int item) {
  // Runs from the last row up, so a removal does not shift the rows still to be looked at.
  for (int row = m_list.topLevelItemCount() - 1; row >= 0; --row)
    if (m_list.ItemData(row) == item) RemoveRow(row);
}

void LocalFileList::ClearList() {
  m_list.clear();
  InsertPlaceholder();
}

int LocalFileList::RowCount() const { return m_list.topLevelItemCount(); }

int LocalFileList::ItemOfRow(int row) const { return m_list.ItemData(row); }

QString LocalFileList::PathOfRow(int row) const { return m_list.ItemText(row, COL_PATH); }

QString LocalFileList::NameOfRow(int row) const { return m_list.ItemText(row, COL_NAME); }

// Compares the text exactly as stored: another spelling of the same file, such as one through a
// link, is not found and gives -1.
int LocalFileList::RowOfPath(const QString& path) const {
  for (int row = 0; row < RowCount(); ++row)
    if (PathOfRow(row) == path) return row;
  return -1;
}

bool LocalFileList::IsPlayableRow(int row) const {
  if (row < 0 || row >= RowCount()) return false;
  return IsPlayableType(m_list.ItemText(row, COL_TYPE)) && !m_list.topLevelItem(row)->data(0, kUnplayableRole).isValid();
}

// The row must exist, as there is no range check here. A row without a stored count gives 0, which
// means not known.
int LocalFileList::ChannelsOfRow(int row) const { return m_list.topLevelItem(row)->data(0, kChannelCountRole).toInt(); }

bool LocalFileList::IsRowSelected(int row) const { return m_list.topLevelItem(row)->isSelected(); }

void LocalFileList::SelectOnly(int row) {
  m_list.clearSelection();
  m_list.setCurrentItem(m_list.topLevelItem(row));
}

void LocalFileList::AddToSelection(QTreeWidgetItem* row) {
  // Select without Clear keeps the rows already selected, whereas SelectOnly drops them first;
  // Rows extends the selection over all columns.
  m_list.setCurrentItem(row, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
