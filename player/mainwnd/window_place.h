#pragma once

// Where the main window opens: the place remembered from the last run, fitted to the
// screens there are now, so that the whole window and its controls can be reached.

#include <QList>
#include <QRect>

// The remembered place fitted to the screens' available areas (the first is the
// primary): on the screen it overlaps most, or on the primary when it overlaps none,
// reduced to that screen's size and moved inside it. A null place stays null.
QRect FitPlaceToScreens(const QRect& place, const QList<QRect>& screens);
