#include "device/unit_addresses.h"

#include "app/services/unit_logins.h"

QStringList RememberedUnits(const CSettings& settings) {
  return QString::fromStdString(settings.Text(kUnitAddressesKey)).split(',', Qt::SkipEmptyParts);
}

bool RememberUnit(CSettings& settings, const QString& address) {
  QStringList units = RememberedUnits(settings);
  units.removeAll(address);
  units.append(address);
  return settings.Write({{&kUnitAddressesKey, units.join(',').toStdString()}});
}

bool ForgetRememberedUnit(CSettings& settings, const QString& address) {
  // A forgotten unit keeps no login.
  const bool loginForgotten = CUnitLogins(settings).Forget(address.toStdString());
  QStringList units = RememberedUnits(settings);
  units.removeAll(address);
  return settings.Write({{&kUnitAddressesKey, units.join(',').toStdString()}}) && loginForgotten;
}
