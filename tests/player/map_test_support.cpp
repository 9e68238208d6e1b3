/*
 * Writes a GPX track, asks the map page for its state as JSON, and reads a GPS position out of a
 * JPEG. The three share no state. The JPEG reader walks the segments to the EXIF one, then follows
 * offsets from the TIFF header to the first directory and on to the GPS one.
 */
#include "map_test_support.h"

#include <QFile>

QString WriteGpxTrack(const QString& folder, int points) {
  const QString path = folder + "/route.gpx";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QString();
  QByteArray gpx =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
  // Point 75 is stamped 08:01:15.
  for (int i = 0; i < points; ++i)
    gpx += QString::asprintf("<trkpt lat=\"%.6f\" lon=\"%.6f\"><time>2024-05-01T08:%02d:%02dZ</time></trkpt>\n",
                             TrackLatitude(i), TrackLongitude(i), i / 60, i % 60)
               .toUtf8();
  gpx += "</trkseg></trk></gpx>\n";
  file.write(gpx);
  return path;
}

QJsonObject MapPageState(WebView& view) {
  QString state;
  bool done = false;
  view.Page().runJavaScript("window.lumoMap ? lumoMap.state() : ''", [&](const QVariant& value) {
    state = value.toString();
    done = true;
  });
  // The script's result arrives through the event loop, which this wait keeps running; a timeout
  // gives an empty object.
  if (!QTest::qWaitFor([&] { return done; }, 20000)) return {};
  return QJsonDocument::fromJson(state.toUtf8()).object();
}

namespace {

// Little-endian: bytes 2A 00 give 42. An offset past the end throws from at().
uint32_t Read(const std::vector<uint8_t>& tiff, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | tiff.at(at + static_cast<size_t>(i));
  return value;
}

// Three numerator/denominator pairs of 4 bytes each: 31/1, 48/1, 0/1 give 31 + 48/60 = 31.8.
double Dms(const std::vector<uint8_t>& tiff, size_t at) {
  double value = 0;
  const double scale[] = {1, 60, 3600};
  for (int i = 0; i < 3; ++i) value += Read(tiff, at + 8 * i, 4) / double(Read(tiff, at + 8 * i + 4, 4)) / scale[i];
  return value;
}

}  // namespace

std::optional<GpsPosition> ReadJpegGps(const std::vector<uint8_t>& jpeg) {
  // The APP segments after the start of image, up to the EXIF one.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) {
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == 0xE1 && length > 8 && std::equal(jpeg.begin() + at + 4, jpeg.begin() + at + 10, "Exif\0\0")) {
      // Starts past the six-byte Exif header, because the offsets inside count from the TIFF
      // header.
      const std::vector<uint8_t> tiff(jpeg.begin() + at + 10, jpeg.begin() + at + 2 + length);
      if (tiff.size() < 8 || tiff[0] != 'I' || tiff[1] != 'I' || Read(tiff, 2, 2) != 42) return std::nullopt;
      const size_t ifd0 = Read(tiff, 4, 4);
      // Zero can stand for "not found", as the TIFF header occupies that offset.
      size_t gps = 0;
      for (uint32_t i = 0, n = Read(tiff, ifd0, 2); i < n; ++i)
        if (Read(tiff, ifd0 + 2 + 12 * i, 2) == 0x8825) gps = Read(tiff, ifd0 + 2 + 12 * i + 8, 4);
      if (!gps) return std::nullopt;
      char latitudeRef = 0, longitudeRef = 0;
      std::optional<double> latitude, longitude;
      for (uint32_t i = 0, n = Read(tiff, gps, 2); i < n; ++i) {
        const size_t entry = gps + 2 + 12 * i;
        const uint32_t tag = Read(tiff, entry, 2), value = Read(tiff, entry + 8, 4);
        if (tag == 1) latitudeRef = static_cast<char>(tiff.at(entry + 8));
        if (tag == 3) longitudeRef = static_cast<char>(tiff.at(entry + 8));
        // Three fractions don't fit the entry's four value bytes, so the value is an offset; the
        // reference letters above sit in the entry itself.
        if (tag == 2) latitude = Dms(tiff, value);
        if (tag == 4) longitude = Dms(tiff, value);
      }
      if (!latitude || !longitude) return std::nullopt;
      return GpsPosition{latitudeRef == 'S' ? -*latitude : *latitude, longitudeRef == 'W' ? -*longitude : *longitude};
    }
    // The length counts its own two bytes but not the two of the marker.
    at += 2 + length;
  }
  return std::nullopt;
}
