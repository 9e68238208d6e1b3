#pragma once

// The names a unit gives its channels ("Front door"), read from its Channels
// configuration page so that live windows can say what they show. Blocks the calling
// thread for at most the exchange's timeout (8 s): call it from a worker.

#include <string>
#include <vector>

// The names in a Channels page answer, index 0 for channel 1, eight entries. A channel
// the answer does not name, or names with more than the unit's 16 bytes, stays empty;
// an answer that does not parse or is not a Channels page gives none.
std::vector<std::string> ParseChannelNames(const std::string& answer);

// Asks the unit at address (an IPv4 address or a dialled-in unit's ID) with the
// library's login; false when it did not answer.
bool ReadChannelNames(const std::string& address, std::vector<std::string>& names);
