/*
 * Lays out the unit's zone, clock and NTP fields and converts between them and a single "Time"
 * element. Fill copies an element's attributes into the widgets; Collect reads the widgets back,
 * checks them and appends an element only when no problem was found. The NTP box decides both
 * whether the server field can be edited and whether Collect looks at it.
 */
#include "time_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "field_rules.h"

CTimePage::CTimePage(const PageContext& context, QWidget* parent)
    : CConfigPage(VANCFG_PAGE_TIME, "Time", context, parent) {
  auto* form = new QFormLayout;
  m_zone = new QComboBox(this);
  m_zone->setObjectName("zone");
  // The int offset is the item's data, which Fill searches by and Collect sends; the label is for
  // display only: -5 becomes "UTC-05:00".
  for (int hours = -12; hours <= 14; ++hours)
    m_zone->addItem(QString::asprintf("UTC%+03d:00", hours), hours);
  form->addRow(Text(PageText::ZoneLabel), m_zone);
  m_clock = new QLineEdit(this);
  m_clock->setObjectName("clock");
  m_clock->setPlaceholderText(kClockFormat);
  auto* computerTime = new QPushButton(Text(PageText::ComputerTime), this);
  computerTime->setObjectName("computerTime");
  // This computer's time as the unit keeps it: in the zone chosen for the unit.
  connect(computerTime, &QPushButton::clicked, this, [this] {
    // With zone 2 chosen, 12:00 UTC gains 7200 seconds and shows as 14:00; the computer's own zone
    // plays no part.
    const int zoneHours = m_zone->currentData().toInt();
    m_clock->setText(QDateTime::currentDateTimeUtc().addSecs(zoneHours * 3600).toString(kClockFormat));
  });
  auto* clockRow = new QHBoxLayout;
  clockRow->addWidget(m_clock, 1);
  clockRow->addWidget(computerTime);
  form->addRow(Text(PageText::ClockLabel), clockRow);
  m_ntp = new QCheckBox(Text(PageText::NtpLabel), this);
  m_ntp->setObjectName("ntp");
  form->addRow(QString(), m_ntp);
  m_ntpServer = new QLineEdit(this);
  m_ntpServer->setObjectName("ntpServer");
  form->addRow(Text(PageText::NtpServerLabel), m_ntpServer);
  FieldsLayout()->addLayout(form);
  // The box starts unchecked and toggled fires only on a change, so the matching disabled state is
  // set by hand.
  m_ntpServer->setEnabled(false);
  connect(m_ntp, &QCheckBox::toggled, m_ntpServer, &QLineEdit::setEnabled);
}

bool CTimePage::Fill(const std::vector<ConfigElement>& elements) {
  if (elements.size() != 1 || elements[0].tag != "Time") return false;
  const auto& values = elements[0].attributes;
  // A missing or unreadable Zone counts as 0, UTC; an offset outside -12..14 has no item and fails
  // before any widget changes.
  const int zone = m_zone->findData(values.value("Zone").toInt());
  if (zone < 0) return false;
  m_zone->setCurrentIndex(zone);
  m_clock->setText(values.value("Now"));
  m_ntp->setChecked(values.value("Ntp") == "1");
  m_ntpServer->setText(values.value("NtpServer"));
  return true;
}

bool CTimePage::Collect(std::vector<ConfigElement>& elements, QString& problem) {
  ConfigElement time{"Time",
                     {{"Zone", m_zone->currentData().toString()},
                      {"Now", m_clock->text().trimmed()},
                      {"Ntp", m_ntp->isChecked() ? "1" : "0"}}};
  problem = Check("Time", "Now", time.attributes.value("Now"), Text(PageText::ClockLabel), m_clock);
  // The server counts only with NTP on: with it off, its field cannot be edited.
  if (m_ntp->isChecked()) time.attributes.insert("NtpServer", m_ntpServer->text().trimmed());
  if (problem.isEmpty() && m_ntp->isChecked())
    problem = Check("Time", "NtpServer", time.attributes.value("NtpServer"), Text(PageText::NtpServerLabel), m_ntpServer);
  if (problem.isEmpty() && m_ntp->isChecked() && time.attributes.value("NtpServer").isEmpty()) {
    m_ntpServer->setFocus();
    problem = Text(PageText::BadEntry).arg(Text(PageText::NtpServerLabel), Text(PageText::RuleNtpServer));
  }
  if (!problem.isEmpty()) return false;
  elements.push_back(std::move(time));
  return true;
}
