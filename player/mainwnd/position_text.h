#pragma once

// The texts of the play band's position label: where the picture shown lies in its
// file, and the speed it plays at.

#include <QString>

// The picture interval of the recorders' streams (25 pictures a second), by which a
// picture's time gives its number in the file.
constexpr int kPictureIntervalMs = 40;

// A speed code in words: "x1", "x2" ... "x32", "x1/2" ... "x1/32".
QString SpeedText(int speedCode);
// The time of the picture shown, from the file's first frame: "00:01:23" while playing;
// paused, to the millisecond with the picture's number, "00:01:23.440  #2086".
QString PositionText(int pictureMs, bool paused);
