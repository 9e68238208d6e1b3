#pragma once

// One configuration exchange with a unit on a connection of its own: open, ask, close.
// Blocks the calling thread until the unit answers or the library gives up (the
// exchange's timeout, 8 s). Any thread.

#include <string>

#include "vanlink/vanlink.h"

// VANLINK_OK when the unit at address (an IPv4 address or a dialled-in unit's ID)
// answered request; response then holds the answer, its text ending within the
// buffer. Else why not (a VANLINK_ERR_* code: unit_trouble.h says it in words). The
// login is the library's (VANLINK_SetLogin): the call carries none.
int32_t ExchangeWithUnit(const std::string& address, const ConfigBuffer& request, ConfigBuffer& response);
