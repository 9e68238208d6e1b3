/*
 * Turns the container's headers, index entries and closing record into little-endian byte arrays
 * of fixed size and back. The file header and record header carry checksums, which their decoders
 * test before reading the other fields. Key entries and the closing record are payloads: their
 * decoders check nothing, so the checksum of the record around them has to be tested first. For a
 * record the order is DecodeRecordHeader, then the payload, then PayloadMatches, which continues
 * from the prefixCrc that the first call left in the header.
 */
#include "format.h"

#include <cstring>

#include "crc32c.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace avfile {

namespace {

// File header offsets.
constexpr size_t H_VERSION = 8, H_SIZE = 10, H_CODEC = 12, H_MASK = 16, H_FLAGS = 18, H_START = 24,
                 H_CRC = 60;
// Record header offsets.
constexpr size_t R_MARKER = 0, R_TYPE = 4, R_CHANNEL = 5, R_FLAGS = 6, R_LENGTH = 8, R_SEQUENCE = 12,
                 R_PTS = 16, R_CRC = 24, R_HEADER_CRC = 28;
constexpr size_t TIME_SIZE = 8 * sizeof(WORD);

void PutTime(uint8_t* p, const SYSTEMTIME& t) {
  lumo::LeWriter out(p, TIME_SIZE);
  // This order is the file layout, and GetTime has to list the fields the same way.
  for (WORD field : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
    out.U16(field);
}

SYSTEMTIME GetTime(const uint8_t* p) {
  lumo::LeReader in(p, TIME_SIZE);
  SYSTEMTIME t;
  for (WORD* field : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond,
                      &t.wMilliseconds})
    *field = in.U16();
  return t;
}

bool LengthFits(uint8_t type, uint32_t length) {
  // Tested before the general frame case, because a position is a frame type too and would
  // otherwise get the larger limit.
  if (type == RECORD_POSITION) return length <= MAX_POSITION_LENGTH;
  if (IsFrameType(type)) return length <= MAX_FRAME_LENGTH;
  // Whole entries only: 48 bytes pass as two entries, 50 fail, and 0 is an index without key
  // frames.
  if (type == RECORD_INDEX) return length % INDEX_ENTRY_SIZE == 0 && length / INDEX_ENTRY_SIZE <= MAX_KEY_FRAMES;
  return type == RECORD_END && length == END_PAYLOAD_SIZE;
}

}  // namespace

void EncodeFileHeader(const FileHeader& header, uint8_t out[FILE_HEADER_SIZE]) {
  // Bytes that no field covers, the flags among them, must be zero: the checksum takes them in,
  // and the decoder refuses flags other than 0.
  std::memset(out, 0, FILE_HEADER_SIZE);
  std::memcpy(out, FILE_MAGIC, sizeof FILE_MAGIC);
  lumo::LeWriter fields(out, FILE_HEADER_SIZE);
  fields.U16At(H_VERSION, FORMAT_VERSION);
  fields.U16At(H_SIZE, FILE_HEADER_SIZE);
  fields.U32At(H_CODEC, static_cast<uint32_t>(header.codec));
  fields.U16At(H_MASK, header.channelMask);
  PutTime(out + H_START, header.start);
  // Comes last, since it covers bytes 0..59 with the fields set above.
  fields.U32At(H_CRC, Crc32c(0, out, H_CRC));
}

bool DecodeFileHeader(const uint8_t in[FILE_HEADER_SIZE], FileHeader& header) {
  if (std::memcmp(in, FILE_MAGIC, sizeof FILE_MAGIC) != 0) return false;
  lumo::LeReader fields(in, FILE_HEADER_SIZE);
  if (fields.U32At(H_CRC) != Crc32c(0, in, H_CRC)) return false;
  if (fields.U16At(H_VERSION) != FORMAT_VERSION || fields.U16At(H_SIZE) != FILE_HEADER_SIZE) return false;
  // The mask has one bit for each of the 8 channels, so a higher bit is refused.
  if (fields.U16At(H_FLAGS) != 0 || fields.U16At(H_MASK) > 0xFF) return false;
  const auto codec = static_cast<int32_t>(fields.U32At(H_CODEC));
  // header is assigned only past this point, so a refused file header leaves the caller's copy as
  // it was.
  if (codec < 0 || codec > 0xFF) return false;
  header.codec = codec;
  header.channelMask = fields.U16At(H_MASK);
  header.start = GetTime(in + H_START);
  return true;
}

void EncodeRecord(const RecordHeader& header, const uint8_t* payload, uint8_t out[RECORD_HEADER_SIZE]) {
  lumo::LeWriter fields(out, RECORD_HEADER_SIZE);
  // These writes are sequential, so their order and widths must add up to the R_ offsets used for
  // reading: 4+1+1+2+4+4+8 puts the payload checksum at 24.
  fields.U32(RECORD_MARKER);
  fields.U8(header.type);
  fields.U8(header.channel);
  fields.U16(0);  // flags
  fields.U32(header.length);
  fields.U32(header.sequence);
  fields.U64(header.pts);
  const uint32_t prefix = Crc32c(0, out, R_CRC);  // both checksums begin with bytes 0..23
  fields.U32(Crc32c(prefix, payload, header.length));
  // Goes on over bytes 24..27, the payload checksum just written, so a damaged stored checksum
  // shows before the payload is read.
  fields.U32(Crc32c(prefix, out + R_CRC, R_HEADER_CRC - R_CRC));
}

// Leaves prefixCrc and wholeCrc alone, so a header filled only here is not ready for
// PayloadMatches.
void ReadRecordFields(const uint8_t in[RECORD_HEADER_SIZE], RecordHeader& header) {
  lumo::LeReader fields(in, RECORD_HEADER_SIZE);
  header.type = in[R_TYPE];
  header.channel = in[R_CHANNEL];
  header.length = fields.U32At(R_LENGTH);
  header.sequence = fields.U32At(R_SEQUENCE);
  header.pts = fields.U64At(R_PTS);
  header.crc = fields.U32At(R_CRC);
}

bool DecodeRecordHeader(const uint8_t in[RECORD_HEADER_SIZE], RecordHeader& header) {
  // Crc32cOfHeader stops at fixed lengths, 24 and 28 among them, so the two checksum fields cannot
  // move without it.
  static_assert(R_CRC == 24 && R_HEADER_CRC == 28);
  lumo::LeReader fields(in, RECORD_HEADER_SIZE);
  if (fields.U32At(R_MARKER) != RECORD_MARKER) return false;
  const Crc32cPrefixes checksums = Crc32cOfHeader(in);
  // Set before the checks are through: after a false result header may be partly filled.
  header.prefixCrc = checksums.first24;
  header.wholeCrc = checksums.all32;
  if (fields.U32At(R_HEADER_CRC) != checksums.first28) return false;
  ReadRecordFields(in, header);
  if (fields.U16At(R_FLAGS) != 0 || !LengthFits(header.type, header.length)) return false;
  // Frame kinds not known here pass as well, so that a reader can step over them by their length.
  return IsFrameType(header.type) ? header.channel < CHANNELS : header.channel == 0;
}

bool PayloadMatches(const RecordHeader& header, const uint8_t* payload) {
  // Starting from the prefix ties the payload to its header: the same bytes behind another
  // sequence or time stamp give another checksum.
  return Crc32c(header.prefixCrc, payload, header.length) == header.crc;
}

void EncodeKeyEntry(const KeyEntry& entry, uint8_t out[INDEX_ENTRY_SIZE]) {
  lumo::LeWriter fields(out, INDEX_ENTRY_SIZE);
  fields.U64(entry.offset);
  fields.U64(entry.pts);
  fields.U32(entry.channel);
  // Fills the entry up: 8+8+4 bytes of fields and these 4 make 24.
  fields.U32(0);
}

KeyEntry DecodeKeyEntry(const uint8_t in[INDEX_ENTRY_SIZE]) {
  lumo::LeReader fields(in, INDEX_ENTRY_SIZE);
  KeyEntry entry;
  entry.offset = fields.U64();
  entry.pts = fields.U64();
  entry.channel = fields.U32();
  return entry;
}

void EncodeEndRecord(const EndRecord& end, uint8_t out[END_PAYLOAD_SIZE]) {
  // The fields below take 38 of the 48 bytes; the last 10 stay zero.
  std::memset(out, 0, END_PAYLOAD_SIZE);
  lumo::LeWriter fields(out, END_PAYLOAD_SIZE);
  fields.U64(end.indexOffset);
  fields.U32(end.keyCount);
  fields.U32(end.frameCount);
  fields.U64(end.firstPts);
  fields.U64(end.endPts);
  fields.U32(end.durationMs);
  fields.U16(end.channelMask);
}

EndRecord DecodeEndRecord(const uint8_t in[END_PAYLOAD_SIZE]) {
  // Reads in the order EncodeEndRecord writes, and does not look at the bytes after the mask.
  lumo::LeReader fields(in, END_PAYLOAD_SIZE);
  EndRecord end;
  end.indexOffset = fields.U64();
  end.keyCount = fields.U32();
  end.frameCount = fields.U32();
  end.firstPts = fields.U64();
  end.endPts = fields.U64();
  end.durationMs = fields.U32();
  end.channelMask = fields.U16();
  return end;
}

}  // namespace avfile
