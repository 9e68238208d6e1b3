#pragma once

// What a recording's pictures look like, decoded by the ffmpeg command, to tell which
// file and which picture a window shows. The recordings these tests make show a flat
// colour per picture, each picture's its own, so the mean colour of a picture's centre
// names it.

#include <QImage>
#include <QString>
#include <vector>

struct MeanColour {
  double r = 0, g = 0, b = 0;
};

// The mean colour of the middle half (both ways) of picture.
MeanColour CentreColour(const QImage& picture);

// The pictures of an H.264 stream file, in order, as their centre colours; empty with
// the reason in *error when ffmpeg does not decode it.
std::vector<MeanColour> DecodedFrames(const QString& stream, int width, int height, QString* error);

// The picture of frames nearest to shown (its number), with the distance in *distance.
int NearestFrame(const QImage& shown, const std::vector<MeanColour>& frames, double* distance = nullptr);

// A recording of one channel without sound whose picture n has a flat colour of its
// own: grey levels 37 apart from one picture to the next, tinted by cb and cr.
struct RecordingRecipe FlatPicturesRecipe(int width, int height, int seconds, int cb, int cr);
