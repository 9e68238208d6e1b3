#pragma once

// --query-result V: the unit answers the player's unit query (Action="DEVICE_QUERY")
// with Result="V" in place of "1", as a unit that refuses or garbles it.

#include <string>

#include "sim_options.h"

// answer (the unit's answer to request) with the fault applied when it is set and the
// request is the unit query.
std::string WithQueryFault(const SimFaults& faults, const std::string& request, std::string answer);

// Whether text may stand as the value (up to 16 letters, digits and spaces; empty too).
bool IsQueryResultValue(const std::string& text);
