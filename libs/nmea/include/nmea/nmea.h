#pragma once

// NMEA 0183 position sentences: the recorders log where the vehicle is as RMC and GGA
// sentences (in container files' position frames, in ASF recordings' binary stream,
// and in the unit protocol's POSITION messages). This library checks and reads them,
// and writes them.
//
// A sentence is "$" talker+type "," fields "*" two hex digits, the checksum being the
// XOR of every byte between "$" and "*". A line end (CR LF) after the checksum is
// allowed on input; the Format calls write none. Reading refuses every sentence whose
// checksum is missing or wrong, and every field out of its range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class NmeaSentenceType { Unknown, Rmc, Gga };

// What one sentence (or the sentences of one moment) says of the position.
struct NmeaFix {
  NmeaSentenceType type = NmeaSentenceType::Unknown;  // the sentence the fix was read from
  // A usable position: RMC with status A, or GGA with quality above 0, and both
  // coordinates given. When false the coordinates are 0 and mean nothing.
  bool valid = false;
  double latitude = 0;   // degrees, -90..90, north positive
  double longitude = 0;  // degrees, -180..180, east positive
  // UTC time of day in milliseconds (0..86399999) when the sentence gives one.
  std::optional<int64_t> timeOfDayMs;
  // UTC date and time as milliseconds since 1970-01-01 when both are given (RMC).
  std::optional<int64_t> utcMs;
  std::optional<double> speedKnots;  // RMC: speed over ground, >= 0
  std::optional<double> courseDeg;   // RMC: course over ground, 0..360 (true north)
  std::optional<double> altitudeM;   // GGA: antenna altitude above mean sea level
  std::optional<int> quality;        // GGA: fix quality 0..8 (0: no fix)
  std::optional<int> satellites;     // GGA: satellites in use, 0..99
  // Writing only: decimals of the minutes, 4 (about 20 cm) or 5 (for sources that
  // give a millionth of a degree).
  int minuteDecimals = 4;
};

// Reads one RMC or GGA sentence (any talker: GP, GN, GL, ...) into fix, which is
// replaced whole. True when the sentence is sound: its checksum holds and every field
// is well formed and in range; fix.valid then says whether it holds a position (RMC
// status V, GGA quality 0 and empty coordinates are sound sentences without one).
// False with a short English reason in *why (when given) otherwise, and for sentences
// of other types.
bool ParseNmeaSentence(std::string_view sentence, NmeaFix& fix, std::string* why);

// The sentences of a block of text: one per line (CR LF or LF), empty lines dropped.
std::vector<std::string_view> SplitNmeaLines(std::string_view text);

// Reads the sentences of one moment (a position frame or message: e.g. an RMC and a
// GGA) into one fix: the position and time of the first valid RMC (else of the first
// valid GGA), with altitude, quality and satellites taken from a GGA when there is
// one. True when at least one sentence was sound; sentences that are not are skipped
// (the first reason goes to *why). fix.valid as for one sentence.
bool ParseNmeaText(std::string_view text, NmeaFix& fix, std::string* why);

// Writes an RMC / GGA sentence (talker GP, no line end) for fix: status A / quality
// (fix.quality, else 1) when fix.valid, else status V / quality 0 with the position
// fields empty. Time and date fields are empty when the fix does not give them.
std::string FormatRmc(const NmeaFix& fix);
std::string FormatGga(const NmeaFix& fix);
// The payload the recorders store and send for one moment: FormatRmc, CR LF,
// FormatGga, CR LF.
std::string FormatNmeaPosition(const NmeaFix& fix);
