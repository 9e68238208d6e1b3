#pragma once

// The clock page: the unit's time zone, its clock (set by hand, or to this computer's
// time) and time from an NTP server. The clock is sent only when it was changed, so
// that applying the other fields never sets the unit back to the time it was read at.
// GUI thread.

#include "config_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CTimePage : public CConfigPage {
  Q_OBJECT

 public:
  CTimePage(const PageContext& context, QWidget* parent);

 protected:
  bool Fill(const std::vector<ConfigElement>& elements) override;
  bool Collect(std::vector<ConfigElement>& elements, QString& problem) override;

 private:
  QComboBox* m_zone = nullptr;  // item data: hours from UTC
  QLineEdit* m_clock = nullptr;
  QCheckBox* m_ntp = nullptr;
  QLineEdit* m_ntpServer = nullptr;
};
