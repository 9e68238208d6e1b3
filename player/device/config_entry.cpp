#include "device/config_entry.h"

#include "device/dlg_config.h"
#include "device/dlg_realtime.h"
#include "mainwnd/lumo_player_dlg.h"
#include "widgets/button_st.h"

void OpenDeviceConfig(CLumo_PlayerDlg& main, CDlgRealtime& panel) {
  // The address says whether a unit is chosen: a unit added by hand has no web address.
  if (panel.DeviceAddress().isEmpty()) panel.ChooseUnit();
  if (panel.DeviceAddress().isEmpty()) return;
  RunDeviceConfig(panel.DeviceAddress(), &main);
}

void InstallDeviceConfig(CLumo_PlayerDlg& main, CDlgRealtime& panel) {
  auto* button = panel.findChild<CButtonST*>(QString::number(CDlgRealtime::IDC_CONFIG));
  QObject::connect(button, &CButtonST::clicked, &panel, [&main, &panel] { RunDeviceConfig(panel.DeviceAddress(), &main); });
  QObject::connect(&main, &CLumo_PlayerDlg::deviceConfigRequested, &panel,
                   [&main, &panel] { OpenDeviceConfig(main, panel); });
}
