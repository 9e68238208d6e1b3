/*
 * Connects the file list's context menu and the backup button to one function that runs the backup
 * dialog modally.
 */
#include "extra/backup_entry.h"

#include <QMenu>
#include <memory>

#include "extra/dlg_backup.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/main_layout.h"
#include "widgets/button_st.h"

namespace {

void OpenBackup(CLumo_PlayerDlg& window) {
  // The host is declared before the dialog so that it is destroyed after it: the dialog's
  // destructor still asks it for the engine.
  const std::unique_ptr<CBackupHost> host = CDlgBackup::ForMainWindow(window);
  CDlgBackup dialog(*host, &window);
  dialog.DoModal();
}

}  // namespace

void AttachBackup(CLumo_PlayerDlg& window) {
  CLumo_PlayerDlg* owner = &window;
  QObject::connect(&window.Playback(), &CLocalPlayback::contextMenuAboutToShow, owner, [owner](QMenu* menu, int) {
    // The backup dialog's texts are its own, not the language file's.
    menu->addAction(QString::fromUtf8("备份..."), owner, [owner] { OpenBackup(*owner); })->setData(ID_LIST_BACKUP);
  });
  QObject::connect(window.Button(IDC_BACKUP), &CButtonST::clicked, owner, [owner] { OpenBackup(*owner); });
}
