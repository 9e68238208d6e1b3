#pragma once

// Takes a unit in the live panel as a click would and waits for its answer to be
// acted on (the query runs off the GUI thread).

#include <QSignalSpy>
#include <climits>

#include "device/live_view_panel.h"

// What the panel's unitAsked said (VANLINK_OK: taken), INT32_MIN when no answer came
// within timeoutMs.
inline int32_t TakeUnitAndWait(LiveViewPanel& panel, const QString& id, const QString& address, const QString& url,
                               int channels, int timeoutMs = 30000) {
  QSignalSpy asked(&panel, &LiveViewPanel::unitAsked);
  panel.TakeUnit(id, address, url, channels);
  if (!asked.wait(timeoutMs)) return INT32_MIN;
  return asked.takeFirst().at(0).value<int32_t>();
}
