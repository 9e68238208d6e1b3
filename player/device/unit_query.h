#pragma once

// The question that confirms a unit before the live view takes it: a DEVICE_QUERY
// over the configuration exchange, answered with Result="1" exactly. Blocks the
// calling thread for at most the exchange's timeout (8 s).

#include <cstdint>
#include <string>

// True when the unit's answer text says yes: its VariCfgSec element has a Result
// attribute of exactly "1". A text that does not parse, a missing element or
// attribute, and any other value ("0", "11", "") say no.
bool IsUnitQueryAnswerYes(const std::string& answer);

// What a unit says of itself in its answer: its ID (at most 36 characters, letters,
// digits, '.', '-', '_') and its channel count (1..8); empty and -1 where it says
// nothing usable.
struct UnitAnswer {
  std::string deviceId;
  int channels = -1;
};
UnitAnswer ReadUnitQueryAnswer(const std::string& answer);

// Connects to the unit at address (an IPv4 address or a dialled-in unit's ID) with the
// library's login, asks, and closes. VANLINK_OK when the unit answered yes (its
// answer into *answer when given), VANLINK_ERR_REFUSED when it said no, else why it
// could not be asked.
int32_t QueryUnit(const std::string& address, UnitAnswer* answer = nullptr);
