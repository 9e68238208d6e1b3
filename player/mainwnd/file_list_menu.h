#pragma once

// The file list's own commands: its context menu (Add Files, Play or Stop, Capture,
// Remove, Clear List, the recent files) on the row it was opened on, and the
// double-click that plays a row. Other parts add entries of their own when
// contextMenuAboutToShow tells them. GUI thread.

#include <QObject>
#include <QPoint>

class CSettings;
class LocalPlayback;
class QMenu;
class QTreeWidgetItem;
class QWidget;

class FileListMenu : public QObject {
  Q_OBJECT

 public:
  // The commands of the menu (the action's data).
  enum ListCommand : int {
    ID_LIST_ADD_FILES = 32770,
    ID_LIST_PLAY = 32771,
    ID_LIST_STOP = 32772,
    ID_LIST_CAPTURE_ALL = 32773,
    ID_LIST_CLEAR = 32774,
    ID_LIST_REMOVE = 32779,
    ID_LIST_RECENT_MENU = 32780,  // the menu of the recent files
    ID_LIST_RECENT = 32781,       // its first entry; the next ones follow
  };

  // playback owns the menu (and outlives it); menuParent is the menu's parent widget;
  // settings (when given) holds the recent files.
  FileListMenu(LocalPlayback& playback, QWidget* menuParent, CSettings* settings);

  // A command of the menu, on the row it was opened on.
  void OnCommand(int command);

 signals:
  // "Capture" of the menu: every window's picture is to be saved.
  void captureAllRequested();
  // The menu is about to show for row, with the standard entries in it: a receiver
  // may add entries of its own.
  void contextMenuAboutToShow(QMenu* menu, int row);

 private:
  void OnContextMenu(const QPoint& at);
  void OnDoubleClick(QTreeWidgetItem* item);
  // The recent files' menu, each with the time it was left at.
  void AddRecentMenu(QMenu& menu);

  LocalPlayback& m_playback;
  QWidget* m_menuParent;
  CSettings* m_settings;
  int m_menuRow = -1;  // the row the menu was opened on
};
