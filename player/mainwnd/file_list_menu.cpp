/*
 * Turns mouse events on the file list widget into playback and list actions. A double-click
 * selects the row and plays it if a window is free. A right-click stores the row in m_menuRow,
 * fills a menu, lets receivers of the signal extend it and runs it modally; a chosen standard
 * entry comes back through OnCommand, which reads m_menuRow again, while a recent file goes
 * straight to playback.
 */
#include "mainwnd/file_list_menu.h"

#include <QCursor>
#include <QMenu>

#include "app/services/app_texts.h"
#include "app/services/settings.h"
#include "mainwnd/file_row.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/recent_files.h"
#include "widgets/report_list.h"

FileListMenu::FileListMenu(LocalPlayback& playback, QWidget* menuParent, CSettings* settings)
    : m_playback(playback), m_menuParent(menuParent), m_settings(settings) {
  ReportList& list = m_playback.Files().Widget();
  connect(&list, &QTreeWidget::itemDoubleClicked, this, &FileListMenu::OnDoubleClick);
  connect(&list, &QWidget::customContextMenuRequested, this, &FileListMenu::OnContextMenu);
}

void FileListMenu::OnDoubleClick(QTreeWidgetItem* item) {
  if (!item) return;
  m_playback.Files().AddToSelection(item);
  if (m_playback.SelectFirstFreeWindow()) m_playback.PlaySelected();
}

void FileListMenu::OnContextMenu(const QPoint& at) {
  ReportList& list = m_playback.Files().Widget();
  QTreeWidgetItem* item = list.itemAt(at);
  if (!item) return;
  m_menuRow = list.indexOfTopLevelItem(item);
  m_playback.Files().AddToSelection(item);
  const bool playing = m_playback.IsRowPlaying(m_menuRow);
  QMenu menu(m_menuParent);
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
  // The number is captured by value because the lambda runs after the loop; it is also the
  // action's data, by which a receiver can tell the standard entries apart.
  for (const auto& entry : entries) {
    const int command = entry.command;
    menu.addAction(AppText(entry.text), this, [this, command] { OnCommand(command); })->setData(command);
  }
  AddRecentMenu(menu);
  emit contextMenuAboutToShow(&menu, m_menuRow);
  menu.exec(QCursor::pos());
}

void FileListMenu::AddRecentMenu(QMenu& menu) {
  if (!m_settings) return;
  QMenu* recent = menu.addMenu(AppText(Text::RecentFiles));
  recent->menuAction()->setData(ID_LIST_RECENT_MENU);
  int command = ID_LIST_RECENT;
  for (const RecentFile& file : CRecentFiles(m_settings->File()).List())
    recent->addAction(AppText(Text::RecentFileAt).arg(FileNameOf(file.path), DurationText(file.positionSeconds)), this,
                      [this, file] { m_playback.OpenRecent(file); })
        ->setData(command++);
  // With two recent files the entries carry 32781 and 32782. With none the submenu still appears,
  // greyed out.
  recent->setEnabled(!recent->isEmpty());
}

void FileListMenu::OnCommand(int command) {
  LocalFileList& files = m_playback.Files();
  // The row is checked against the present count, since m_menuRow is -1 before the first menu and
  // after a removal, and the list may have shrunk.
  const bool rowExists = m_menuRow >= 0 && m_menuRow < files.RowCount();
  switch (command) {
    case ID_LIST_ADD_FILES: files.AddFiles(); break;
    case ID_LIST_PLAY:
      m_playback.SelectFirstFreeWindow();
      m_playback.PlaySelected();
      break;
    case ID_LIST_STOP:  // the row's file; the others play on
      if (rowExists) m_playback.StopFile(files.ItemOfRow(m_menuRow));
      break;
    case ID_LIST_CAPTURE_ALL: emit captureAllRequested(); break;
    case ID_LIST_REMOVE:
      if (rowExists) files.RemoveRow(m_menuRow);
      m_menuRow = -1;
      break;
    case ID_LIST_CLEAR: files.ClearList(); break;
    default: break;
  }
}
