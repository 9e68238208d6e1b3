// Writing RMC and GGA sentences: coordinates to a ten-thousandth of a minute (about
// 20 cm), times to the hundredth of a second, as receivers commonly write them.

#include <cmath>
#include <cstdio>

#include "nmea/nmea.h"
#include "nmea_checksum.h"
#include "platform/date_time.h"

namespace {

// Decides for both sentences whether a position is written, so the status, the quality and the
// coordinate fields agree.
bool Writable(const NmeaFix& fix) {
  return fix.valid && std::isfinite(fix.latitude) && std::isfinite(fix.longitude) && std::fabs(fix.latitude) <= 90 &&
         std::fabs(fix.longitude) <= 180;
}

// "ddmm.mmmm,N" or "dddmm.mmmm,E" (or five decimals of minutes), rounded once in whole
// units so that 59.99995 minutes carry into the degrees.
std::string Coordinate(double degrees, int degreeDigits, int minuteDecimals, char positive, char negative) {
  const long long scale = minuteDecimals == 5 ? 100000 : 10000;
  // 48.8583 degrees with four decimals gives 29314980 units: 48 whole degrees, rest 514980,
  // written as "4851.4980,N".
  const auto units = static_cast<long long>(std::llround(std::fabs(degrees) * 60 * static_cast<double>(scale)));
  const long long whole = units / (60 * scale), rest = units % (60 * scale);
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld%02lld.%0*lld,%c", degreeDigits, whole, rest / scale,
                minuteDecimals == 5 ? 5 : 4, rest % scale, degrees < 0 ? negative : positive);
  return text;
}

std::string Position(const NmeaFix& fix) {
  // Three commas stand for four empty fields, so the later fields keep their places.
  if (!Writable(fix)) return ",,,";
  return Coordinate(fix.latitude, 2, fix.minuteDecimals, 'N', 'S') + "," +
         Coordinate(fix.longitude, 3, fix.minuteDecimals, 'E', 'W');
}

std::optional<int64_t> TimeOfDay(const NmeaFix& fix) {
  constexpr int64_t kDayMs = 86400000;
  // utcMs wins over timeOfDayMs. Adding a day before the second remainder keeps times before 1970
  // in range: -1 gives 86399999.
  if (fix.utcMs) return ((*fix.utcMs % kDayMs) + kDayMs) % kDayMs;
  if (fix.timeOfDayMs && *fix.timeOfDayMs >= 0 && *fix.timeOfDayMs < kDayMs) return fix.timeOfDayMs;
  return std::nullopt;
}

std::string Time(const NmeaFix& fix) {
  const std::optional<int64_t> ms = TimeOfDay(fix);
  if (!ms) return "";
  char text[16];
  // Hundredths are cut, not rounded, so 999 ms cannot carry into the next second: 45296789 gives
  // "123456.78".
  std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", static_cast<int>(*ms / 3600000),
                static_cast<int>(*ms / 60000 % 60), static_cast<int>(*ms / 1000 % 60),
                static_cast<int>(*ms % 1000 / 10));
  return text;
}

// ddmmyy of utcMs; empty without a date, or outside the years the field can tell (1980..2079).
std::string Date(const NmeaFix& fix) {
  if (!fix.utcMs) return "";
  // Rounds down for negative times too, as TimeOfDay does: -1 belongs to day -1, not day 0.
  const int64_t days = (*fix.utcMs >= 0 ? *fix.utcMs : *fix.utcMs - 86399999) / 86400000;
  const lumo::CivilTime date = lumo::CivilFromDays(days);
  if (date.year < 1980 || date.year > 2079) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", date.day, date.month, date.year % 100);
  return text;
}

// Out-of-range, non-finite or absent values become an empty field instead of failing the sentence.
std::string Number(const std::optional<double>& value, double low, double high) {
  if (!value || !std::isfinite(*value) || *value < low || *value > high) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *value);
  return text;
}

}  // namespace

std::string FormatRmc(const NmeaFix& fix) {
  const bool valid = Writable(fix);
  // Speed, course and date are written even without a valid position. The three commas after the
  // date leave the magnetic variation and its direction empty; the last field is the mode, N for
  // no valid data.
  return NmeaSentence("GPRMC," + Time(fix) + (valid ? ",A," : ",V,") + Position(fix) + "," +
                      Number(fix.speedKnots, 0, 99999) + "," + Number(fix.courseDeg, 0, 360) + "," + Date(fix) + ",,," +
                      (valid ? "A" : "N"));
}

std::string FormatGga(const NmeaFix& fix) {
  const bool valid = Writable(fix);
  // A valid position never goes out with quality 0, which would mean no fix: a missing quality, 0
  // or 12 all become 1.
  const int quality = valid ? (fix.quality && *fix.quality >= 1 && *fix.quality <= 8 ? *fix.quality : 1) : 0;
  std::string satellites;
  if (fix.satellites && *fix.satellites >= 0 && *fix.satellites <= 99) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", *fix.satellites);
    satellites = text;
  }
  const std::string altitude = Number(fix.altitudeM, -99999, 999999);
  // The empty field after the satellites is the horizontal dilution. The unit M goes out only with
  // an altitude, but its comma stays, so the field count is constant.
  return NmeaSentence("GPGGA," + Time(fix) + "," + Position(fix) + "," + std::to_string(quality) + "," + satellites +
                      ",," + altitude + (altitude.empty() ? "," : ",M") + ",,,,");
}

std::string FormatNmeaPosition(const NmeaFix& fix) { return FormatRmc(fix) + "\r\n" + FormatGga(fix) + "\r\n"; }
