#include "device/unit_addresses.h"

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
  QStringList units = RememberedUnits(settings);
  units.removeAll(address);
  return settings.Write({{&kUnitAddressesKey, units.join(',').toStdString()}});
}
