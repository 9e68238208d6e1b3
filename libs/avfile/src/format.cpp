#include "format.h"

#include <cstring>

#include "crc32c.h"

namespace avfile {

namespace {

// File header offsets.
constexpr size_t H_VERSION = 8, H_SIZE = 10, H_CODEC = 12, H_MASK = 16, H_FLAGS = 18, H_START = 24,
                 H_CRC = 60;
// Record header offsets.
constexpr size_t R_MARKER = 0, R_TYPE = 4, R_CHANNEL = 5, R_FLAGS = 6, R_LENGTH = 8, R_SEQUENCE = 12,
                 R_PTS = 16, R_CRC = 24, R_HEADER_CRC = 28;

void PutTime(uint8_t* p, const SYSTEMTIME& t) {
  const WORD fields[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  for (int i = 0; i < 8; ++i) Put16(p + 2 * i, fields[i]);
}

SYSTEMTIME GetTime(const uint8_t* p) {
  return SYSTEMTIME{Get16(p),      Get16(p + 2),  Get16(p + 4),  Get16(p + 6),
                    Get16(p + 8),  Get16(p + 10), Get16(p + 12), Get16(p + 14)};
}

bool LengthFits(uint8_t type, uint32_t length) {
  if (type == RECORD_POSITION) return length <= MAX_POSITION_LENGTH;
  if (IsFrameType(type)) return length <= MAX_FRAME_LENGTH;
  if (type == RECORD_INDEX) return length % INDEX_ENTRY_SIZE == 0 && length / INDEX_ENTRY_SIZE <= MAX_KEY_FRAMES;
  return type == RECORD_END && length == END_PAYLOAD_SIZE;
}

}  // namespace

void EncodeFileHeader(const FileHeader& header, uint8_t out[FILE_HEADER_SIZE]) {
  std::memset(out, 0, FILE_HEADER_SIZE);
  std::memcpy(out, FILE_MAGIC, sizeof FILE_MAGIC);
  Put16(out + H_VERSION, FORMAT_VERSION);
  Put16(out + H_SIZE, FILE_HEADER_SIZE);
  Put32(out + H_CODEC, static_cast<uint32_t>(header.codec));
  Put16(out + H_MASK, header.channelMask);
  PutTime(out + H_START, header.start);
  Put32(out + H_CRC, Crc32c(0, out, H_CRC));
}

bool DecodeFileHeader(const uint8_t in[FILE_HEADER_SIZE], FileHeader& header) {
  if (std::memcmp(in, FILE_MAGIC, sizeof FILE_MAGIC) != 0) return false;
  if (Get32(in + H_CRC) != Crc32c(0, in, H_CRC)) return false;
  if (Get16(in + H_VERSION) != FORMAT_VERSION || Get16(in + H_SIZE) != FILE_HEADER_SIZE) return false;
  if (Get16(in + H_FLAGS) != 0 || Get16(in + H_MASK) > 0xFF) return false;
  const auto codec = static_cast<int32_t>(Get32(in + H_CODEC));
  if (codec < 0 || codec > 0xFF) return false;
  header.codec = codec;
  header.channelMask = Get16(in + H_MASK);
  header.start = GetTime(in + H_START);
  return true;
}

void EncodeRecord(const RecordHeader& header, const uint8_t* payload, uint8_t out[RECORD_HEADER_SIZE]) {
  Put32(out + R_MARKER, RECORD_MARKER);
  out[R_TYPE] = header.type;
  out[R_CHANNEL] = header.channel;
  Put16(out + R_FLAGS, 0);
  Put32(out + R_LENGTH, header.length);
  Put32(out + R_SEQUENCE, header.sequence);
  Put64(out + R_PTS, header.pts);
  const uint32_t prefix = Crc32c(0, out, R_CRC);  // both checksums begin with bytes 0..23
  Put32(out + R_CRC, Crc32c(prefix, payload, header.length));
  Put32(out + R_HEADER_CRC, Crc32c(prefix, out + R_CRC, R_HEADER_CRC - R_CRC));
}

void ReadRecordFields(const uint8_t in[RECORD_HEADER_SIZE], RecordHeader& header) {
  header.type = in[R_TYPE];
  header.channel = in[R_CHANNEL];
  header.length = Get32(in + R_LENGTH);
  header.sequence = Get32(in + R_SEQUENCE);
  header.pts = Get64(in + R_PTS);
  header.crc = Get32(in + R_CRC);
}

bool DecodeRecordHeader(const uint8_t in[RECORD_HEADER_SIZE], RecordHeader& header) {
  static_assert(R_CRC == 24 && R_HEADER_CRC == 28);
  if (Get32(in + R_MARKER) != RECORD_MARKER) return false;
  const Crc32cPrefixes checksums = Crc32cOfHeader(in);
  header.prefixCrc = checksums.first24;
  header.wholeCrc = checksums.all32;
  if (Get32(in + R_HEADER_CRC) != checksums.first28) return false;
  ReadRecordFields(in, header);
  if (Get16(in + R_FLAGS) != 0 || !LengthFits(header.type, header.length)) return false;
  return IsFrameType(header.type) ? header.channel < CHANNELS : header.channel == 0;
}

bool PayloadMatches(const RecordHeader& header, const uint8_t* payload) {
  return Crc32c(header.prefixCrc, payload, header.length) == header.crc;
}

void EncodeKeyEntry(const KeyEntry& entry, uint8_t out[INDEX_ENTRY_SIZE]) {
  Put64(out, entry.offset);
  Put64(out + 8, entry.pts);
  Put32(out + 16, entry.channel);
  Put32(out + 20, 0);
}

KeyEntry DecodeKeyEntry(const uint8_t in[INDEX_ENTRY_SIZE]) {
  return KeyEntry{Get64(in), Get64(in + 8), Get32(in + 16)};
}

void EncodeEndRecord(const EndRecord& end, uint8_t out[END_PAYLOAD_SIZE]) {
  std::memset(out, 0, END_PAYLOAD_SIZE);
  Put64(out, end.indexOffset);
  Put32(out + 8, end.keyCount);
  Put32(out + 12, end.frameCount);
  Put64(out + 16, end.firstPts);
  Put64(out + 24, end.endPts);
  Put32(out + 32, end.durationMs);
  Put16(out + 36, end.channelMask);
}

EndRecord DecodeEndRecord(const uint8_t in[END_PAYLOAD_SIZE]) {
  EndRecord end;
  end.indexOffset = Get64(in);
  end.keyCount = Get32(in + 8);
  end.frameCount = Get32(in + 12);
  end.firstPts = Get64(in + 16);
  end.endPts = Get64(in + 24);
  end.durationMs = Get32(in + 32);
  end.channelMask = Get16(in + 36);
  return end;
}

}  // namespace avfile
