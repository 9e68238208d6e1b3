#pragma once

// The backup dialog's way into the main window, which knows nothing of it: the
// "Back up..." entry at the end of the file list's context menu (and the backup button)
// open the dialog over the list's selected rows, beside the window (one at a time), and
// the window asks the dialog before it closes. GUI thread.

class MainWindow;

// The menu entry's command (its action's data), after local playback's own.
constexpr int ID_LIST_BACKUP = 32780;

// Hooks the dialog into window, whose parts OnInitDialog has made; window outlives
// the hooks (they are its own connections).
void AttachBackup(MainWindow& window);
