/*
 * Reads an ASF file as a sequence of media frames. Open runs ReadHeader, which parses the header,
 * works out how many packets are really there, loads the index and derives the duration. ReadFrame
 * then takes payloads from the packet that LoadPacket read, joins them per stream in m_objects and
 * lets Emit copy out each finished object. Seek scans packets for a starting point and ends in
 * PlaceAt, which resets the reading state. The scans and ReadFrame share m_packet and m_payloads,
 * so each LoadPacket invalidates earlier payloads.
 */
#include "asf_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "asf/asf_info_date.h"
#include "asf_fields.h"
#include "platform/date_time.h"
#include "h264_parameter_sets.h"

namespace {

constexpr size_t kObjectHeaderBytes = 24;
constexpr uint64_t kMaxHeaderBytes = 64 << 20;
constexpr int64_t kTailPackets = 256;  // scanned for the duration of an unfinished file
constexpr int kMaxTrailingObjects = 16;
constexpr size_t kReadBufferBytes = 32 << 10;  // ten packets: small enough for seeks

// Moves the file position without updating m_filePos. That holds because its calls all come before
// the first LoadPacket, which starts from an unknown position.
bool ReadAt(FILE* file, int64_t offset, void* out, size_t bytes) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(out, 1, bytes, file) == bytes;
}

// The recording time (a wall-clock time) from the file's creation date (UTC) in this
// computer's zone, for files that do not carry the recorders' own field. All zero when
// the date is unset or out of the bytes' range.
void DateFromCreationTime(uint64_t creationTime, ASF_AUDIO_PARAMS& out) {
  if (creationTime <= static_cast<uint64_t>(lumo::kFileTimeOfUnixEpoch)) return;
  const std::optional<lumo::LocalTime> local = lumo::LocalFromUnix(lumo::UnixFromFileTime(creationTime));
  // The year is kept as a signed byte counted from 2000, so 2127 is the last one that fits.
  if (!local || local->civil.year - 2000 > 127) return;
  SetAsfInfoDate(out, local->civil);
}

}  // namespace

// The body runs before the members are destroyed, so the buffer given to setvbuf still exists
// while fclose uses it.
CAsfReader::~CAsfReader() {
  if (m_file) fclose(m_file);
}

// `out` is assigned only on success; on an error the half-open reader is destroyed here and closes
// its file.
int CAsfReader::Open(const char* path, std::unique_ptr<CAsfReader>& out) {
  std::unique_ptr<CAsfReader> reader(new CAsfReader);
  reader->m_file = fopen(path, "rb");
  if (!reader->m_file) return ASF_ERR_OPEN;
  // Packets are read one after another: many to a system call, not one each.
  reader->m_fileBuffer.resize(kReadBufferBytes);
  // setvbuf has to come before any other operation on the stream, hence before ReadHeader.
  setvbuf(reader->m_file, reader->m_fileBuffer.data(), _IOFBF, kReadBufferBytes);
  const int result = reader->ReadHeader();
  if (result != ASF_OK) return result;
  out = std::move(reader);
  return ASF_OK;
}

int CAsfReader::ReadHeader() {
  if (fseeko(m_file, 0, SEEK_END) != 0) return ASF_ERR_IO;
  m_fileBytes = ftello(m_file);
  uint8_t start[kObjectHeaderBytes];
  if (m_fileBytes < static_cast<int64_t>(kObjectHeaderBytes) || !ReadAt(m_file, 0, start, sizeof start))
    return ASF_ERR_FORMAT;
  lumo::LeReader head(start, sizeof start);
  if (!ReadGuid(head, asf_guid::kHeader)) return ASF_ERR_FORMAT;
  const uint64_t headerBytes = head.U64();
  // 30 bytes are the object header, the 4-byte count and 2 reserved bytes. The upper limit is
  // tested before the addition, which therefore cannot wrap, and it also bounds the allocation
  // below.
  if (headerBytes < 30 || headerBytes > kMaxHeaderBytes ||
      headerBytes + kDataObjectHeaderBytes > static_cast<uint64_t>(m_fileBytes))
    return ASF_ERR_FORMAT;
  std::vector<uint8_t> header(headerBytes);
  if (!ReadAt(m_file, 0, header.data(), header.size())) return ASF_ERR_IO;
  const int parsed = ParseAsfHeader(header.data(), header.size(), m_header);
  if (parsed != ASF_OK) return parsed;

  uint8_t dataHeader[kDataObjectHeaderBytes];
  if (!ReadAt(m_file, static_cast<int64_t>(headerBytes), dataHeader, sizeof dataHeader)) return ASF_ERR_IO;
  lumo::LeReader data(dataHeader, sizeof dataHeader);
  if (!ReadGuid(data, asf_guid::kData)) return ASF_ERR_FORMAT;
  const uint64_t dataBytes = data.U64();
  data.Skip(16);
  const uint64_t declaredPackets = data.U64();
  m_dataStart = static_cast<int64_t>(headerBytes + kDataObjectHeaderBytes);

  // What the file really holds bounds what the header says: a recorder that lost
  // power leaves zero counts (and the broadcast flag), a copy cut short fewer packets.
  const uint64_t packetSize = m_header.packetSize;
  // ParseAsfHeader accepts no packet size below 16, so this never divides by zero. A partial
  // packet at the end is rounded away.
  const uint64_t available = static_cast<uint64_t>(m_fileBytes - m_dataStart) / packetSize;
  // Compared without adding to dataBytes, so that an absurd size cannot wrap past the check.
  const bool sizeKnown = dataBytes >= kDataObjectHeaderBytes &&
                         dataBytes <= static_cast<uint64_t>(m_fileBytes) - headerBytes;
  const uint64_t inObject = sizeKnown ? (dataBytes - kDataObjectHeaderBytes) / packetSize : available;
  const bool unfinished = (m_header.flags & kAsfFlagBroadcast) != 0 || declaredPackets == 0;
  // A file that declares 1000 packets but holds 800 gets 800 and counts as recovered. An
  // unfinished one gets whatever fits.
  uint64_t packets = unfinished ? inObject : std::min(declaredPackets, inObject);
  m_recovered = unfinished ? packets > 0 : declaredPackets > inObject;
  m_packetCount = static_cast<int64_t>(packets);
  // The buffer's size serves as the packet size in LoadPacket, so it must not change afterwards.
  m_packet.resize(packetSize);
  // No offset equals -1, so the first LoadPacket is sure to seek.
  m_filePos = -1;

  for (const AsfStreamInfo& s : m_header.streams)
    if (s.type == AsfStreamType::Video) {
      m_videoNumber = s.number;
      m_prependParameterSets = IsAnnexBH264Header(s.fourcc, s.codecData.data(), s.codecData.size());
      break;
    }
  // The index lies behind the data object, so it can be found only when that object's size is
  // believable.
  if (sizeKnown) ReadIndex(static_cast<int64_t>(headerBytes + dataBytes));
  // This comes last because it may load packets, which needs the packet count, start and buffer
  // set above.
  DeriveDuration();
  return ASF_OK;
}

// Looks through the objects after the data for a simple index. Each early return leaves m_index
// empty, and Seek then scans from the first packet.
void CAsfReader::ReadIndex(int64_t from) {
  int64_t pos = from;
  for (int i = 0; i < kMaxTrailingObjects && pos + static_cast<int64_t>(kObjectHeaderBytes) <= m_fileBytes; ++i) {
    uint8_t head[kObjectHeaderBytes + 16 + 8 + 4 + 4];
    // The last object may be shorter than the 56 bytes of a full index header, so only what the
    // file still holds is read.
    const size_t headBytes = static_cast<size_t>(std::min<int64_t>(sizeof head, m_fileBytes - pos));
    if (!ReadAt(m_file, pos, head, headBytes)) return;
    lumo::LeReader in(head, headBytes);
    const uint8_t* guid = in.Bytes(16);
    const uint64_t size = in.U64();
    // The minimum size also guarantees that pos moves forward with each object.
    if (size < kObjectHeaderBytes || size > static_cast<uint64_t>(m_fileBytes - pos)) return;
    if (asf_guid::kSimpleIndex.Matches(guid)) {
      if (size < sizeof head) return;
      in.Skip(16);
      const uint64_t interval = in.U64();
      in.U32();
      // An entry is 6 bytes, a packet number and a count. An object of 656 bytes has room for (656
      // - 56) / 6 = 100, whatever it declares.
      const uint64_t count = std::min<uint64_t>(in.U32(), (size - sizeof head) / 6);
      // The interval is in 100 ns units. One below a millisecond would become 0, and Seek divides
      // by it.
      if (!in.Ok() || interval / 10000 == 0 || count == 0) return;
      std::vector<uint8_t> entries(count * 6);
      if (!ReadAt(m_file, pos + static_cast<int64_t>(sizeof head), entries.data(), entries.size())) return;
      std::vector<uint32_t> index(count);
      lumo::LeReader entry(entries);
      for (uint64_t e = 0; e < count; ++e) {
        index[e] = entry.U32();
        entry.U16();  // packet count
        // An index that points outside the packets is not to be trusted at all.
        if (index[e] >= m_packetCount) return;
      }
      // Members are set only after each entry has passed, so a rejected index leaves nothing
      // behind.
      m_indexIntervalMs = static_cast<int64_t>(interval / 10000);
      m_index = std::move(index);
      return;
    }
    pos += static_cast<int64_t>(size);
  }
}

void CAsfReader::DeriveDuration() {
  // Presentation times are 32-bit, so the preroll is capped to the same range; the cap also keeps
  // the signed conversion in range.
  const int64_t preroll = static_cast<int64_t>(std::min<uint64_t>(m_header.prerollMs, UINT32_MAX));
  if (!m_recovered && (m_header.flags & kAsfFlagBroadcast) == 0 && m_header.playDuration > 0) {
    // The play duration is in 100 ns units and includes the preroll: 630000000 is 63000 ms, and a
    // preroll of 3000 leaves 60000.
    m_durationMs = std::max<int64_t>(0, static_cast<int64_t>(m_header.playDuration / 10000) - preroll);
    return;
  }
  int64_t last = -1;
  for (int64_t p = std::max<int64_t>(0, m_packetCount - kTailPackets); p < m_packetCount; ++p) {
    if (!LoadPacket(p)) break;
    // The greatest time is kept, not the last one met, since payloads of different streams need
    // not be in time order.
    for (const AsfPayload& payload : m_payloads) last = std::max<int64_t>(last, payload.presentationMs);
  }
  m_durationMs = last < 0 ? 0 : std::max<int64_t>(0, last - preroll);
  m_recovered = true;
  // Forgetting the scanned packet makes ReadFrame begin at m_nextPacket, which the scan does not
  // touch.
  m_payloads.clear();
  m_loadedPacket = -1;
}

bool CAsfReader::LoadPacket(int64_t index) {
  m_payloads.clear();
  m_loadedPacket = -1;
  if (index < 0 || index >= m_packetCount) return false;
  const int64_t offset = m_dataStart + index * static_cast<int64_t>(m_packet.size());
  // Sequential reads skip the seek, which could throw away what stdio has buffered.
  if (m_filePos != offset && fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  if (fread(m_packet.data(), 1, m_packet.size(), m_file) != m_packet.size()) {
    m_filePos = -1;
    return false;
  }
  m_filePos = offset + static_cast<int64_t>(m_packet.size());
  m_loadedPacket = index;
  // A damaged packet still counts as loaded and returns true, so callers go on to the next one
  // instead of seeing the end.
  if (!ParseAsfPacket(m_packet.data(), m_packet.size(), m_payloads, nullptr)) m_payloads.clear();
  return true;
}

const AsfStreamInfo* CAsfReader::Stream(int number) const {
  for (const AsfStreamInfo& s : m_header.streams)
    if (s.number == number) return &s;
  return nullptr;
}

void CAsfReader::FillFileInfo(ASF_FILEINFO& info) const {
  info = ASF_FILEINFO{};
  info.fileBytes = m_fileBytes;
  info.dataPackets = m_packetCount;
  info.durationMs = m_durationMs;
  info.prerollMs = static_cast<int64_t>(std::min<uint64_t>(m_header.prerollMs, UINT32_MAX));
  info.creationTime = static_cast<int64_t>(m_header.creationTime);
  info.packetBytes = m_header.packetSize;
  info.maxBitrate = m_header.maxBitrate;
  info.fileFlags = m_header.flags;
  info.streamCount = static_cast<int32_t>(m_header.streams.size());
  info.indexEntries = static_cast<int32_t>(m_index.size());
  info.recovered = m_recovered ? 1 : 0;
  // 3725000 ms is 3725 seconds, shown as 1 hour, 2 minutes and 5 seconds.
  const int64_t seconds = m_durationMs / 1000;
  info.durationHours = static_cast<int32_t>(std::min<int64_t>(seconds / 3600, INT32_MAX));
  info.durationMinutes = static_cast<int32_t>(seconds / 60 % 60);
  info.durationSeconds = static_cast<int32_t>(seconds % 60);
  info.videoStream = 0;
  for (const AsfStreamInfo& s : m_header.streams) {
    // No stream has number 0, so nothing matches here when the file has no video.
    if (s.number == m_videoNumber) {
      ASF_VIDEO_PARAMS& v = info.videoParams;
      v.videoCodec = s.fourcc;
      v.videoWidth = s.width;
      v.videoHeight = s.height;
      v.hasVideoParams = 1;
      // Adding half the divisor rounds to the nearest rate: 333667 units per frame give 30, where
      // plain division would give 29.
      if (s.timePerFrame > 0) v.frameRate = static_cast<int32_t>((10000000 + s.timePerFrame / 2) / s.timePerFrame);
      v.videoStandard = m_header.videoStandard ? static_cast<int32_t>(*m_header.videoStandard) : 0;
    } else if (s.type == AsfStreamType::Audio && info.audioStream == 0) {
      info.audioStream = s.number;
      ASF_AUDIO_PARAMS& a = info.audioParams;
      a.voiceCodec = s.voiceFrames ? static_cast<int32_t>(s.voiceCodec) : 0;
      a.formatTag = s.voiceFrames ? 0 : s.formatTag;
      a.channels = s.channels;
      a.sampleRate = static_cast<int32_t>(std::min<uint32_t>(s.sampleRate, INT32_MAX));
      a.bitsPerSample = s.bitsPerSample;
      a.frameBytes = s.blockAlign;
      a.bytesPerSecond = static_cast<int32_t>(std::min<uint32_t>(s.bytesPerSecond, INT32_MAX));
      a.hasAudioParams = 1;
    } else if (s.type == AsfStreamType::Binary && info.binaryStream == 0) {
      info.binaryStream = s.number;
    }
  }
  // The date goes into the audio parameters even when the file has no audio stream.
  ASF_AUDIO_PARAMS& a = info.audioParams;
  if (m_header.recordingTime) {
    const std::vector<uint8_t>& t = *m_header.recordingTime;
    a.infoYear = static_cast<int8_t>(t[0]);
    a.infoMonth = static_cast<int8_t>(t[1]);
    a.infoDay = static_cast<int8_t>(t[2]);
    a.infoHour = static_cast<int8_t>(t[3]);
    a.infoMinute = static_cast<int8_t>(t[4]);
    a.infoSecond = static_cast<int8_t>(t[5]);
  } else {
    DateFromCreationTime(m_header.creationTime, a);
  }
}

// Drops half-built objects, so that pieces from before a seek never join pieces from after it.
// Clearing keeps the vectors' capacity for reuse.
void CAsfReader::ResetObjects() {
  for (Partial& p : m_objects) {
    p.active = false;
    p.bytes.clear();
  }
}

// The stream must be a known one, which ReadFrame checks beforehand. The data may lie in m_packet,
// which the next load overwrites, so the frame gets a malloc'd copy that passes to the caller.
int CAsfReader::Emit(const uint8_t* data, uint32_t length, uint32_t presentationMs, bool keyFrame, int stream,
                     uint32_t objectNumber, ASF_FRAME& frame) {
  const AsfStreamInfo* info = Stream(stream);
  const bool video = info->type == AsfStreamType::Video;
  const std::vector<uint8_t>& sets = info->codecData;
  // Parameter sets go only before key frames of the main video that do not bring their own.
  const bool prepend =
      stream == m_videoNumber && keyFrame && m_prependParameterSets && !HasSequenceParameterSet(data, length);
  const size_t total = length + (prepend ? sets.size() : 0);
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(total));
  if (!copy) return ASF_ERR_MEMORY;
  size_t at = 0;
  if (prepend) {
    std::memcpy(copy, sets.data(), sets.size());
    at = sets.size();
  }
  std::memcpy(copy + at, data, length);
  frame = ASF_FRAME{};
  // The result can be negative for an object timed before the end of the preroll.
  frame.timeMs =
      static_cast<int64_t>(presentationMs) - static_cast<int64_t>(std::min<uint64_t>(m_header.prerollMs, UINT32_MAX));
  frame.objectNumber = objectNumber;
  frame.data = copy;
  frame.length = static_cast<int32_t>(total);
  // The main video is always stream 0 to the caller, as in Seek; other streams keep their ASF
  // number.
  frame.stream = stream == m_videoNumber ? 0 : stream;
  frame.kind = video ? (keyFrame ? ASF_KIND_KEY_FRAME : ASF_KIND_PICTURE) : ASF_KIND_OTHER;
  return ASF_OK;
}

int CAsfReader::ReadFrame(ASF_FRAME& frame) {
  for (;;) {
    if (m_loadedPacket < 0 || m_nextPayload >= m_payloads.size()) {
      // m_nextPacket moves only after a successful load, so further calls at the end return
      // ASF_ERR_END again.
      if (!LoadPacket(m_nextPacket)) return ASF_ERR_END;
      ++m_nextPacket;
      m_nextPayload = 0;
      continue;
    }
    const AsfPayload& p = m_payloads[m_nextPayload++];
    if (!Stream(p.stream)) continue;
    Partial& object = m_objects[p.stream];
    // Offset 0 starts a new object and discards whatever was unfinished in this stream. An object
    // of 10000 bytes may come as 4000 at offset 0, 4000 at 4000 and 2000 at 8000, and is emitted
    // after the third piece.
    if (p.offset == 0) {
      object.active = false;
      object.bytes.clear();
      if (p.objectSize == 0 || p.objectSize > ASF_MAX_FRAME_BYTES || p.length > p.objectSize) continue;
      // A whole object goes out straight from the packet, without passing through object.bytes.
      if (p.length == p.objectSize)
        return Emit(p.data, p.length, p.presentationMs, p.keyFrame, p.stream, p.objectNumber, frame);
      object.active = true;
      object.objectNumber = p.objectNumber;
      object.presentationMs = p.presentationMs;
      object.keyFrame = p.keyFrame;
      object.size = p.objectSize;
      object.bytes.assign(p.data, p.data + p.length);
      continue;
    }
    // A later piece: it must continue the object exactly where it stands.
    if (!object.active || object.objectNumber != p.objectNumber || object.size != p.objectSize ||
        object.bytes.size() != p.offset || p.length > object.size - p.offset) {
      // After a gap the rest of the object is dropped too, because active stays false until the
      // next piece at offset 0.
      object.active = false;
      object.bytes.clear();
      continue;
    }
    object.bytes.insert(object.bytes.end(), p.data, p.data + p.length);
    if (object.bytes.size() < object.size) continue;
    object.active = false;
    const int result = Emit(object.bytes.data(), object.size, object.presentationMs, object.keyFrame, p.stream,
                            object.objectNumber, frame);
    // The bytes are cleared only now because Emit copies from them.
    object.bytes.clear();
    return result;
  }
}

bool CAsfReader::IsSeekPoint(const AsfPayload& p, int target) const {
  if (p.offset != 0 || !Stream(p.stream)) return false;
  if (target == 0) return true;  // no video: every frame
  // Video can start only at a key frame; in other streams each object start will do.
  return p.stream == target && (p.keyFrame || target != m_videoNumber);
}

bool CAsfReader::FindSeekPoint(int64_t from, int64_t until, int target, int64_t presentationMs, Place& place,
                               bool& first) {
  bool found = false;
  bool met = false;
  for (int64_t packet = from; packet < until; ++packet) {
    if (!LoadPacket(packet)) break;
    for (size_t i = 0; i < m_payloads.size(); ++i) {
      const AsfPayload& p = m_payloads[i];
      if (!IsSeekPoint(p, target)) continue;
      // The scan takes seek points to be in time order and stops at the first late one. With
      // points at 0, 2000 and 4000, a request for 3000 ends with 2000, and first is false because
      // 0 was met before it.
      if (p.presentationMs > presentationMs) return found;
      first = !met;
      met = found = true;
      place = Place{packet, i};
    }
  }
  return found;
}

void CAsfReader::PlaceAt(const Place& place) {
  ResetObjects();
  m_nextPacket = place.packet;
  m_nextPayload = 0;
  m_payloads.clear();
  m_loadedPacket = -1;
  // Nothing needs loading here: the state set above already makes ReadFrame start with packet 0.
  if (place.packet == 0 && place.payload == 0) return;
  if (LoadPacket(place.packet)) {
    // The packet is already loaded, so the next one to load is the one after it.
    m_nextPacket = place.packet + 1;
    m_nextPayload = place.payload;
  }
}

int CAsfReader::Seek(int stream, int64_t timeMs) {
  int target = m_videoNumber;
  if (stream != 0) {
    const AsfStreamInfo* info = Stream(stream);
    // The main video is addressed as 0, so its own ASF number is refused like an unknown one.
    if (!info || stream == m_videoNumber) return ASF_ERR_PARAM;
    target = stream;
  }
  // Payload times include the preroll, so it is added before comparing.
  const int64_t presentation = timeMs + static_cast<int64_t>(std::min<uint64_t>(m_header.prerollMs, UINT32_MAX));
  if (timeMs <= 0 || m_packetCount == 0) {
    PlaceAt(Place{});
    return ASF_OK;
  }
  // The index names, per interval, the packet of the last video key frame at or
  // before it; the search goes on from there and falls back to earlier entries. A
  // fallback scans only up to where the scan before it began (nothing from there on
  // was early enough), so one seek reads each packet at most once.
  int64_t entry = -1;
  // A time of 5500 with an interval of 1000 picks entry 5; times past the index use its last
  // entry. The test against 0 matters because target and m_videoNumber are both 0 without video.
  if (target == m_videoNumber && target != 0 && !m_index.empty())
    entry = std::min<int64_t>(timeMs / m_indexIntervalMs, static_cast<int64_t>(m_index.size()) - 1);
  for (int64_t until = m_packetCount;;) {
    const int64_t from = entry >= 0 ? m_index[entry] : 0;
    Place place;
    bool first = false;
    if (FindSeekPoint(from, until, target, presentation, place, first)) {
      // When the point found is the first in the file, reading starts at the very first payload,
      // so data of other streams stored before it is not skipped.
      PlaceAt(from == 0 && first ? Place{} : place);
      return ASF_OK;
    }
    if (from == 0) break;
    // Neighbouring entries can name the same packet, so the loop steps back to an earlier one.
    // With entries 0, 0, 40, 40, 90, a miss from 90 leads to a scan of 40 to 89, and then to one
    // of 0 to 39.
    until = from;
    while (entry >= 0 && m_index[entry] >= from) --entry;
  }
  PlaceAt(Place{});
  return ASF_OK;
}
