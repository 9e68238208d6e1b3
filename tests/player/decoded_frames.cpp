/*
 * Identifies pictures by the mean colour of their centre. A stream is decoded by ffmpeg into one
 * raw RGB file, which is cut into frames and reduced to one colour each; a shown image is reduced
 * the same way and matched to the closest. The recipe makes pictures whose grey level changes each
 * frame, so that the match can tell neighbours apart.
 */
#include "decoded_frames.h"

#include <QFile>
#include <cmath>
#include <limits>

#include "recording_fixture.h"

MeanColour CentreColour(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  MeanColour mean;
  int count = 0;
  for (int y = rgb.height() / 4; y < rgb.height() * 3 / 4; ++y)
    for (int x = rgb.width() / 4; x < rgb.width() * 3 / 4; ++x) {
      const QRgb pixel = rgb.pixel(x, y);
      mean.r += qRed(pixel);
      mean.g += qGreen(pixel);
      mean.b += qBlue(pixel);
      ++count;
    }
  // A picture too small to have a middle half, such as 1x1, stays black instead of dividing by
  // zero.
  if (count > 0) {
    mean.r /= count;
    mean.g /= count;
    mean.b /= count;
  }
  return mean;
}

std::vector<MeanColour> DecodedFrames(const QString& stream, int width, int height, QString* error) {
  const QString raw = stream + ".rgb";
  if (!RunProgram("ffmpeg", {"-loglevel", "error", "-y", "-i", stream, "-f", "rawvideo", "-pix_fmt", "rgb24", raw},
                  error))
    return {};
  QFile file(raw);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = "cannot read " + raw;
    return {};
  }
  const QByteArray bytes = file.readAll();
  const qsizetype frameBytes = static_cast<qsizetype>(width) * height * 3;
  std::vector<MeanColour> frames;
  // Raw video has no header, so width and height must match the stream. A partial last frame is
  // dropped.
  for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    // The image borrows the bytes. The explicit stride is needed because QImage otherwise expects
    // 4-byte aligned rows.
    const QImage frame(reinterpret_cast<const uchar*>(bytes.constData() + at), width, height, width * 3,
                       QImage::Format_RGB888);
    frames.push_back(CentreColour(frame));
  }
  if (frames.empty()) *error = "no pictures in " + stream;
  return frames;
}

int NearestFrame(const QImage& shown, const std::vector<MeanColour>& frames, double* distance) {
  const MeanColour colour = CentreColour(shown);
  int best = -1;
  double bestDistance = std::numeric_limits<double>::max();
  for (size_t n = 0; n < frames.size(); ++n) {
    const double d = std::hypot(colour.r - frames[n].r, colour.g - frames[n].g, colour.b - frames[n].b);
    // Ties keep the earliest picture; an empty list gives -1.
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(n);
    }
  }
  if (distance) *distance = bestDistance;
  return best;
}

RecordingRecipe FlatPicturesRecipe(int width, int height, int seconds, int cb, int cr) {
  RecordingRecipe recipe;
  recipe.seconds = seconds;
  recipe.width = width;
  recipe.height = height;
  recipe.voice = false;
  recipe.source = QString("color=c=black:size=%1x%2:rate=25").arg(width).arg(height);
  // Luma runs 20, 57, 94, 131, 168, 205, then wraps to 42; it repeats after 200 pictures, 8
  // seconds.
  recipe.filter = QString("format=yuv420p,geq=lum='mod(N*37,200)+20':cb=%1:cr=%2").arg(cb).arg(cr);
  return recipe;
}
