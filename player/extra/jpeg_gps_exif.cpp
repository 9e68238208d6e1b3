/*
 * Builds an EXIF segment that holds a position and puts it into a JPEG file. WriteJpegGpsPosition
 * drives the chain: GpsExifSegment checks the position and lays out the bytes, InsertGpsExif
 * splices them into the picture held in memory, and the result goes to a temporary file that is
 * renamed over the picture. The TIFF block inside the segment refers to its parts by offsets fixed
 * before writing starts, so the order of the writes has to match them.
 */
#include "extra/jpeg_gps_exif.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// TIFF types.
constexpr uint16_t kByte = 1, kAscii = 2, kLong = 4, kRational = 5;
constexpr uint16_t kGpsInfoTag = 0x8825;
constexpr char kExifHeader[] = "Exif\0\0";  // six bytes with its two zeros
constexpr size_t kExifHeaderSize = 6;

// A little-endian TIFF block being written.
class TiffWriter {
 public:
  void U16(uint16_t value) { Put(value, 2); }
  void U32(uint32_t value) { Put(value, 4); }
  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
  }
  // An IFD entry whose value fits in its four bytes.
  void InlineEntry(uint16_t tag, uint16_t type, uint32_t count, const void* value, size_t size) {
    U16(tag);
    U16(type);
    U32(count);
    // A value shorter than four bytes is padded with zeros, so each entry keeps its 12 bytes. size
    // must not exceed 4, or the copy runs past field.
    uint8_t field[4] = {};
    std::memcpy(field, value, size);
    Bytes(field, 4);
  }
  void OffsetEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
    U16(tag);
    U16(type);
    U32(count);
    U32(offset);
  }
  size_t Size() const { return m_bytes.size(); }
  const std::vector<uint8_t>& Data() const { return m_bytes; }

 private:
  void Put(uint32_t value, int bytes) {
    // Low byte first, to agree with the "II" mark at the start of the block.
    for (int i = 0; i < bytes; ++i) m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  std::vector<uint8_t> m_bytes;
};

// Degrees, minutes and thousandths of seconds of an angle, as three rationals.
void WriteDms(TiffWriter& tiff, double angle) {
  // The angle is rounded once, to whole thousandths of a second, and only then split, so the
  // seconds can't come out as 60.000. 10.99999999 degrees gives 39600000, which is 11, 0, 0. The
  // sign is dropped here; the N/S and E/W references carry it.
  const auto total = static_cast<uint64_t>(std::llround(std::fabs(angle) * 3600.0 * 1000.0));
  tiff.U32(static_cast<uint32_t>(total / 3600000)), tiff.U32(1);
  tiff.U32(static_cast<uint32_t>(total / 60000 % 60)), tiff.U32(1);
  tiff.U32(static_cast<uint32_t>(total % 60000)), tiff.U32(1000);
}

// The length a segment states, high byte first. It counts its own two bytes but not the marker. 0
// means the header is cut short, which the caller rejects as below 2.
size_t SegmentLength(const std::vector<uint8_t>& jpeg, size_t at) {
  return at + 4 <= jpeg.size() ? (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]) : 0;
}

}  // namespace

std::vector<uint8_t> GpsExifSegment(double latitude, double longitude) {
  // NaN compares false with every limit, so the range checks alone would let it through.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
    return {};
  // Offsets count from the start of the TIFF block, not of the segment. An IFD is a 2-byte count,
  // 12 bytes per entry and a 4-byte link to the next one: the GPS IFD starts at 26, its data at
  // 104, the longitude at 128 and the datum at 152.
  constexpr uint32_t kIfd0 = 8, kGpsIfd = kIfd0 + 2 + 12 + 4;
  constexpr uint16_t kGpsEntries = 6;
  constexpr uint32_t kData = kGpsIfd + 2 + kGpsEntries * 12 + 4;
  constexpr uint32_t kLatitude = kData, kLongitude = kLatitude + 24, kDatum = kLongitude + 24;
  static const char datum[] = "WGS-84";
  const uint8_t version[] = {2, 3, 0, 0};
  const char latitudeRef[] = {latitude < 0 ? 'S' : 'N', 0};
  const char longitudeRef[] = {longitude < 0 ? 'W' : 'E', 0};

  TiffWriter tiff;
  tiff.Bytes("II*\0", 4);
  tiff.U32(kIfd0);
  tiff.U16(1);  // IFD0: the GPS IFD's pointer alone
  tiff.OffsetEntry(kGpsInfoTag, kLong, 1, kGpsIfd);
  tiff.U32(0);
  // kGpsEntries must equal the number of entries that follow, since kData is worked out from it.
  // TIFF wants the entries in ascending order of tag.
  tiff.U16(kGpsEntries);
  tiff.InlineEntry(0x0000, kByte, 4, version, sizeof version);
  tiff.InlineEntry(0x0001, kAscii, 2, latitudeRef, sizeof latitudeRef);
  tiff.OffsetEntry(0x0002, kRational, 3, kLatitude);
  tiff.InlineEntry(0x0003, kAscii, 2, longitudeRef, sizeof longitudeRef);
  tiff.OffsetEntry(0x0004, kRational, 3, kLongitude);
  tiff.OffsetEntry(0x0012, kAscii, sizeof datum, kDatum);
  tiff.U32(0);
  // These three go in the order of kLatitude, kLongitude and kDatum; swapping or resizing one
  // makes the offsets above point at the wrong bytes.
  WriteDms(tiff, latitude);
  WriteDms(tiff, longitude);
  tiff.Bytes(datum, sizeof datum);

  // Counts itself, the EXIF header and the TIFF block, but not the marker: 2 + 6 + 159 = 167. JPEG
  // stores it high byte first, unlike the TIFF block.
  const size_t length = 2 + kExifHeaderSize + tiff.Size();
  std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  segment.insert(segment.end(), kExifHeader, kExifHeader + kExifHeaderSize);
  segment.insert(segment.end(), tiff.Data().begin(), tiff.Data().end());
  return segment;
}

bool InsertGpsExif(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment) {
  if (segment.empty() || jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  // The result is built in a copy and swapped in at the end, so a return of false halfway leaves
  // jpeg as it was.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  size_t at = 2;
  bool inserted = false;
  // The application segments after the start of image: a JFIF APP0 stays first, an
  // old EXIF segment goes; the rest of the file is copied as it is.
  while (at + 1 < jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) {
    const size_t length = SegmentLength(jpeg, at);
    if (length < 2 || at + 2 + length > jpeg.size()) return false;
    // The length check keeps the comparison inside this segment. An APP1 with another header, such
    // as XMP, is not taken for EXIF and stays.
    const bool isExif = jpeg[at + 1] == 0xE1 && length >= 2 + kExifHeaderSize &&
                        std::memcmp(&jpeg[at + 4], kExifHeader, kExifHeaderSize) == 0;
    // An APP0 counts only at offset 2, directly after the start of image; a later one is kept but
    // comes after the new segment.
    const bool isJfif = jpeg[at + 1] == 0xE0 && at == 2;
    if (!isJfif && !inserted) {
      out.insert(out.end(), segment.begin(), segment.end());
      inserted = true;
    }
    if (!isExif) out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
    at += 2 + length;
  }
  // Reached without an insertion when there was no application segment, or just the leading APP0.
  if (!inserted) out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  jpeg.swap(out);
  return true;
}

bool WriteJpegGpsPosition(const std::string& path, double latitude, double longitude, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const std::vector<uint8_t> segment = GpsExifSegment(latitude, longitude);
  if (segment.empty()) return fail("the position is out of range");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (!InsertGpsExif(jpeg, segment)) return fail(path + " is not a JPEG picture");
  const std::string temporary = path + ".gps";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    // Closed before the check, so that a write error that shows only when the buffer is flushed is
    // caught too.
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
