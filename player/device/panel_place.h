#pragma once

// A panel of the device folder put into its place of the main window (a widget the
// main window keeps for it), filling the place whole. GUI thread.

class QWidget;

void FillPlace(QWidget* place, QWidget* panel);
