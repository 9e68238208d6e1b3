#include "device/config_entry.h"

#include "device/live_view_panel.h"
#include "device/unit_config_dialog.h"
#include "mainwnd/main_window.h"
#include "widgets/image_button.h"

void OpenDeviceConfig(MainWindow& main, LiveViewPanel& panel) {
  // The address says whether a unit is chosen: a unit added by hand has no web address.
  if (panel.DeviceAddress().isEmpty()) panel.ChooseUnit();
  if (panel.DeviceAddress().isEmpty()) return;
  RunDeviceConfig(panel.DeviceAddress(), &main);
}

void InstallDeviceConfig(MainWindow& main, LiveViewPanel& panel) {
  QObject::connect(panel.ConfigButton(), &ImageButton::clicked, &panel,
                   [&main, &panel] { RunDeviceConfig(panel.DeviceAddress(), &main); });
  QObject::connect(&main, &MainWindow::deviceConfigRequested, &panel,
                   [&main, &panel] { OpenDeviceConfig(main, panel); });
}
