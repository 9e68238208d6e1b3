/*
 * Builds, finds and replaces the EXIF block of a JPEG held in memory, and rewrites a picture file
 * with changed EXIF data. Writing lays out a little-endian TIFF block in which each offset is
 * worked out before the bytes are appended, so the size calculation and the writer have to agree.
 * Reading follows the same layout back through bounds-checked reads, from the first IFD to the
 * EXIF and GPS ones it points to. The file rewrite joins both directions: read, let the caller
 * change the values, build a segment, splice it in, then swap the file by rename.
 */
#include "exif/jpeg_exif.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace {

// TIFF types and the tags this writer uses.
constexpr uint16_t kByte = 1, kAscii = 2, kLong = 4, kRational = 5;
constexpr uint16_t kImageDescription = 0x010E, kExifIfdTag = 0x8769, kGpsIfdTag = 0x8825;
constexpr uint16_t kDateTimeOriginal = 0x9003, kOffsetTimeOriginal = 0x9011, kSubSecTimeOriginal = 0x9291;
constexpr char kExifHeader[] = "Exif\0\0";  // six bytes with its two zeros
constexpr size_t kExifHeaderSize = 6;
constexpr size_t kMaxSegment = 65533;  // an APP1 length field's reach

// TIFF entries, little-endian: IFDs whose larger values go to a data area after them.
void PutEntry(lumo::LeWriter& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t valueOrOffset) {
  out.U16(tag);
  out.U16(type);
  out.U32(count);
  out.U32(valueOrOffset);
}

// An entry whose value fits in its four bytes.
void PutInline(lumo::LeWriter& out, uint16_t tag, uint16_t type, uint32_t count, const void* value, size_t size) {
  out.U16(tag);
  out.U16(type);
  out.U32(count);
  out.Bytes(value, size);
  out.Zeros(4 - size);
}

// Degrees, minutes and thousandths of seconds of an angle, as three rationals.
void PutDms(std::vector<uint8_t>& data, double angle) {
  lumo::LeWriter out(data);
  const auto total = static_cast<uint64_t>(std::llround(std::fabs(angle) * 3600.0 * 1000.0));
  out.U32(static_cast<uint32_t>(total / 3600000)), out.U32(1);
  out.U32(static_cast<uint32_t>(total / 60000 % 60)), out.U32(1);
  out.U32(static_cast<uint32_t>(total % 60000)), out.U32(1000);
}

struct AsciiTag {
  uint16_t tag;
  std::string text;
};

// One IFD of ASCII values and pointers at offset `at`, its data after it; the pointers
// (to other IFDs) are given with their offsets.
void PutIfd(std::vector<uint8_t>& tiff, uint32_t at, const std::vector<AsciiTag>& texts,
            const std::vector<std::pair<uint16_t, uint32_t>>& pointers) {
  lumo::LeWriter out(tiff);
  const uint16_t count = static_cast<uint16_t>(texts.size() + pointers.size());
  // The data area starts after the count (2 bytes), the entries (12 each) and the next-IFD link
  // (4). With at = 8 and two entries that is 8 + 2 + 24 + 4 = 38.
  uint32_t data = at + 2 + 12u * count + 4;
  std::vector<uint8_t> area;
  out.U16(count);
  // Entries in tag order, as TIFF wants.
  size_t t = 0, p = 0;
  while (t < texts.size() || p < pointers.size()) {
    // Takes the pointer when its tag is the lower one or no texts are left, as in a merge of two
    // sorted lists.
    if (p < pointers.size() && (t == texts.size() || pointers[p].first < texts[t].tag)) {
      PutEntry(out, pointers[p].first, kLong, 1, pointers[p].second);
      ++p;
      continue;
    }
    const std::string& text = texts[t].text;
    // The count of an ASCII value includes its closing zero, so "123" takes 4 bytes and still fits
    // inline.
    const uint32_t length = static_cast<uint32_t>(text.size() + 1);
    if (length <= 4) {
      PutInline(out, texts[t].tag, kAscii, length, text.c_str(), length);
    } else {
      PutEntry(out, texts[t].tag, kAscii, length, data + static_cast<uint32_t>(area.size()));
      area.insert(area.end(), text.c_str(), text.c_str() + length);
      if (area.size() & 1) area.push_back(0);  // values start at even offsets
    }
    ++t;
  }
  out.U32(0);  // no next IFD
  tiff.insert(tiff.end(), area.begin(), area.end());
}

// Bytes PutIfd will append for this IFD; entries counts the pointers too, texts only the strings.
// Padding must match PutIfd: a 4-character text needs 5 bytes with its zero and takes (4 + 2) & ~1
// = 6, a 5-character one also takes 6. A mismatch would shift the offsets of the IFDs that follow.
uint32_t IfdSize(size_t entries, const std::vector<AsciiTag>& texts) {
  uint32_t size = static_cast<uint32_t>(2 + 12 * entries + 4);
  for (const AsciiTag& t : texts)
    if (t.text.size() + 1 > 4) size += static_cast<uint32_t>((t.text.size() + 2) & ~size_t{1});
  return size;
}

// Little-endian reads within the TIFF block; false past its end.
bool Get(const uint8_t* tiff, size_t size, size_t at, int bytes, uint32_t& value) {
  lumo::LeReader in(tiff, size);
  value = static_cast<uint32_t>(in.UintAt(at, bytes));
  return in.Ok();
}

// The entries of the IFD at `at`: ASCII texts by tag, pointers by tag, GPS rationals.
bool ReadIfd(const uint8_t* tiff, size_t size, uint32_t at, JpegExif& exif, uint32_t* exifIfd, uint32_t* gpsIfd,
             double* latitude, double* longitude, char* latitudeRef, char* longitudeRef) {
  uint32_t count = 0;
  // The cap of 64 entries bounds the loop when the offset leads to arbitrary bytes.
  if (!Get(tiff, size, at, 2, count) || count > 64) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = at + 2 + 12 * i;
    uint32_t tag, type, n, value;
    if (!Get(tiff, size, entry, 2, tag) || !Get(tiff, size, entry + 2, 2, type) || !Get(tiff, size, entry + 4, 4, n) ||
        !Get(tiff, size, entry + 8, 4, value))
      return false;
    auto text = [&]() -> std::string {
      // Up to four bytes sit in the entry's own value field; longer text lies at the offset stored
      // there. The text ends at its first zero or after n bytes, so a missing terminator does no
      // harm.
      const size_t from = n <= 4 ? entry + 8 : value;
      if (n == 0 || from + n > size) return {};
      return std::string(reinterpret_cast<const char*>(tiff + from), strnlen(reinterpret_cast<const char*>(tiff + from), n));
    };
    // Sums degrees, minutes / 60 and seconds / 3600: 48/1, 51/1, 29880/1000 gives 48.8583. A zero
    // denominator or a read past the end yields NaN, which the caller's isfinite test turns into
    // "no position".
    auto angle = [&]() -> double {
      double degrees = 0;
      for (uint32_t k = 0; k < 3; ++k) {
        uint32_t num = 0, den = 0;
        if (!Get(tiff, size, value + 8 * k, 4, num) || !Get(tiff, size, value + 8 * k + 4, 4, den) || den == 0) return std::nan("");
        degrees += static_cast<double>(num) / den / std::pow(60.0, k);
      }
      return degrees;
    };
    if (type == kAscii && tag == kImageDescription && exifIfd) exif.description = text();
    if (type == kAscii && tag == kDateTimeOriginal) exif.dateTime = text();
    if (type == kAscii && tag == kOffsetTimeOriginal) exif.utcOffset = text();
    if (type == kAscii && tag == kSubSecTimeOriginal) {
      const std::string ms = text();
      // Only exactly three digits count as milliseconds: "045" gives 45, while "45" gives -1. The
      // digit test also keeps std::stoi from throwing.
      exif.subSecondMs = ms.size() == 3 && ms.find_first_not_of("0123456789") == std::string::npos ? std::stoi(ms) : -1;
    }
    if (type == kLong && tag == kExifIfdTag && exifIfd) *exifIfd = value;
    if (type == kLong && tag == kGpsIfdTag && gpsIfd) *gpsIfd = value;
    // An empty text yields a zero character here, which later counts as north (or east), as only
    // 'S' and 'W' flip the sign.
    if (latitude && type == kAscii && tag == 1) *latitudeRef = text().c_str()[0];
    if (latitude && type == kAscii && tag == 3) *longitudeRef = text().c_str()[0];
    if (latitude && type == kRational && tag == 2 && n == 3) *latitude = angle();
    if (latitude && type == kRational && tag == 4 && n == 3) *longitude = angle();
  }
  return true;
}

// The big-endian length after a segment's marker; 0 past the end.
size_t SegmentLength(const std::vector<uint8_t>& jpeg, size_t at) { return lumo::BeReader(jpeg).U16At(at + 2); }

}  // namespace

// Returns the whole APP1 segment, marker included, or an empty vector when the position is not
// finite or out of range, or when the result is too long for one segment.
std::vector<uint8_t> JpegExifSegment(const JpegExif& exif) {
  if (exif.position) {
    const double lat = exif.position->latitude, lon = exif.position->longitude;
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) return {};
  }
  std::vector<AsciiTag> ifd0, exifTags;
  // Empty texts get no entry at all. The pushes below follow ascending tag order, which PutIfd
  // relies on.
  if (!exif.description.empty()) ifd0.push_back({kImageDescription, exif.description});
  if (!exif.dateTime.empty()) exifTags.push_back({kDateTimeOriginal, exif.dateTime});
  if (!exif.utcOffset.empty()) exifTags.push_back({kOffsetTimeOriginal, exif.utcOffset});
  if (exif.subSecondMs >= 0 && exif.subSecondMs <= 999) {
    char ms[4];
    std::snprintf(ms, sizeof ms, "%03d", exif.subSecondMs);
    exifTags.push_back({kSubSecTimeOriginal, ms});
  }
  const bool withExif = !exifTags.empty(), withGps = exif.position.has_value();
  const size_t ifd0Entries = ifd0.size() + (withExif ? 1 : 0) + (withGps ? 1 : 0);
  // The first IFD directly follows the 8-byte TIFF header. The others are placed by adding up
  // sizes, in the order they are appended below: first IFD, EXIF, GPS.
  const uint32_t ifd0At = 8;
  const uint32_t exifAt = ifd0At + IfdSize(ifd0Entries, ifd0);
  const uint32_t gpsAt = exifAt + (withExif ? IfdSize(exifTags.size(), exifTags) : 0);
  std::vector<std::pair<uint16_t, uint32_t>> pointers;
  if (withExif) pointers.push_back({kExifIfdTag, exifAt});
  if (withGps) pointers.push_back({kGpsIfdTag, gpsAt});

  std::vector<uint8_t> tiff = {'I', 'I', '*', 0};
  lumo::LeWriter(tiff).U32(ifd0At);
  PutIfd(tiff, ifd0At, ifd0, pointers);
  if (withExif) PutIfd(tiff, exifAt, exifTags, {});
  if (withGps) {
    constexpr uint16_t kGpsEntries = 6;
    // The GPS data area holds two angles of three 8-byte rationals, 24 bytes each, then the datum
    // text. The appends after the entries must keep this order.
    const uint32_t data = gpsAt + 2 + kGpsEntries * 12 + 4;
    const uint32_t latitudeAt = data, longitudeAt = data + 24, datumAt = data + 48;
    static const char datum[] = "WGS-84";
    const uint8_t version[] = {2, 3, 0, 0};
    const char latitudeRef[] = {exif.position->latitude < 0 ? 'S' : 'N', 0};
    const char longitudeRef[] = {exif.position->longitude < 0 ? 'W' : 'E', 0};
    lumo::LeWriter out(tiff);
    out.U16(kGpsEntries);
    PutInline(out, 0x0000, kByte, 4, version, sizeof version);
    PutInline(out, 0x0001, kAscii, 2, latitudeRef, sizeof latitudeRef);
    PutEntry(out, 0x0002, kRational, 3, latitudeAt);
    PutInline(out, 0x0003, kAscii, 2, longitudeRef, sizeof longitudeRef);
    PutEntry(out, 0x0004, kRational, 3, longitudeAt);
    PutEntry(out, 0x0012, kAscii, sizeof datum, datumAt);
    out.U32(0);
    PutDms(tiff, exif.position->latitude);
    PutDms(tiff, exif.position->longitude);
    tiff.insert(tiff.end(), datum, datum + sizeof datum);
  }
  // The length field counts itself and what follows, but not the two marker bytes.
  const size_t length = 2 + kExifHeaderSize + tiff.size();
  if (length > kMaxSegment) return {};
  lumo::BeWriter segment;
  segment.U16(0xFFE1);  // APP1
  segment.U16(static_cast<uint16_t>(length));
  segment.Bytes(kExifHeader, kExifHeaderSize);
  segment.Bytes(tiff.data(), tiff.size());
  return std::move(segment.Result());
}

// Accepts a segment with its marker and length or just its payload. exif is reset once the TIFF
// header is accepted, so a failure after that can leave it partly filled.
bool ReadJpegExifSegment(const uint8_t* segment, size_t size, JpegExif& exif) {
  if (size >= 4 && segment[0] == 0xFF && segment[1] == 0xE1) segment += 4, size -= 4;
  if (size < kExifHeaderSize + 8 || std::memcmp(segment, kExifHeader, kExifHeaderSize) != 0) return false;
  const uint8_t* tiff = segment + kExifHeaderSize;
  const size_t tiffSize = size - kExifHeaderSize;
  uint32_t ifd0 = 0;
  // Only little-endian blocks are read; "MM" ones return false.
  if (std::memcmp(tiff, "II*\0", 4) != 0 || !Get(tiff, tiffSize, 4, 4, ifd0)) return false;
  exif = JpegExif{};
  uint32_t exifIfd = 0, gpsIfd = 0;
  if (!ReadIfd(tiff, tiffSize, ifd0, exif, &exifIfd, &gpsIfd, nullptr, nullptr, nullptr, nullptr)) return false;
  if (exifIfd && !ReadIfd(tiff, tiffSize, exifIfd, exif, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return false;
  if (gpsIfd) {
    double latitude = NAN, longitude = NAN;
    char latitudeRef = 'N', longitudeRef = 'E';
    if (!ReadIfd(tiff, tiffSize, gpsIfd, exif, nullptr, nullptr, &latitude, &longitude, &latitudeRef, &longitudeRef))
      return false;
    if (std::isfinite(latitude) && std::isfinite(longitude))
      exif.position = JpegExif::Position{latitudeRef == 'S' ? -latitude : latitude,
                                         longitudeRef == 'W' ? -longitude : longitude};
  }
  return true;
}

bool ReadJpegExif(const std::vector<uint8_t>& jpeg, JpegExif& exif) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  // Walks the run of APP0 to APP15 segments after the start of image and stops at the first other
  // marker. An APP1 that is not EXIF is stepped over.
  for (size_t at = 2; at + 1 < jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF;) {
    const size_t length = SegmentLength(jpeg, at);
    // The length includes its own two bytes, so less than 2 is malformed; this also catches the 0
    // of a read past the end.
    if (length < 2 || at + 2 + length > jpeg.size()) return false;
    if (jpeg[at + 1] == 0xE1 && ReadJpegExifSegment(&jpeg[at], 2 + length, exif)) return true;
    at += 2 + length;
  }
  return false;
}

// Builds the result in a copy and swaps at the end, so jpeg is untouched when false is returned.
bool InsertJpegExif(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment) {
  if (segment.empty() || jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  size_t at = 2;
  bool inserted = false;
  // The application segments after the start of image: a JFIF APP0 stays first, an
  // old EXIF segment goes; the rest of the file is copied as it is.
  while (at + 1 < jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) {
    const size_t length = SegmentLength(jpeg, at);
    if (length < 2 || at + 2 + length > jpeg.size()) return false;
    const bool isExif = jpeg[at + 1] == 0xE1 && length >= 2 + kExifHeaderSize &&
                        std::memcmp(&jpeg[at + 4], kExifHeader, kExifHeaderSize) == 0;
    const bool isJfif = jpeg[at + 1] == 0xE0 && at == 2;
    // The new segment goes before the first segment that is not a leading APP0, so it comes ahead
    // of other APP1 data.
    if (!isJfif && !inserted) {
      out.insert(out.end(), segment.begin(), segment.end());
      inserted = true;
    }
    if (!isExif) out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
    at += 2 + length;
  }
  // Reached when there were no application segments, or only a leading APP0.
  if (!inserted) out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  jpeg.swap(out);
  return true;
}

bool RewriteJpegExif(const std::string& path, const std::function<void(JpegExif&)>& change, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  JpegExif exif;
  ReadJpegExif(jpeg, exif);  // what the picture says already stays unless changed
  change(exif);
  const std::vector<uint8_t> segment = JpegExifSegment(exif);
  if (segment.empty()) return fail("the position is out of range");
  if (!InsertJpegExif(jpeg, segment)) return fail(path + " is not a JPEG picture");
  // Written beside the picture, so the rename stays within one directory and the original remains
  // whole until then.
  const std::string temporary = path + ".exif";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    // Closing flushes the buffer, so a late write error shows up in the test below.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return fail("cannot write " + temporary);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return fail("cannot replace " + path);
  }
  return true;
}
