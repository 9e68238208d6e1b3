#pragma once

// What the operator is told when a unit cannot be reached, in words that say why (a
// wrong login, a busy unit, an unreachable one, a refused key), and the choice a
// changed key asks for: accept the unit's new key, or forget the unit. GUI thread.

#include <QString>
#include <cstdint>

class QWidget;

// The reason a call on unit failed (a VANLINK_ERR_* code), as a sentence.
QString UnitFailureText(int32_t code, const QString& unit);
// Tells why; for a refused key it shows both fingerprints and offers to accept the new
// key or forget the unit. True when the operator did either (trying again may work).
bool ReportUnitFailure(int32_t code, const QString& unit, QWidget* parent);
