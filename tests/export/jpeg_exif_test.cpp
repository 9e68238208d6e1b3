// The EXIF of Lumo's pictures: what the segment holds read back by Lumo and by
// exiftool, written with a picture by the JPEG writer, and the engine's time of a
// recorded and a live picture.

#include "exif/jpeg_exif.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "engine/snapshot_exif.h"
#include "jobs/jpeg_writer.h"
#include "fixtures/run_program.h"
#include "fixtures/temp_folder.h"
#include "zone_east_of_utc.h"

namespace {

using exporttest::ZoneEastOfUtc;

TEST(JpegExif, SegmentsReadBackAsWritten) {
  JpegExif full;
  full.dateTime = "2019:03:05 09:30:17";
  full.subSecondMs = 120;
  full.utcOffset = "+08:00";
  full.description = "BUS-7 channel 2";
  full.position = JpegExif::Position{-31.8206, 117.2272};
  JpegExif timeOnly;
  timeOnly.dateTime = "2024:05:01 23:59:59";
  timeOnly.subSecondMs = 0;
  timeOnly.utcOffset = "-03:30";
  JpegExif placeOnly;
  placeOnly.position = JpegExif::Position{52.5, -13.25};
  for (const JpegExif& exif : {full, timeOnly, placeOnly}) {
    const std::vector<uint8_t> segment = JpegExifSegment(exif);
    ASSERT_FALSE(segment.empty());
    JpegExif back;
    ASSERT_TRUE(ReadJpegExifSegment(segment.data(), segment.size(), back));
    EXPECT_EQ(back.dateTime, exif.dateTime);
    EXPECT_EQ(back.subSecondMs, exif.subSecondMs);
    EXPECT_EQ(back.utcOffset, exif.utcOffset);
    EXPECT_EQ(back.description, exif.description);
    ASSERT_EQ(back.position.has_value(), exif.position.has_value());
    if (exif.position) {
      EXPECT_NEAR(back.position->latitude, exif.position->latitude, 1e-6);
      EXPECT_NEAR(back.position->longitude, exif.position->longitude, 1e-6);
    }
  }
  JpegExif outside;
  outside.position = JpegExif::Position{91, 0};
  EXPECT_TRUE(JpegExifSegment(outside).empty());
  JpegExif back;
  const uint8_t notExif[] = {0xFF, 0xE1, 0, 8, 'J', 'F', 'I', 'F', 0, 0};
  EXPECT_FALSE(ReadJpegExifSegment(notExif, sizeof notExif, back));
}

// The picture's EXIF as other software reads it.
TEST(JpegExif, ExiftoolReadsThePicturesTimePlaceAndChannel) {
  lumo_fixtures::TempFolder folder("jpeg-exif");
  JpegExif exif;
  exif.dateTime = "2019:03:05 09:30:17";
  exif.subSecondMs = 120;
  exif.utcOffset = "+08:00";
  exif.description = "channel 2";
  exif.position = JpegExif::Position{31.8206, -117.2272};
  const std::vector<uint8_t> segment = JpegExifSegment(exif);
  const std::vector<uint8_t> rgb(16 * 8 * 3, 0x80);
  const std::string path = folder.Path("picture.jpg");
  ASSERT_EQ(WriteJpeg(path.c_str(), rgb.data(), 16, 8, segment.data(), segment.size()), 1);
  std::string out;
  ASSERT_EQ(lumo_fixtures::RunProgram({"exiftool", "-s", "-s", "-s", "-n", "-DateTimeOriginal", "-SubSecTimeOriginal",
                                       "-OffsetTimeOriginal", "-ImageDescription", "-GPSLatitude", "-GPSLongitude",
                                       "-SubSecDateTimeOriginal", path},
                                      &out),
            0);
  EXPECT_EQ(out,
            "2019:03:05 09:30:17\n120\n+08:00\nchannel 2\n31.8206\n-117.2272\n2019:03:05 09:30:17.120+08:00\n");
  // Lumo finds its EXIF in the file again (the player adds a position to it so).
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> jpeg(1 << 16);
  jpeg.resize(std::fread(jpeg.data(), 1, jpeg.size(), file));
  std::fclose(file);
  JpegExif back;
  ASSERT_TRUE(ReadJpegExif(jpeg, back));
  EXPECT_EQ(back.dateTime, exif.dateTime);
  EXPECT_EQ(back.description, exif.description);
}

// The engine's time of a recorded picture: the recording's start (local time) plus the
// picture's, with this computer's offset; a live one: the clock's.
TEST(SnapshotExif, RecordedAndLivePictures) {
  ZoneEastOfUtc zone;
  FileInfo file{};
  file.startYear = 19;  // 2019, as the file record keeps it
  file.startMonth = 3;
  file.startDay = 5;
  file.startHour = 23;
  file.startMinute = 59;
  file.startSecond = 58;
  const JpegExif recorded = RecordedPictureExif(file, 2120, 1);
  EXPECT_EQ(recorded.dateTime, "2019:03:06 00:00:00");
  EXPECT_EQ(recorded.subSecondMs, 120);
  EXPECT_EQ(recorded.utcOffset, "+08:00");
  EXPECT_EQ(recorded.description, "channel 2");
  const JpegExif live = LivePictureExif(1551778215250);  // 2019-03-05 09:30:15.250 UTC
  EXPECT_EQ(live.dateTime, "2019:03:05 17:30:15");
  EXPECT_EQ(live.subSecondMs, 250);
  EXPECT_EQ(live.utcOffset, "+08:00");
}

}  // namespace
