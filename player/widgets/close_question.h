#pragma once

// The question asked when the main window is to close while a job still writes (a
// download, a backup): finish it first, cancel it, or keep what is done. Modal; Escape
// or closing the box finishes, so that nothing is lost by accident. GUI thread.

#include <QString>

#include "app/services/text_ids.h"

class QWidget;

// The answer: IDYES finish first, IDNO cancel, IDCANCEL keep what is done. The buttons
// say "Finish first", cancelText and keepText.
int AskCloseDuringJob(QWidget* owner, const QString& text, const QString& caption, Text cancelText, Text keepText);
