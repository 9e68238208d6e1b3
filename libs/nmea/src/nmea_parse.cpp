// Reading RMC and GGA sentences. Every field is checked for its form and range before
// it is used; a sentence with one bad field is refused whole, since a receiver that
// garbles one field may have garbled the others.

#include <charconv>
#include <cstddef>
#include <vector>

#include "nmea/nmea.h"
#include "nmea_checksum.h"
#include "platform/date_time.h"

namespace {

// Longer than the 82 characters of the standard: some receivers write more digits.
constexpr size_t kMaxSentence = 128;

// Returns false so that a check can set its reason and leave in one statement; without a why the
// reason is dropped.
bool Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  // Without this an empty text would pass the loop and count as a number.
  if (text.empty()) return false;
  for (const char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// Takes both letter cases, though NmeaSentence writes upper case; -1 marks a character that is no
// hex digit.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Checks nothing itself: text must hold digits at both at and at + 1, which ParseTime and
// ParseDate establish first.
int TwoDigits(std::string_view text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// A plain decimal: digits, at most one '.', a leading '-' where allowed; nothing else
// (no exponent, sign '+', "nan" or "inf", which from_chars would take).
bool ParseDecimal(std::string_view text, bool allowNegative, double& value) {
  std::string_view digits = text;
  if (allowNegative && !digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  bool seenDigit = false, seenPoint = false;
  for (const char c : digits) {
    if (IsDigit(c)) {
      seenDigit = true;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      return false;
    }
  }
  // Refuses an empty text, "-" and "."; "5." and ".5" pass, since one digit on either side of the
  // point is enough.
  if (!seenDigit) return false;
  // The conversion must use up the whole text, sign included, or the field is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// At most four digits are taken, leading zeros included, so the sum stays below 10000 and cannot
// overflow. value may have changed even when the result is false.
bool ParseInteger(std::string_view text, int maximum, int& value) {
  if (!AllDigits(text) || text.size() > 4) return false;
  value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value <= maximum;
}

// hhmmss with an optional fraction of a second: milliseconds of the day.
bool ParseTime(std::string_view text, int64_t& ms) {
  if (text.size() < 6 || !AllDigits(text.substr(0, 6))) return false;
  const int hour = TwoDigits(text, 0), minute = TwoDigits(text, 2), second = TwoDigits(text, 4);
  // A leap second written as 60 is refused.
  if (hour > 23 || minute > 59 || second > 59) return false;
  int64_t fractionMs = 0;
  if (text.size() > 6) {
    const std::string_view fraction = text.substr(7);
    if (text[6] != '.' || !AllDigits(fraction)) return false;
    // Exactly three digits are taken: missing ones count as 0 and later ones are dropped, so .5
    // gives 500 ms and .1239 gives 123 ms.
    for (size_t i = 0; i < 3; ++i) fractionMs = fractionMs * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  ms = ((hour * 60 + minute) * 60 + second) * int64_t{1000} + fractionMs;
  return true;
}

// ddmmyy; two-digit years 80..99 are 1980..1999, the others 2000..2079.
bool ParseDate(std::string_view text, int64_t& days) {
  if (text.size() != 6 || !AllDigits(text)) return false;
  const int day = TwoDigits(text, 0), month = TwoDigits(text, 2), yy = TwoDigits(text, 4);
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  if (!lumo::IsValidCivil({year, month, day})) return false;
  days = lumo::DaysFromCivil(year, month, day);
  return true;
}

// A coordinate "ddmm.mmm" (latitude, 2 degree digits) or "dddmm.mmm" (longitude, 3)
// and its hemisphere. Both empty: no coordinate (present false).
bool ParseCoordinate(std::string_view value, std::string_view hemisphere, int degreeDigits, bool& present,
                     double& degrees, std::string* why) {
  present = false;
  if (value.empty() && hemisphere.empty()) return true;
  if (value.empty() || hemisphere.empty()) return Fail(why, "a coordinate without its hemisphere, or the reverse");
  const size_t point = value.find('.');
  const size_t whole = point == std::string_view::npos ? value.size() : point;
  // The digits before the point fix the split: "4807.038" has four, two of degrees and two of
  // minutes. With another count the minutes would be read from the wrong place.
  if (whole != static_cast<size_t>(degreeDigits) + 2 || !AllDigits(value.substr(0, whole)))
    return Fail(why, "a coordinate not in degrees and minutes");
  double minutes = 0;
  if (!ParseDecimal(value.substr(static_cast<size_t>(degreeDigits)), false, minutes) || minutes >= 60)
    return Fail(why, "a coordinate's minutes out of range");
  int wholeDegrees = 0;
  for (int i = 0; i < degreeDigits; ++i) wholeDegrees = wholeDegrees * 10 + (value[static_cast<size_t>(i)] - '0');
  // For "4807.038" this is 48 + 7.038 / 60 = 48.1173.
  degrees = wholeDegrees + minutes / 60;
  const double limit = degreeDigits == 2 ? 90 : 180;
  // Tested before the sign is set, so one upper limit serves both hemispheres: 9000.000 passes as
  // a latitude, 9000.001 does not.
  if (degrees > limit) return Fail(why, "a coordinate out of range");
  const char positive = degreeDigits == 2 ? 'N' : 'E', negative = degreeDigits == 2 ? 'S' : 'W';
  if (hemisphere.size() != 1 || (hemisphere[0] != positive && hemisphere[0] != negative))
    return Fail(why,
                degreeDigits == 2 ? "a latitude's hemisphere is not N or S" : "a longitude's hemisphere is not E or W");
  if (hemisphere[0] == negative) degrees = -degrees;
  present = true;
  return true;
}

// The caller must have checked the field count, as f[at] to f[at + 3] are read without a test. One
// coordinate without the other is sound but no position: present stays false and fix keeps the
// coordinates it had.
bool ParsePosition(const std::vector<std::string_view>& f, size_t at, NmeaFix& fix, bool& present, std::string* why) {
  bool hasLatitude = false, hasLongitude = false;
  double latitude = 0, longitude = 0;
  if (!ParseCoordinate(f[at], f[at + 1], 2, hasLatitude, latitude, why) ||
      !ParseCoordinate(f[at + 2], f[at + 3], 3, hasLongitude, longitude, why))
    return false;
  present = hasLatitude && hasLongitude;
  if (present) {
    fix.latitude = latitude;
    fix.longitude = longitude;
  }
  return true;
}

bool ParseOptionalTime(std::string_view text, NmeaFix& fix, std::string* why) {
  if (text.empty()) return true;
  int64_t ms = 0;
  if (!ParseTime(text, ms)) return Fail(why, "a time not hhmmss[.s] of a real time of day");
  // Left unset for an empty field, so that no time differs from midnight, which is 0.
  fix.timeOfDayMs = ms;
  return true;
}

// A sound sentence without a position keeps no coordinates.
bool Accepted(NmeaFix& fix) {
  // ParsePosition stores the coordinates before status, mode or quality is weighed, so a status V
  // sentence that gives coordinates would otherwise keep them.
  if (!fix.valid) fix.latitude = fix.longitude = 0;
  return true;
}

// Splits the fields of a sentence's body (between '$' and '*').
std::vector<std::string_view> Fields(std::string_view body) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // A field is added before the end is tested, so an empty body or a trailing comma still yields
  // an empty last field, and there is always a fields[0]. The fields are views into the sentence
  // and must not outlive it.
  for (;;) {
    const size_t comma = body.find(',', start);
    fields.push_back(body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// RMC: time, status, latitude, N/S, longitude, E/W, speed (knots), course, date,
// magnetic variation, E/W, and from NMEA 2.3 on a mode, from 4.1 a navigation status.
bool ParseRmc(const std::vector<std::string_view>& f, NmeaFix& fix, std::string* why) {
  // f[0] is the address, so 11 to 13 fields mean 12 to 14 entries. This comes first because the
  // indexes up to 11 are read below without another test.
  if (f.size() < 12 || f.size() > 14) return Fail(why, "an RMC sentence without its 11 to 13 fields");
  if (!ParseOptionalTime(f[1], fix, why)) return false;
  if (f[2] != "A" && f[2] != "V") return Fail(why, "an RMC status other than A or V");
  bool present = false;
  if (!ParsePosition(f, 3, fix, present, why)) return false;
  double value = 0;
  if (!f[7].empty()) {
    if (!ParseDecimal(f[7], false, value)) return Fail(why, "a speed that is no positive number");
    fix.speedKnots = value;
  }
  if (!f[8].empty()) {
    if (!ParseDecimal(f[8], false, value) || value > 360) return Fail(why, "a course out of 0..360");
    fix.courseDeg = value;
  }
  if (!f[9].empty()) {
    int64_t days = 0;
    if (!ParseDate(f[9], days)) return Fail(why, "a date not ddmmyy of a real day");
    // A date without a time is checked but gives no utcMs. 230394 with 123519 is day 8847 plus
    // 45319000 ms, which makes 764426119000.
    if (fix.timeOfDayMs) fix.utcMs = days * 86400000 + *fix.timeOfDayMs;
  }
  if (f[10].empty() != f[11].empty()) return Fail(why, "a magnetic variation without its direction, or the reverse");
  // The variation is only checked; nothing of it goes into fix.
  if (!f[10].empty() && (!ParseDecimal(f[10], false, value) || value > 180 || (f[11] != "E" && f[11] != "W")))
    return Fail(why, "a magnetic variation out of range");
  bool modeValid = true;
  // Shorter sentences have no mode, and an empty one is accepted too; both leave the decision to
  // the status and the coordinates.
  if (f.size() > 12) {
    static constexpr std::string_view kModes = "ADEFMNPRS";
    if (f[12].size() > 1 || (f[12].size() == 1 && kModes.find(f[12][0]) == std::string_view::npos))
      return Fail(why, "an unknown RMC mode");
    modeValid = f[12] != "N";  // N: the receiver says the data are not valid
  }
  if (f.size() > 13 && f[13].size() > 1) return Fail(why, "an unknown RMC navigational status");
  fix.valid = present && f[2] == "A" && modeValid;
  return true;
}

// A distance field and its unit field (M); both may be empty, the unit alone too.
bool ParseMetres(std::string_view value, std::string_view unit, std::optional<double>& out) {
  if (!unit.empty() && unit != "M") return false;
  // out is written only when a value is read, so an empty altitude stays unset instead of becoming
  // 0.
  if (value.empty()) return true;
  double metres = 0;
  if (unit.empty() || !ParseDecimal(value, true, metres)) return false;
  out = metres;
  return true;
}

// GGA: time, latitude, N/S, longitude, E/W, quality, satellites, HDOP, altitude, M,
// geoid separation, M, age of the differential data, station id.
bool ParseGga(const std::vector<std::string_view>& f, NmeaFix& fix, std::string* why) {
  if (f.size() != 15) return Fail(why, "a GGA sentence without its 14 fields");
  if (!ParseOptionalTime(f[1], fix, why)) return false;
  bool present = false;
  if (!ParsePosition(f, 2, fix, present, why)) return false;
  int value = 0;
  if (!f[6].empty()) {
    // The length test refuses "01", which ParseInteger alone would take.
    if (f[6].size() != 1 || !ParseInteger(f[6], 8, value)) return Fail(why, "a GGA fix quality out of 0..8");
    fix.quality = value;
  }
  if (!f[7].empty()) {
    if (!ParseInteger(f[7], 99, value)) return Fail(why, "a satellite count out of 0..99");
    fix.satellites = value;
  }
  double number = 0;
  if (!f[8].empty() && !ParseDecimal(f[8], false, number)) return Fail(why, "an HDOP that is no positive number");
  if (!ParseMetres(f[9], f[10], fix.altitudeM)) return Fail(why, "an altitude that is no number of metres");
  // Read only to check its form and then dropped, like HDOP, age and station id.
  std::optional<double> separation;
  if (!ParseMetres(f[11], f[12], separation)) return Fail(why, "a geoid separation that is no number of metres");
  if (!f[13].empty() && !ParseDecimal(f[13], false, number))
    return Fail(why, "an age of differential data out of range");
  if (!f[14].empty() && !ParseInteger(f[14], 1023, value)) return Fail(why, "a station id out of 0..1023");
  // An empty quality counts as 0, so such a sentence is sound but holds no position.
  fix.valid = present && fix.quality.value_or(0) > 0;
  return true;
}

}  // namespace

bool ParseNmeaSentence(std::string_view sentence, NmeaFix& fix, std::string* why) {
  // Cleared first, so that a return from one of the early checks leaves an empty fix.
  fix = NmeaFix{};
  // The line feed stands last, so it must go before the carriage return can be seen at the end.
  // Both must be gone before the checksum's place is measured from the end.
  if (sentence.ends_with('\n')) sentence.remove_suffix(1);
  if (sentence.ends_with('\r')) sentence.remove_suffix(1);
  if (sentence.size() > kMaxSentence) return Fail(why, "a sentence longer than 128 characters");
  if (sentence.empty() || sentence.front() != '$') return Fail(why, "a sentence that does not begin with '$'");
  const size_t star = sentence.find('*');
  // The first '*' must stand exactly three characters from the end. This refuses text after the
  // two digits and makes sure that both digits exist before they are read.
  if (star == std::string_view::npos || sentence.size() != star + 3)
    return Fail(why, "a sentence without its checksum");
  const int high = HexValue(sentence[star + 1]), low = HexValue(sentence[star + 2]);
  if (high < 0 || low < 0) return Fail(why, "a checksum that is not two hex digits");
  const std::string_view body = sentence.substr(1, star - 1);
  // Where char is signed, bytes above 0x7F are negative and fail c < 0x20; where it is unsigned
  // they fail c > 0x7E.
  for (const char c : body)
    if (c < 0x20 || c > 0x7E || c == '$' || c == '!' || c == '\\' || c == '^' || c == '~')
      return Fail(why, "a character a sentence may not hold");
  if (NmeaChecksum(body) != (high << 4 | low)) return Fail(why, "a wrong checksum");
  const std::vector<std::string_view> fields = Fields(body);
  const std::string_view address = fields[0];
  if (address.size() != 5) return Fail(why, "an address field that is not talker and type");
  for (const char c : address)
    if (c < 'A' || c > 'Z') return Fail(why, "an address field that is not talker and type");
  // The last three letters alone choose the reader, so GPRMC and GNRMC are read alike.
  const std::string_view type = address.substr(2);
  if (type == "RMC") {
    fix.type = NmeaSentenceType::Rmc;
    if (ParseRmc(fields, fix, why)) return Accepted(fix);
  } else if (type == "GGA") {
    fix.type = NmeaSentenceType::Gga;
    if (ParseGga(fields, fix, why)) return Accepted(fix);
  } else {
    return Fail(why, "a sentence other than RMC and GGA");
  }
  fix = NmeaFix{};  // nothing of a refused sentence is kept
  return false;
}

// The lines are views into text, which must outlive them.
std::vector<std::string_view> SplitNmeaLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a line feed end is npos, and substr takes the rest as the last line.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ParseNmeaText(std::string_view text, NmeaFix& fix, std::string* why) {
  fix = NmeaFix{};
  // first keeps the first sound sentence whatever it says, so a block without a position can still
  // give its time.
  std::optional<NmeaFix> rmc, gga, first;
  std::string reason;
  for (const std::string_view line : SplitNmeaLines(text)) {
    NmeaFix one;
    std::string lineWhy;
    if (!ParseNmeaSentence(line, one, &lineWhy)) {
      if (reason.empty()) reason = lineWhy;
      continue;
    }
    if (!first) first = one;
    if (one.type == NmeaSentenceType::Rmc && one.valid && !rmc) rmc = one;
    if (one.type == NmeaSentenceType::Gga && !gga) gga = one;
  }
  // A text of nothing but empty lines has no reason of its own and gets "no sentence".
  if (!first) return Fail(why, reason.empty() ? "no sentence" : reason.c_str());
  if (rmc) {
    fix = *rmc;
  } else if (gga && gga->valid) {
    fix = *gga;
  } else {
    fix = *first;
  }
  // An RMC gives none of these three values, so a fix taken from one gains them here. They are
  // replaced together, unset ones included, and so come from a single sentence.
  if (gga) {
    fix.altitudeM = gga->altitudeM;
    fix.quality = gga->quality;
    fix.satellites = gga->satellites;
  }
  return true;
}
