#pragma once

// The network page: DHCP, or the unit's address, mask, gateway and DNS server by hand.
// With DHCP on, the address fields show what the unit has and are neither checked nor
// sent. GUI thread.

#include "config_page.h"

class QCheckBox;
class QLineEdit;

class CNetworkPage : public CConfigPage {
  Q_OBJECT

 public:
  CNetworkPage(const PageContext& context, QWidget* parent);

 protected:
  bool Fill(const std::vector<ConfigElement>& elements) override;
  bool Collect(std::vector<ConfigElement>& elements, QString& problem) override;

 private:
  struct Field {
    const char* name;  // the attribute
    PageText label;
    QLineEdit* edit;
  };
  void ShowDhcp(bool on);

  QCheckBox* m_dhcp = nullptr;
  Field m_fields[4] = {{"Address", PageText::AddressLabel, nullptr},
                       {"Mask", PageText::MaskLabel, nullptr},
                       {"Gateway", PageText::GatewayLabel, nullptr},
                       {"Dns", PageText::DnsLabel, nullptr}};
};
