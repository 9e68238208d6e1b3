#pragma once

// Whether a file can be played, and if not, why: a missing file, a folder, an empty
// or unreadable file, a file of a type the player does not play, or one that is not
// a recorder's recording or holds no frame that can be played. Opening a recording
// may scan it whole, so the check runs on a worker thread (any thread; it touches
// nothing but the file).

#include <QDateTime>
#include <QString>
#include <optional>

#include "app/services/text_ids.h"

// The types the player plays: the recorders' container files.
bool IsPlayableType(const QString& type);

// What the check read of a recording that can be played.
struct RecordingFacts {
  QDateTime start;          // the recorder's clock at its start; invalid when the file names none
  int64_t durationMs = -1;  // -1: not known
  int channels = 0;         // file channels it holds
};

// Nothing when path can be played (with *facts filled when given); otherwise the text
// that says why not.
std::optional<Text> CheckRecording(const QString& path, RecordingFacts* facts = nullptr);
