#pragma once

// The units a user added by address in the device search, kept in the settings
// file (most recent last) so that the search lists them again. GUI thread.

#include <QStringList>

#include "app/services/settings.h"

// The remembered addresses, in the order they were added.
QStringList RememberedUnits(const CSettings& settings);
// Adds address at the end (moving it there when it is known). False with
// settings.Error() when the file cannot be written.
bool RememberUnit(CSettings& settings, const QString& address);
// Takes address out of the remembered ones and forgets its login (unit_logins.h);
// false with settings.Error() when the file cannot be written.
bool ForgetRememberedUnit(CSettings& settings, const QString& address);
