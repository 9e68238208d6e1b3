/*
 * Opens the backup dialog from the file list's menu or the backup button, and lets it hold up the
 * main window's close. The three hooks share one guarded pointer, which turns null when the dialog
 * is deleted.
 */
#include "extra/backup_entry.h"

#include <QMenu>
#include <QPointer>
#include <memory>

#include "app/services/app_texts.h"
#include "extra/backup_dialog.h"
#include "mainwnd/file_list_menu.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/main_layout.h"
#include "widgets/image_button.h"

namespace {

// One backup dialog at a time, beside the main window: a second opening brings it up.
void OpenBackup(MainWindow& window, QPointer<BackupDialog>& open) {
  if (open && open->Running()) {
    open->raise();
    open->activateWindow();
    return;
  }
  // An idle dialog keeps the rows it took when shown, so a new one replaces it to take the current
  // selection.
  if (open) open->close();
  open = new BackupDialog(MainWindowBackupHost(window), &window);
  open->setAttribute(Qt::WA_DeleteOnClose);
  open->Show();
}

}  // namespace

void AttachBackup(MainWindow& window) {
  MainWindow* owner = &window;
  auto open = std::make_shared<QPointer<BackupDialog>>();
  QObject::connect(&window.Playback().Menu(), &FileListMenu::contextMenuAboutToShow, owner, [owner, open](QMenu* menu, int) {
    menu->addAction(AppText(Text::BackupMenu), owner, [owner, open] { OpenBackup(*owner, *open); })
        ->setData(ID_LIST_BACKUP);
  });
  QObject::connect(window.Buttons().backup, &ImageButton::clicked, owner, [owner, open] { OpenBackup(*owner, *open); });
  // A null pointer means no dialog is open, and the window may close unasked.
  window.AddCloseCheck([open] { return !*open || (*open)->ConfirmClose(); });
}
