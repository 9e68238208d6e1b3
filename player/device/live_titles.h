#pragma once

// The title strip of a live window: which unit, which channel (its name as the unit
// names it, else its number) and the state of its connection, in the language of the
// interface: "FOUR · Front door · live", "BUS12 · CH03 · no signal - reconnecting in
// 8 s". Texts from a unit are shown as text only: control and direction-changing
// characters are dropped. GUI thread (the texts are the program's).

#include <cstdint>
#include <string>

#include "device/live_link.h"

// text without C0 and C1 control characters, bidirectional embeddings, overrides and
// isolates, and bytes that are not UTF-8.
std::string PlainUnitText(const std::string& text);

// channel is 0..7; channelName empty: its number ("CH01"); retryInMs while NoSignal.
std::string LiveWindowTitle(const std::string& unitId, const std::string& channelName, int channel, LiveState state,
                            int64_t retryInMs);
