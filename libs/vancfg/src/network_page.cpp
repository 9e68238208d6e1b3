/*
 * Shows the unit's network settings and gathers them for sending, with the DHCP box deciding how
 * the address fields are treated. Fill and Collect walk the same m_fields table, whose names serve
 * as both attribute names and rule names, so a field added there is shown, checked and sent alike.
 */
#include "network_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

CNetworkPage::CNetworkPage(const PageContext& context, QWidget* parent)
    : CConfigPage(VANCFG_PAGE_NETWORK, "Network", context, parent) {
  auto* form = new QFormLayout;
  m_dhcp = new QCheckBox(Text(PageText::DhcpLabel), this);
  m_dhcp->setObjectName("dhcp");
  form->addRow(QString(), m_dhcp);
  for (Field& field : m_fields) {
    field.edit = new QLineEdit(this);
    field.edit->setObjectName(QString(field.name).toLower());
    form->addRow(Text(field.label), field.edit);
  }
  // Goes through the accessor because m_fields in this class is the table of fields and hides the
  // base's layout of that name.
  FieldsLayout()->addLayout(form);
  connect(m_dhcp, &QCheckBox::toggled, this, &CNetworkPage::ShowDhcp);
}

void CNetworkPage::ShowDhcp(bool on) {
  for (Field& field : m_fields) field.edit->setEnabled(!on);
}

bool CNetworkPage::Fill(const std::vector<ConfigElement>& elements) {
  // Tested before any field is touched, so an answer of another shape leaves the page as it was.
  if (elements.size() != 1 || elements[0].tag != "Network") return false;
  const auto& values = elements[0].attributes;
  m_dhcp->setChecked(values.value("Dhcp") == "1");
  for (Field& field : m_fields) field.edit->setText(values.value(field.name));
  // setChecked signals only a change, so the fields are set here for the case where the box
  // already had this state.
  ShowDhcp(m_dhcp->isChecked());
  return true;
}

bool CNetworkPage::Collect(std::vector<ConfigElement>& elements, QString& problem) {
  // With DHCP on, the element carries Dhcp alone. The comparison looks only at collected
  // attributes, so the missing addresses do not count as changes.
  ConfigElement network{"Network", {{"Dhcp", m_dhcp->isChecked() ? "1" : "0"}}};
  if (!m_dhcp->isChecked()) {
    for (Field& field : m_fields) {
      // Trimmed first, so a space pasted around an address does not fail the check.
      const QString value = field.edit->text().trimmed();
      problem = Check("Network", field.name, value, Text(field.label), field.edit);
      if (!problem.isEmpty()) return false;
      network.attributes.insert(field.name, value);
    }
  }
  elements.push_back(std::move(network));
  return true;
}
