/*
 * Checks how a recording's start, length, codec and channel mask become the compact FileInfo
 * record. Recording builds the input, FillFileInfo converts it, and the FileInfoFields argument
 * decides whether the end time is worked out too. The year has its own one-byte encoding, tested
 * apart from the rest.
 */
#include <gtest/gtest.h>

#include "engine/file_info.h"
#include "fixtures/scoped_time_zone.h"

namespace {

// The third SYSTEMTIME member, the day of the week, stays 0, so the day comes fourth. Codec 12
// counts as H.265, as numbers from 10 up do.
AVFILE_FILEINFO Recording(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, uint32_t ms) {
  AVFILE_FILEINFO info{};
  info.start = SYSTEMTIME{year, month, 0, day, hour, minute, second, 0};
  info.durationMs = ms;
  info.codec = 12;
  info.channelMask = 0x11;
  return info;
}

class FileInfoTest : public ::testing::Test {
 protected:
  // End times go through local time: fix the zone so the expected bytes hold anywhere.
  ScopedTimeZone zone{"UTC"};
};

}  // namespace

// Years after 2000 store the low byte of year - 2000, so 2256 wraps to 0 and 2300 gives 300 - 256
// = 44. Years up to 2000 store the low byte of the year itself: 2000 is 0x7D0, giving 0xD0.
TEST(FileInfoYear, ByteForEveryRange) {
  struct Case {
    int year;
    int expected;
  } cases[] = {{2001, 1}, {2019, 19}, {2255, 255}, {2256, 0}, {2300, 44}, {2000, 0xD0}, {1999, 0xCF}, {1980, 0xBC}};
  for (const Case& c : cases) EXPECT_EQ(FileInfoYearByte(c.year), c.expected) << c.year;
}

TEST_F(FileInfoTest, DurationIsTruncatedToWholeSeconds) {
  FileInfo out{};
  // One millisecond short of an hour: rounding would give 3600.
  FillFileInfo(out, Recording(2019, 3, 5, 9, 30, 15, 3599999), FileInfoFields::AllButEnd);
  EXPECT_EQ(out.durationSec, 3599);
  EXPECT_EQ(out.startYear, 19);
  EXPECT_EQ(out.startMonth, 3);
  EXPECT_EQ(out.startDay, 5);
  EXPECT_EQ(out.startHour, 9);
  EXPECT_EQ(out.startMinute, 30);
  EXPECT_EQ(out.startSecond, 15);
}

TEST_F(FileInfoTest, EndTimeRollsOverTheYear) {
  FileInfo out{};
  // 23:59:30 plus 45 seconds is 00:00:15 on 1 January 2020, so all six end fields differ from the
  // start.
  FillFileInfo(out, Recording(2019, 12, 31, 23, 59, 30, 45000), FileInfoFields::All);
  const uint8_t start[] = {out.startYear, out.startMonth, out.startDay, out.startHour, out.startMinute, out.startSecond};
  const uint8_t end[] = {out.endYear, out.endMonth, out.endDay, out.endHour, out.endMinute, out.endSecond};
  EXPECT_EQ(std::vector<int>(start, start + 6), (std::vector<int>{19, 12, 31, 23, 59, 30}));
  EXPECT_EQ(std::vector<int>(end, end + 6), (std::vector<int>{20, 1, 1, 0, 0, 15}));
  EXPECT_EQ(out.channelMask, 0x11);
  EXPECT_EQ(out.isH265, 1);
}

TEST_F(FileInfoTest, AllButEndLeavesTheEndAlone) {
  FileInfo out{};
  out.endHour = 77;
  FillFileInfo(out, Recording(2019, 12, 31, 23, 59, 30, 45000), FileInfoFields::AllButEnd);
  EXPECT_EQ(out.endHour, 77);
  EXPECT_EQ(out.channelMask, 0x11);
}

// Month 13, day 0 and hour 24 must be refused, not carried over into a neighbouring date as mktime
// would do. 1900 is a real date but gives 255 as well.
TEST_F(FileInfoTest, EndTimeThatCannotBeFormedIs255) {
  for (const AVFILE_FILEINFO& bad :
       {Recording(2019, 13, 1, 0, 0, 0, 1000), Recording(2019, 1, 0, 0, 0, 0, 1000), Recording(1900, 1, 1, 0, 0, 0, 0),
        Recording(2019, 1, 1, 24, 0, 0, 0)}) {
    FileInfo out{};
    FillFileInfo(out, bad, FileInfoFields::All);
    EXPECT_EQ(out.endHour, 255);
    EXPECT_EQ(out.endMinute, 255);
    EXPECT_EQ(out.endSecond, 255);
  }
}

TEST_F(FileInfoTest, CodecNumbersBelowTenAreH264) {
  FileInfo out{};
  AVFILE_FILEINFO info = Recording(2020, 1, 1, 0, 0, 0, 0);
  info.codec = 9;
  FillFileInfo(out, info, FileInfoFields::AllButEnd);
  EXPECT_EQ(out.isH265, 0);
  info.codec = 10;
  FillFileInfo(out, info, FileInfoFields::AllButEnd);
  EXPECT_EQ(out.isH265, 1);
}
