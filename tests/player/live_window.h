#pragma once

// The main window with its live panel installed as the program installs it, shown,
// for the live view's tests; torn down as the program closes it.

#include "device/live_view_panel.h"
#include "mainwnd/main_window.h"

class CLiveWindow {
 public:
  explicit CLiveWindow(CSettings& settings) : window(settings) {
    QObject::connect(&window, &MainWindow::initialised, [this, &settings] { panel = InstallLivePanel(window, settings); });
    if (!window.OnInitDialog()) panel = nullptr;
    window.show();
  }
  ~CLiveWindow() { window.OnDestroy(); }
  CLiveWindow(const CLiveWindow&) = delete;
  CLiveWindow& operator=(const CLiveWindow&) = delete;

  // The window initialised and the panel made.
  bool Ready() const { return panel != nullptr; }

  MainWindow window;
  LiveViewPanel* panel = nullptr;  // a child of the window
};
