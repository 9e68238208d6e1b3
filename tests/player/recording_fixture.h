#pragma once

// Recorded files for the player's tests, made at test time: H.264 streams from the
// ffmpeg command (a different test picture per channel), a tone as G.711 voice
// frames, and the container file written by avfile_make beside the test program.

#include <QString>
#include <QStringList>

struct RecordingRecipe {
  int channels = 1;
  int seconds = 4;
  int width = 320, height = 240;
  bool voice = true;  // voice frames on file channel 0
  QString start = "2024-05-06 09:30:15";  // the recorder's clock at the start
  // The pictures of every channel: a lavfi source (empty: ChannelSource) and a filter
  // after it (empty: none).
  QString source = QString();
  QString filter = QString();
};

// The lavfi source of file channel c: c = 0 moves (testsrc); the others differ from
// it and from one another.
QString ChannelSource(int channel);

// Makes folder/name with the channels of recipe; the path, or empty with the reason in
// *error. toolArguments go to avfile_make as well (such as --gps ROUTE).
QString MakeRecording(const QString& folder, const QString& name, const RecordingRecipe& recipe, QString* error,
                      const QStringList& toolArguments = {});

// Runs a program to its end; false with its output in *error when it fails.
bool RunProgram(const QString& program, const QStringList& arguments, QString* error, QByteArray* output = nullptr);
