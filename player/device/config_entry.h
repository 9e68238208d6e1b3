#pragma once

// Where the unit configuration dialog is reached: the live view panel's configuration
// button (for the panel's unit, none included) and the main window's Device Config
// button, which first lets the user choose a unit when none is chosen. GUI thread.

class LiveViewPanel;
class MainWindow;

// Connects both buttons; main and panel outlive the connections.
void InstallDeviceConfig(MainWindow& main, LiveViewPanel& panel);
// The main window's button: the device search when the panel has no unit, then the
// dialog for the unit chosen; nothing when the user chose none.
void OpenDeviceConfig(MainWindow& main, LiveViewPanel& panel);
