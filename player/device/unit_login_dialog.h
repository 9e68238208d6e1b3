#pragma once

// A unit's own login: a user name and password, kept by CUnitLogins. An empty
// user name gives the unit back the live login of the settings. The password is
// entered hidden and never shown; the window's title names no unit. GUI thread.

#include <QDialog>
#include <QString>
#include <functional>

#include "app/services/settings.h"

class QLineEdit;
class QPushButton;

class UnitLoginDialog : public QDialog {
  Q_OBJECT

 public:
  UnitLoginDialog(CSettings& settings, const QString& unit, QWidget* parent = nullptr);

  // A "Login…" button of parent that opens the dialog for unit() (nothing when it is
  // empty). Disabled until the caller enables it.
  static QPushButton* MakeButton(QWidget* parent, CSettings& settings, std::function<QString()> unit);

  // Keeps what was entered; false, with a message shown, when it cannot.
  bool Save();

 private:
  CSettings& m_settings;
  QString m_unit;
  QLineEdit* m_user = nullptr;
  QLineEdit* m_password = nullptr;
};
