#pragma once

// How local playback keeps the recordings in the file list: the columns of a row,
// the mark of a row that cannot be played, and the line that names a file that
// cannot be played with its reason.

#include <QString>
#include <Qt>

#include "app/services/app_texts.h"

enum FileListColumn : int {
  COL_NUMBER = 0,
  COL_NAME = 1,
  COL_TYPE = 2,
  COL_START = 3,
  COL_CHANNEL = 4,
  COL_PATH = 5,
  COL_LENGTH = 6,  // after the columns of old, so that their numbers stay
};

// A row's reason not to be played (column 0's data); none: the row plays.
constexpr int kUnplayableRole = Qt::UserRole + 1;
// How many file channels a row's recording holds (column 0's data), as its check read it.
constexpr int kChannelCountRole = Qt::UserRole + 2;

// "path: reason", one line of the message that lists what cannot be played.
inline QString NotPlayableLine(const QString& path, Text reason) { return path + ": " + AppText(reason); }

