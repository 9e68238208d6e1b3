#include "asf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "asf_fields.h"
#include "platform/date_time.h"

namespace {

constexpr uint32_t kPacketSize = 3200;
constexpr uint32_t kPrerollMs = 3000;
// Packet: error correction (3), length type and property flags (2), padding length
// (2), send time (4), duration (2), payload flags (1).
constexpr size_t kPacketHeaderBytes = 14;
// Payload: stream (1), object number (1), offset (4), replicated data length (1),
// replicated data: object size and presentation time (8), payload length (2).
constexpr size_t kPayloadHeaderBytes = 17;
constexpr int kMaxPayloadsPerPacket = 63;
constexpr uint64_t kIndexIntervalMs = 1000;
// The file's creation date when the caller gave none: the recording's start when it is
// a real date (taken as UTC, since the recorder's zone is not known), else now.
uint64_t CreationTime(const std::optional<std::vector<uint8_t>>& recording) {
  if (recording) {
    const auto& t = *recording;
    const lumo::CivilTime start{2000 + static_cast<int8_t>(t[0]), t[1], t[2], t[3], t[4], t[5]};
    if (const std::optional<int64_t> seconds = lumo::UnixFromCivil(start)) return lumo::FileTimeFromUnix(*seconds);
  }
  return lumo::FileTimeFromUnix(std::time(nullptr));
}

// Writes all of data at offset; false when the operating system refused any of it.
bool WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size) {
    // pwrite may accept only part of the data, so the loop goes on with the rest. It takes an
    // explicit offset, which lets the header and the open packet be rewritten in place.
    const ssize_t written = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

AsfGuid RandomGuid() {
  std::random_device random;
  AsfGuid g;
  for (uint8_t& b : g.bytes) b = static_cast<uint8_t>(random());
  return g;
}

}  // namespace

CAsfWriter::~CAsfWriter() {
  // A writer dropped while recording is still finished, but the result is lost; a caller that
  // needs it must call End itself. When End fails early the descriptor is still open, hence the
  // close below.
  if (m_state == State::Writing) End();
  if (m_fd >= 0) close(m_fd);
}

int CAsfWriter::Create(const char* path, std::unique_ptr<CAsfWriter>& out) {
  std::unique_ptr<CAsfWriter> writer(new CAsfWriter);
  writer->m_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (writer->m_fd < 0) return ASF_ERR_OPEN;
  out = std::move(writer);
  return ASF_OK;
}

int CAsfWriter::Fail(int error) {
  // From here on Write and End answer with an I/O error and touch the file no more.
  m_state = State::Failed;
  // Cut off whatever part of a packet or of the index went out: the file ends with the
  // last packet written whole and reads as a recording that was never finished.
  if (m_fd >= 0 && m_goodBytes > 0) {
    while (ftruncate(m_fd, static_cast<off_t>(m_goodBytes)) != 0 && errno == EINTR) {
    }
  }
  return error;
}

uint64_t CAsfWriter::PacketOffset(uint64_t packet) const {
  return m_headerBytes + kDataObjectHeaderBytes + packet * kPacketSize;
}

int CAsfWriter::AddStream(AsfStreamInfo stream, int* handle) {
  if (m_state != State::Declaring) return ASF_ERR_STATE;
  for (const StreamState& s : m_streams)
    if (s.type == stream.type) return ASF_ERR_STATE;  // one stream of each kind
  // ASF numbers count from 1 in order of declaration, while the caller's handle for video is 0:
  // audio declared before video gets number and handle 1, video gets number 2 and handle 0.
  stream.number = static_cast<int>(m_streams.size()) + 1;
  StreamState state;
  state.number = stream.number;
  state.type = stream.type;
  m_streams.push_back(state);
  *handle = stream.type == AsfStreamType::Video ? 0 : stream.number;
  m_header.streams.push_back(std::move(stream));
  return ASF_OK;
}

int CAsfWriter::AddVideo(int* handle, const ASF_VIDEO_PARAMS& params) {
  if (params.videoWidth < 0 || params.videoHeight < 0 || params.frameRate < 0) return ASF_ERR_PARAM;
  AsfStreamInfo s;
  s.type = AsfStreamType::Video;
  s.fourcc = params.videoCodec != 0 ? params.videoCodec : 0x34363248;  // "H264"
  s.width = params.videoWidth;
  s.height = params.videoHeight;
  // Whole units of 100 ns: 30 frames per second gives 333333, which the reader rounds back to 30.
  if (params.frameRate > 0) s.timePerFrame = 10000000 / static_cast<uint64_t>(params.frameRate);
  const int result = AddStream(std::move(s), handle);
  // Set only once the stream is accepted, so a refused second video stream leaves the header as it
  // was.
  if (result == ASF_OK) m_header.videoStandard = static_cast<uint32_t>(params.videoStandard);
  return result;
}

int CAsfWriter::AddAudio(int* handle, const ASF_AUDIO_PARAMS& params) {
  if (params.channels < 0 || params.channels > 8 || params.sampleRate < 0 || params.bitsPerSample < 0 ||
      params.bitsPerSample > 32 || params.frameBytes < 0 || params.frameBytes > 65535 || params.bytesPerSecond < 0 ||
      params.voiceCodec < 0)
    return ASF_ERR_PARAM;
  AsfStreamInfo s;
  s.type = AsfStreamType::Audio;
  s.voiceFrames = params.formatTag == 0;
  s.formatTag = params.formatTag;
  s.voiceCodec = static_cast<uint32_t>(params.voiceCodec);
  s.channels = static_cast<uint16_t>(params.channels != 0 ? params.channels : 1);
  s.sampleRate = static_cast<uint32_t>(params.sampleRate != 0 ? params.sampleRate : 8000);
  s.bitsPerSample = static_cast<uint16_t>(params.bitsPerSample != 0 ? params.bitsPerSample : 16);
  s.blockAlign = static_cast<uint16_t>(params.frameBytes);
  s.bytesPerSecond = static_cast<uint32_t>(params.bytesPerSecond);
  const int result = AddStream(std::move(s), handle);
  if (result == ASF_OK && params.infoMonth != 0 && params.infoDay != 0)
    m_header.recordingTime = std::vector<uint8_t>{
        static_cast<uint8_t>(params.infoYear),   static_cast<uint8_t>(params.infoMonth),
        static_cast<uint8_t>(params.infoDay),    static_cast<uint8_t>(params.infoHour),
        static_cast<uint8_t>(params.infoMinute), static_cast<uint8_t>(params.infoSecond)};
  return result;
}

int CAsfWriter::AddBinary(int* handle, const void* formatData, int formatBytes) {
  if (formatBytes < 0 || formatBytes > 65535 || (formatBytes > 0 && !formatData)) return ASF_ERR_PARAM;
  AsfStreamInfo s;
  s.type = AsfStreamType::Binary;
  const uint8_t* p = static_cast<const uint8_t*>(formatData);
  if (formatBytes > 0) s.formatData.assign(p, p + formatBytes);
  return AddStream(std::move(s), handle);
}

// Begin calls this with zero size and count in the data object, which the reader takes for an
// unfinished file; End calls it with the real ones. The state selects between them, so End must
// set Ended first.
bool CAsfWriter::WriteHeader() {
  const std::vector<uint8_t> header = BuildAsfHeader(m_header);
  const uint64_t dataBytes = kDataObjectHeaderBytes + m_packets * kPacketSize;
  const bool finished = m_state == State::Ended;
  const std::vector<uint8_t> data =
      BuildDataObjectHeader(m_header.fileId, finished ? dataBytes : 0, finished ? m_packets : 0);
  if (m_headerBytes != 0 && header.size() != m_headerBytes) return false;  // cannot happen: same fields
  m_headerBytes = header.size();
  if (!WriteAt(m_fd, header.data(), header.size(), 0) || !WriteAt(m_fd, data.data(), data.size(), header.size()))
    return false;
  // The second call must not pull the mark back, as it already covers the packets.
  m_goodBytes = std::max<uint64_t>(m_goodBytes, header.size() + data.size());
  return true;
}

int CAsfWriter::SetCreationTime(int64_t unixSeconds) {
  if (m_state != State::Declaring) return ASF_ERR_STATE;
  if (unixSeconds < 0) return ASF_ERR_PARAM;
  m_creationUnixSeconds = unixSeconds;
  return ASF_OK;
}

int CAsfWriter::Begin() {
  if (m_state != State::Declaring) return ASF_ERR_STATE;
  m_header.fileId = RandomGuid();
  m_header.creationTime =
      m_creationUnixSeconds > 0 ? lumo::FileTimeFromUnix(m_creationUnixSeconds) : CreationTime(m_header.recordingTime);
  m_header.prerollMs = kPrerollMs;
  m_header.packetSize = kPacketSize;
  m_header.flags = kAsfFlagBroadcast;  // until End: sizes and counts are not valid yet
  m_state = State::Writing;
  if (!WriteHeader()) return Fail(ASF_ERR_IO);
  m_packet.assign(kPacketSize, 0);
  return ASF_OK;
}

CAsfWriter::StreamState* CAsfWriter::StreamFor(int handle) {
  for (StreamState& s : m_streams)
    if ((s.type == AsfStreamType::Video ? 0 : s.number) == handle) return &s;
  return nullptr;
}

void CAsfWriter::StagePacket() {
  const size_t padding = kPacketSize - m_packetUsed;
  std::fill(m_packet.begin() + static_cast<long>(m_packetUsed), m_packet.end(), 0);
  lumo::LeWriter head(m_packet.data(), kPacketHeaderBytes);
  head.U8(0x82);  // error correction data: two bytes
  head.U16(0);
  head.U8(0x11);  // multiple payloads; padding length as a word; no packet length or sequence
  head.U8(0x5D);  // replicated data length, object number and stream as bytes; offset as a dword
  head.U16(padding);
  head.U32(m_packetSendMs);
  head.U16(0);
  head.U8(0x80 | m_packetPayloads);  // payload lengths as words
  m_staged.insert(m_staged.end(), m_packet.begin(), m_packet.end());
}

bool CAsfWriter::WriteOpenPacket() {
  if (m_packetUsed != 0) StagePacket();
  if (m_staged.empty()) return true;
  const uint64_t offset = PacketOffset(m_stagedFirst);
  if (!WriteAt(m_fd, m_staged.data(), m_staged.size(), offset)) return false;
  m_goodBytes = std::max<uint64_t>(m_goodBytes, offset + m_staged.size());
  m_staged.clear();
  m_stagedFirst = m_packets;  // the open packet is written again with the next frame
  return true;
}

void CAsfWriter::FlushPacket() {
  if (m_packetUsed == 0) return;
  StagePacket();
  const size_t second = m_packetSendMs / 1000;
  if (m_bytesPerSecond.size() <= second) m_bytesPerSecond.resize(second + 1, 0);
  m_bytesPerSecond[second] += kPacketSize;
  ++m_packets;
  m_packetUsed = 0;
  m_packetPayloads = 0;
}

void CAsfWriter::WritePayload(const StreamState& s, bool keyFrame, uint32_t offset, uint32_t objectSize,
                              uint32_t presentationMs, const uint8_t* data, uint32_t length) {
  if (m_packetUsed == 0) {
    m_packetUsed = kPacketHeaderBytes;
    m_packetSendMs = std::max(m_lastSendMs, presentationMs > kPrerollMs ? presentationMs - kPrerollMs : 0);
    m_lastSendMs = m_packetSendMs;
  }
  lumo::LeWriter head(m_packet.data() + m_packetUsed, kPayloadHeaderBytes);
  head.U8(static_cast<uint8_t>(s.number | (keyFrame ? 0x80 : 0)));
  head.U8(s.nextObject);
  head.U32(offset);
  head.U8(8);
  head.U32(objectSize);
  head.U32(presentationMs);
  head.U16(length);
  std::memcpy(m_packet.data() + m_packetUsed + head.Size(), data, length);
  m_packetUsed += head.Size() + length;
  ++m_packetPayloads;
  if (kPacketSize - m_packetUsed <= kPayloadHeaderBytes || m_packetPayloads == kMaxPayloadsPerPacket) FlushPacket();
}

int CAsfWriter::Write(int handle, int64_t timeMs, const void* data, int size, int keyFrame) {
  if (m_state == State::Failed) return ASF_ERR_IO;
  if (m_state != State::Writing) return ASF_ERR_STATE;
  StreamState* s = StreamFor(handle);
  if (!s || size < 0 || (size > 0 && !data)) return ASF_ERR_PARAM;
  if (size > ASF_MAX_FRAME_BYTES) return ASF_ERR_RANGE;
  const int64_t presentation = timeMs + kPrerollMs;
  if (presentation < 0 || presentation > UINT32_MAX) return ASF_ERR_RANGE;
  if (size == 0) return ASF_OK;

  const bool video = s->type == AsfStreamType::Video;
  const bool key = video ? keyFrame == 1 : true;
  // The frame starts in the open packet, or in the next one: either has number m_packets.
  if (video && key) m_keyFrames.push_back(KeyFrame{timeMs, static_cast<uint32_t>(m_packets), 0});
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint32_t total = static_cast<uint32_t>(size);
  for (uint32_t offset = 0; offset < total;) {
    const size_t used = m_packetUsed != 0 ? m_packetUsed : kPacketHeaderBytes;
    const uint32_t room = static_cast<uint32_t>(kPacketSize - used - kPayloadHeaderBytes);
    const uint32_t piece = std::min(room, total - offset);
    WritePayload(*s, key, offset, total, static_cast<uint32_t>(presentation), bytes + offset, piece);
    offset += piece;
  }
  // The packet the frame ends in goes out too, padded as if it were full (later frames
  // rewrite it): a frame reported written is in the file.
  if (!WriteOpenPacket()) return Fail(ASF_ERR_IO);
  if (video && key) {
    KeyFrame& k = m_keyFrames.back();
    k.packets = static_cast<uint32_t>(m_packets + (m_packetUsed != 0 ? 1 : 0) - k.packet);
  }
  ++s->nextObject;
  if (s->haveTime && timeMs > s->lastTimeMs) s->frameGapMs = timeMs - s->lastTimeMs;
  s->haveTime = true;
  s->lastTimeMs = timeMs;
  m_latestMs = std::max(m_latestMs, timeMs);
  return ASF_OK;
}

bool CAsfWriter::WriteIndex() {
  if (m_keyFrames.empty()) return true;
  const uint64_t entries = static_cast<uint64_t>(std::max<int64_t>(m_endMs, 0)) / kIndexIntervalMs + 1;
  lumo::LeWriter out;
  const size_t object = BeginObject(out, asf_guid::kSimpleIndex);
  PutGuid(out, m_header.fileId);
  out.U64(kIndexIntervalMs * 10000);
  const size_t maxCountAt = out.Size();
  out.U32(0);
  out.U32(entries);
  uint32_t maxPackets = 0;
  size_t k = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    const int64_t time = static_cast<int64_t>(i * kIndexIntervalMs);
    while (k + 1 < m_keyFrames.size() && m_keyFrames[k + 1].timeMs <= time) ++k;
    out.U32(m_keyFrames[k].packet);
    out.U16(std::min<uint32_t>(m_keyFrames[k].packets, 0xFFFF));
    maxPackets = std::max(maxPackets, m_keyFrames[k].packets);
  }
  out.UintAt(maxCountAt, maxPackets, 4);
  EndObject(out, object);
  return WriteAt(m_fd, out.Result().data(), out.Size(), PacketOffset(m_packets));
}

int CAsfWriter::End() {
  if (m_state == State::Failed) return ASF_ERR_IO;
  if (m_state != State::Writing) return ASF_ERR_STATE;
  // The timeline ends with the last frame of each stream, as long as the frame before it.
  m_endMs = m_latestMs;
  for (const StreamState& s : m_streams)
    if (s.haveTime) m_endMs = std::max(m_endMs, s.lastTimeMs + s.frameGapMs);
  FlushPacket();
  if (!WriteOpenPacket() || !WriteIndex()) return Fail(ASF_ERR_IO);
  struct stat status {};
  if (fstat(m_fd, &status) != 0) return Fail(ASF_ERR_IO);
  m_header.fileSize = static_cast<uint64_t>(status.st_size);
  m_header.dataPackets = m_packets;
  m_header.playDuration = static_cast<uint64_t>(std::max<int64_t>(m_endMs, 0) + kPrerollMs) * 10000;
  m_header.sendDuration = static_cast<uint64_t>(m_lastSendMs) * 10000;
  m_header.flags = kAsfFlagSeekable;
  uint64_t peak = 0;
  for (uint64_t bytes : m_bytesPerSecond) peak = std::max(peak, bytes);
  m_header.maxBitrate = static_cast<uint32_t>(std::min<uint64_t>(peak * 8, UINT32_MAX));
  m_state = State::Ended;
  // The finished header goes out only once the index is in the file; until then it
  // says "unfinished", which reads too.
  if (!WriteHeader() || (fdatasync(m_fd) != 0 && errno != EINVAL)) return Fail(ASF_ERR_IO);
  const int closed = close(m_fd);
  m_fd = -1;
  return closed == 0 ? ASF_OK : Fail(ASF_ERR_IO);
}
