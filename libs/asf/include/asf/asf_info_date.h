#pragma once

// The recording's start in ASF_AUDIO_PARAMS (years counted from 2000) from calendar
// fields, for Lumo's own C++ callers of the library.

#include "asf/asf.h"
#include "platform/date_time.h"

inline void SetAsfInfoDate(ASF_AUDIO_PARAMS& params, const lumo::CivilTime& t) {
  params.infoYear = static_cast<int8_t>(t.year - 2000);
  params.infoMonth = static_cast<int8_t>(t.month);
  params.infoDay = static_cast<int8_t>(t.day);
  params.infoHour = static_cast<int8_t>(t.hour);
  params.infoMinute = static_cast<int8_t>(t.minute);
  params.infoSecond = static_cast<int8_t>(t.second);
}
