#pragma once

// UnixSecondsOf: calendar times of recordings as seconds since 1970, for the engine's
// file records and snapshots and for the jobs' sources and outputs. Any thread.

#include <cstdint>

// Seconds since 1970 of a calendar time, read as UTC or as local time; 0 when the
// fields are no date after 1970.
int64_t UnixSecondsOf(int year, int month, int day, int hour, int minute, int second, bool localTime);
