#pragma once

// Takes a unit in the live panel as a click would and waits for its answer to be
// acted on (the query runs off the GUI thread).

#include <QEventLoop>
#include <QTimer>
#include <climits>

#include "device/live_view_panel.h"

// What the panel's unitAsked said (VANLINK_OK: taken), INT32_MIN when no answer came
// within timeoutMs.
inline int32_t TakeUnitAndWait(LiveViewPanel& panel, const QString& id, const QString& address, const QString& url,
                               int channels, int timeoutMs = 30000) {
  int32_t result = INT32_MIN;
  QEventLoop waiting;
  const QMetaObject::Connection asked = QObject::connect(&panel, &LiveViewPanel::unitAsked, &waiting, [&](int32_t said) {
    result = said;
    waiting.quit();
  });
  QTimer::singleShot(timeoutMs, &waiting, &QEventLoop::quit);
  panel.TakeUnit(id, address, url, channels);
  if (panel.Taking()) waiting.exec();
  QObject::disconnect(asked);
  return result;
}
