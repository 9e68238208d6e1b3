// NMEA sentences read and written: one table of sentences (good and bad checksums,
// missing and empty fields, hemispheres, ranges), and round trips of the writers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "nmea/nmea.h"

namespace {

// "$" body "*hh" with the right checksum, so that cases can change a field alone.
std::string Sentence(const std::string& body) {
  // The checksum is the XOR of the characters between '$' and '*'. For the body GP that is 47 xor
  // 50 = 17 in hex, giving $GP*17.
  unsigned sum = 0;
  // The cast keeps a character above 0x7F from being sign-extended, so the sum stays within one
  // byte and prints as exactly two digits.
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

// Lies outside the range of both latitude and longitude, so it cannot be mistaken for an expected
// coordinate.
constexpr double kNoValue = 1000;  // a coordinate the case does not check

// Acceptance and validity are separate expectations: a well-formed sentence that reports no
// position has a null why and valid false. A refused one has a reason and valid false.
struct Case {
  const char* name;
  std::string sentence;
  const char* why;  // null: ParseNmeaSentence accepts it; else its reason for refusing
  bool valid;       // fix.valid
  double latitude = kNoValue, longitude = kNoValue;
};

// Bodies without '$' and checksum, so a case can wrap them, leave the checksum off or append
// fields. This one has 11 fields after the address, the fewest an RMC sentence may have; adding
// three makes 14, one more than the limit of 13.
const std::string kRmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
// Has exactly the 14 fields required after the address, the last two of them empty, so one more
// comma is already a field too many.
const std::string kGga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

std::vector<Case> Cases() {
  // Coordinates are written as degrees followed by two digits of whole minutes: 4807.038 is 48
  // degrees and 7.038 minutes, about 48.1173, and 01131.000 is 11 degrees and 31 minutes, about
  // 11.5167.
  const double lat = 48 + 7.038 / 60, lon = 11 + 31.0 / 60;
  // Cases about a field go through Sentence, so the checksum is right and the refusal must come
  // from the field itself. Reasons are compared word for word, so rewording one in the parser
  // means changing it here. Limits are tried from both sides where it matters: latitude 90 passes
  // and 91 does not, 29 February 1996 passes and 30 February does not. The overlong case has 64 +
  // 120 characters of body plus four for '$' and checksum, 188 against a limit of 128.
  return {
      // The textbook sentences as receivers print them.
      {"rmc", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", nullptr, true, lat, lon},
      {"gga", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", nullptr, true, lat, lon},
      {"rmc with line end", Sentence(kRmc) + "\r\n", nullptr, true, lat, lon},
      {"lower-case checksum digits", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a", nullptr,
       true, lat, lon},
      {"other talker", Sentence("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A"), nullptr, true,
       lat, lon},
      {"rmc 4.1 with navigation status", Sentence("GNRMC,123519.00,A,4807.038,N,01131.000,E,0.0,,230394,,,D,V"),
       nullptr, true, lat, lon},
      // Checksums.
      {"wrong checksum", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B", "a wrong checksum",
       false},
      {"no checksum", "$" + kRmc, "a sentence without its checksum", false},
      {"checksum one digit", "$" + kRmc + "*6", "a sentence without its checksum", false},
      {"checksum not hex", "$" + kRmc + "*G1", "a checksum that is not two hex digits", false},
      {"text after checksum", Sentence(kRmc) + "x", "a sentence without its checksum", false},
      {"no dollar", Sentence(kRmc).substr(1), "a sentence that does not begin with '$'", false},
      {"empty", "", "a sentence that does not begin with '$'", false},
      {"control character", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1\t,W"),
       "a character a sentence may not hold", false},
      // Hemispheres.
      {"south west", Sentence("GPRMC,123519,A,3350.000,S,07030.000,W,0.0,0.0,230394,,"), nullptr, true,
       -(33 + 50.0 / 60), -(70 + 30.0 / 60)},
      {"latitude hemisphere E", Sentence("GPRMC,123519,A,4807.038,E,01131.000,E,0.0,0.0,230394,,"),
       "a latitude's hemisphere is not N or S", false},
      {"longitude hemisphere N", Sentence("GPGGA,123519,4807.038,N,01131.000,N,1,08,0.9,545.4,M,46.9,M,,"),
       "a longitude's hemisphere is not E or W", false},
      {"hemisphere lower case", Sentence("GPRMC,123519,A,4807.038,n,01131.000,E,0.0,0.0,230394,,"),
       "a latitude's hemisphere is not N or S", false},
      {"hemisphere missing", Sentence("GPRMC,123519,A,4807.038,,01131.000,E,0.0,0.0,230394,,"),
       "a coordinate without its hemisphere, or the reverse", false},
      {"coordinate missing, hemisphere given", Sentence("GPRMC,123519,A,,N,01131.000,E,0.0,0.0,230394,,"),
       "a coordinate without its hemisphere, or the reverse", false},
      // No fix: sound sentences without a position.
      {"rmc status V", Sentence("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), nullptr, false, 0,
       0},
      {"rmc empty fields", Sentence("GPRMC,,V,,,,,,,,,,N"), nullptr, false, 0, 0},
      {"rmc mode N", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,230394,,,N"), nullptr, false},
      {"rmc A without coordinates", Sentence("GPRMC,123519,A,,,,,0.0,0.0,230394,,"), nullptr, false},
      {"gga quality 0", Sentence("GPGGA,123519,4807.038,N,01131.000,E,0,00,99.9,,,,,,"), nullptr, false, 0, 0},
      {"gga empty fields", Sentence("GPGGA,,,,,,0,,,,,,,,"), nullptr, false},
      {"gga quality empty", Sentence("GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,"), nullptr, false},
      // Fields out of range or malformed.
      {"rmc status X", Sentence("GPRMC,123519,X,4807.038,N,01131.000,E,0.0,0.0,230394,,"),
       "an RMC status other than A or V", false},
      {"latitude 91", Sentence("GPRMC,123519,A,9100.000,N,01131.000,E,0.0,0.0,230394,,"), "a coordinate out of range",
       false},
      {"latitude 90 exactly", Sentence("GPRMC,123519,A,9000.000,N,01131.000,E,0.0,0.0,230394,,"), nullptr, true, 90,
       lon},
      {"longitude 181", Sentence("GPRMC,123519,A,4807.038,N,18100.000,E,0.0,0.0,230394,,"), "a coordinate out of range",
       false},
      {"minutes 60", Sentence("GPRMC,123519,A,4860.000,N,01131.000,E,0.0,0.0,230394,,"),
       "a coordinate's minutes out of range", false},
      {"latitude with three degree digits", Sentence("GPRMC,123519,A,04807.038,N,01131.000,E,0.0,0.0,230394,,"),
       "a coordinate not in degrees and minutes", false},
      {"coordinate with exponent", Sentence("GPRMC,123519,A,4807.0e1,N,01131.000,E,0.0,0.0,230394,,"),
       "a coordinate's minutes out of range", false},
      {"negative speed", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,-1.0,0.0,230394,,"),
       "a speed that is no positive number", false},
      {"course 361", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,1.0,361.0,230394,,"), "a course out of 0..360",
       false},
      {"speed nan", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,nan,0.0,230394,,"),
       "a speed that is no positive number", false},
      {"hour 24", Sentence("GPRMC,243519,A,4807.038,N,01131.000,E,0.0,0.0,230394,,"),
       "a time not hhmmss[.s] of a real time of day", false},
      {"time too short", Sentence("GPRMC,12351,A,4807.038,N,01131.000,E,0.0,0.0,230394,,"),
       "a time not hhmmss[.s] of a real time of day", false},
      {"date 30 February", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,300294,,"),
       "a date not ddmmyy of a real day", false},
      {"date 29 February of a leap year", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,290296,,"), nullptr,
       true},
      {"variation without direction", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,230394,3.1,"),
       "a magnetic variation without its direction, or the reverse", false},
      {"unknown mode", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,230394,,,Z"), "an unknown RMC mode",
       false},
      {"gga quality 9", Sentence("GPGGA,123519,4807.038,N,01131.000,E,9,08,0.9,545.4,M,46.9,M,,"),
       "a GGA fix quality out of 0..8", false},
      {"gga satellites 100", Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,100,0.9,545.4,M,46.9,M,,"),
       "a satellite count out of 0..99", false},
      {"gga altitude in feet", Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,F,46.9,M,,"),
       "an altitude that is no number of metres", false},
      {"gga station 1024", Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,1.0,1024"),
       "a station id out of 0..1023", false},
      // Missing or extra fields.
      {"rmc missing fields", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394"),
       "an RMC sentence without its 11 to 13 fields", false},
      {"rmc extra fields", Sentence(kRmc + ",A,V,X"), "an RMC sentence without its 11 to 13 fields", false},
      {"gga missing field", Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,"),
       "a GGA sentence without its 14 fields", false},
      {"gga extra field", Sentence(kGga + ","), "a GGA sentence without its 14 fields", false},
      {"other sentence", Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), "a sentence other than RMC and GGA",
       false},
      {"short address", Sentence("GPRM,123519"), "an address field that is not talker and type", false},
      {"too long", Sentence(kRmc + std::string(120, '0')), "a sentence longer than 128 characters", false},
  };
}

TEST(NmeaSentence, TableOfSentences) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new fix and reason for each case, so nothing left by an earlier sentence can satisfy a
    // check.
    NmeaFix fix;
    std::string why;
    EXPECT_EQ(ParseNmeaSentence(c.sentence, fix, &why), c.why == nullptr) << why;
    EXPECT_EQ(fix.valid, c.valid);
    // An accepted sentence must leave the reason empty, including one that only reports that there
    // is no position.
    EXPECT_EQ(why, c.why ? c.why : "");
    // Some cases without a position expect 0, 0 here although their sentence carries 4807.038:
    // coordinates marked as void must not reach the caller.
    if (c.latitude != kNoValue) {
      EXPECT_NEAR(fix.latitude, c.latitude, 1e-9);
    }
    if (c.longitude != kNoValue) {
      EXPECT_NEAR(fix.longitude, c.longitude, 1e-9);
    }
  }
}

// Both sentences are parsed into the same fix, so the second half also shows that values from the
// RMC sentence do not survive into the GGA result.
TEST(NmeaSentence, ReadsTheOtherFields) {
  NmeaFix fix;
  ASSERT_TRUE(ParseNmeaSentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", fix, nullptr));
  EXPECT_EQ(fix.type, NmeaSentenceType::Rmc);
  // 43200 + 2100 + 19 = 45319 seconds since midnight, held in milliseconds.
  EXPECT_EQ(fix.timeOfDayMs, (12 * 3600 + 35 * 60 + 19) * 1000);
  // 1994-03-23 12:35:19 UTC.
  EXPECT_EQ(fix.utcMs, 764426119000);
  EXPECT_DOUBLE_EQ(*fix.speedKnots, 22.4);
  EXPECT_DOUBLE_EQ(*fix.courseDeg, 84.4);
  // RMC has no altitude field, so the value must be absent rather than zero.
  EXPECT_FALSE(fix.altitudeM);

  ASSERT_TRUE(
      ParseNmeaSentence(Sentence("GPGGA,123519.25,4807.038,N,01131.000,E,2,08,0.9,-5.4,M,46.9,M,,"), fix, nullptr));
  EXPECT_EQ(fix.type, NmeaSentenceType::Gga);
  // The fraction .25 of a second adds 250 ms, giving 45319250.
  EXPECT_EQ(fix.timeOfDayMs, (12 * 3600 + 35 * 60 + 19) * 1000 + 250);
  // The RMC sentence before had set this, so it must have been cleared.
  EXPECT_FALSE(fix.utcMs);  // GGA carries no date
  EXPECT_EQ(fix.quality, 2);
  EXPECT_EQ(fix.satellites, 8);
  // A negative altitude is accepted, whereas a negative speed is refused.
  EXPECT_DOUBLE_EQ(*fix.altitudeM, -5.4);
}

TEST(NmeaSentence, RefusedSentenceLeavesNothing) {
  NmeaFix fix;
  // Fills the fix first; on an untouched one the checks below would pass even if a refusal cleared
  // nothing.
  ASSERT_TRUE(ParseNmeaSentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", fix, nullptr));
  // The bad speed comes after a sound time and sound coordinates, so a parser that stored fields
  // as it went would leave them behind.
  EXPECT_FALSE(ParseNmeaSentence(Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,-1,0,230394,,"), fix, nullptr));
  EXPECT_FALSE(fix.valid);
  EXPECT_FALSE(fix.timeOfDayMs);
  EXPECT_EQ(fix.latitude, 0);
}

// The points cover both signs, zero and the edges of the range. 89.99999999 is 59.9999994 minutes
// past 89 degrees, which printed to a few decimals could round to 60, and the parser refuses 60
// minutes. -0.00001 is only 0.0006 minutes, so its sign has to survive in the hemisphere letter:
// losing it would be an error of 0.00002 degrees, well over the tolerance below.
TEST(NmeaSentence, WritersRoundTrip) {
  struct Point {
    double latitude, longitude;
  };
  const Point points[] = {
      {31.833333, 117.2}, {-33.856784, 151.215297}, {0, 0}, {89.99999999, -179.99999999}, {-0.00001, -0.00001}};
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.latitude << "," << p.longitude);
    NmeaFix fix;
    fix.valid = true;
    fix.latitude = p.latitude;
    fix.longitude = p.longitude;
    fix.utcMs = 1577934245120;  // 2020-01-02 03:04:05.12 UTC
    fix.speedKnots = 12.5;
    fix.courseDeg = 45;
    fix.altitudeM = 30.5;
    fix.satellites = 9;
    for (const std::string& sentence : {FormatRmc(fix), FormatGga(fix)}) {
      NmeaFix back;
      std::string why;
      ASSERT_TRUE(ParseNmeaSentence(sentence, back, &why)) << sentence << ": " << why;
      EXPECT_TRUE(back.valid);
      // A ten-thousandth of a minute.
      EXPECT_NEAR(back.latitude, p.latitude, 1.0 / 600000);
      EXPECT_NEAR(back.longitude, p.longitude, 1.0 / 600000);
      // 10800000 + 240000 + 5120 = 11045120 ms; the hundredths of a second must survive in both
      // sentences.
      EXPECT_EQ(back.timeOfDayMs, 3 * 3600000 + 4 * 60000 + 5120);
      // Each sentence is checked only for what it can carry: date, speed and course are in RMC,
      // quality, satellites and altitude in GGA.
      if (back.type == NmeaSentenceType::Rmc) {
        EXPECT_EQ(back.utcMs, fix.utcMs);
        EXPECT_DOUBLE_EQ(*back.speedKnots, 12.5);
      } else {
        // The test sets no quality, so the 1 comes from the writer, for a valid fix.
        EXPECT_EQ(back.quality, 1);
        EXPECT_EQ(back.satellites, 9);
        EXPECT_DOUBLE_EQ(*back.altitudeM, 30.5);
      }
    }
  }
}

// Having no position is still written as a sentence the parser accepts, so a reader is told so
// explicitly instead of meeting a malformed line.
TEST(NmeaSentence, WritersMarkAFixThatIsNone) {
  NmeaFix none;
  none.latitude = std::nan("");  // not written even if valid were set
  // With valid true only the NaN latitude shows that there is no position, so the writers have to
  // look at the coordinates as well as the flag.
  for (const bool valid : {false, true}) {
    none.valid = valid;
    NmeaFix back;
    ASSERT_TRUE(ParseNmeaSentence(FormatRmc(none), back, nullptr)) << FormatRmc(none);
    EXPECT_FALSE(back.valid);
    ASSERT_TRUE(ParseNmeaSentence(FormatGga(none), back, nullptr)) << FormatGga(none);
    EXPECT_FALSE(back.valid);
    EXPECT_EQ(back.quality, 0);
  }
}

// The date can come only from the RMC line, altitude and satellites only from the GGA line, so
// finding all of them in one result proves that the two were merged.
TEST(NmeaText, CombinesTheSentencesOfOneMoment) {
  NmeaFix fix;
  fix.valid = true;
  fix.latitude = 31.5;
  fix.longitude = 117.25;
  fix.utcMs = 1577934245000;
  fix.altitudeM = 12;
  fix.satellites = 7;
  const std::string text = FormatNmeaPosition(fix);
  EXPECT_EQ(SplitNmeaLines(text).size(), 2u);
  NmeaFix back;
  ASSERT_TRUE(ParseNmeaText(text, back, nullptr));
  EXPECT_TRUE(back.valid);
  // The combined result is labelled Rmc, although it also holds values from the GGA line.
  EXPECT_EQ(back.type, NmeaSentenceType::Rmc);
  EXPECT_EQ(back.utcMs, fix.utcMs);
  EXPECT_DOUBLE_EQ(*back.altitudeM, 12);
  EXPECT_EQ(back.satellites, 7);

  // A bad line among good ones is skipped; only bad lines: refused with the reason.
  std::string why;
  // The characters of GPRMC,garbage XOR to 12 in hex, not 00, so the line fails on its checksum
  // before its fields matter.
  ASSERT_TRUE(ParseNmeaText("$GPRMC,garbage*00\n" + text, back, &why));
  EXPECT_TRUE(back.valid);
  // The blank line after the bad one must not replace the reason, which is still the checksum's.
  EXPECT_FALSE(ParseNmeaText("$GPRMC,garbage*00\r\n\r\n", back, &why));
  EXPECT_EQ(why, "a wrong checksum");
  // Text with no sentence at all is refused too, not taken as an empty success.
  EXPECT_FALSE(ParseNmeaText("", back, &why));
}

}  // namespace
