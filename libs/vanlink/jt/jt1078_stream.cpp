/*
 * Turns a media byte stream into packets and packets into frames, and frames back into packets for
 * sending. On the receiving side PacketSplitter buffers raw bytes and calls ParsePacket at its
 * read position, and FrameAssembler copies the packet bodies into frames. A parsed body points
 * into the splitter's buffer, so a packet has to be used before more bytes are appended. On the
 * sending side PacketizeFrame cuts a frame into bodies and AppendPacket writes each one.
 */
#include "vanlink/jt/jt1078_stream.h"

#include <cstring>

#include "vanlink/jt/jt_bcd.h"

namespace jt {

namespace {

bool IsVideo(DataType type) { return type <= DataType::VideoB; }

}  // namespace

// Writes packet and consumed only on Ok; the other results leave both as they were.
PacketCheck ParsePacket(const uint8_t* data, size_t size, Packet& packet, size_t& consumed) {
  if (size < 4) return PacketCheck::NeedMore;
  lumo::BeReader reader(data, size);
  if (reader.U32() != kStreamHead) return PacketCheck::Bad;
  // The fields up to the kind byte take 16 bytes in every packet; what follows depends on the data
  // type.
  if (size < 16) return PacketCheck::NeedMore;
  const uint8_t rtp = reader.U8();
  const uint8_t markerType = reader.U8();
  Packet read;
  read.sequence = reader.U16();
  if (!ReadBcd(reader, 6, read.sim) || rtp >> 6 != 2) return PacketCheck::Bad;
  read.marker = (markerType & 0x80) != 0;
  read.payloadType = markerType & 0x7F;
  read.channel = reader.U8();
  const uint8_t kind = reader.U8();
  // Must precede the casts, so that they yield only declared enumerators: 0x13 gives VideoP and
  // Middle, while 0x50 is refused.
  if ((kind >> 4) > 4 || (kind & 0x0F) > 3) return PacketCheck::Bad;
  read.type = static_cast<DataType>(kind >> 4);
  read.split = static_cast<Split>(kind & 0x0F);
  if (read.type != DataType::Transparent) read.timestampMs = reader.U64();
  if (IsVideo(read.type)) {
    read.lastIntervalI = reader.U16();
    read.lastInterval = reader.U16();
  }
  read.length = reader.U16();
  // One check covers all the optional fields above, and it comes before length is judged because a
  // read past the end gives no usable length.
  if (!reader.Ok()) return PacketCheck::NeedMore;
  // Refused before waiting for the body, otherwise a corrupt length could hold the stream up for
  // as many as 65535 bytes.
  if (read.length > kMaxPacketBody) return PacketCheck::Bad;
  read.body = reader.Bytes(read.length);
  if (!read.body) return PacketCheck::NeedMore;
  consumed = reader.Position();
  packet = std::move(read);
  return PacketCheck::Ok;
}

void AppendPacket(const Packet& packet, std::vector<uint8_t>& out) {
  lumo::BeWriter writer(out);
  writer.U32(kStreamHead);
  writer.U8(0x81);  // V=2, P=0, X=0, CC=1
  writer.U8(static_cast<uint8_t>((packet.marker ? 0x80 : 0) | (packet.payloadType & 0x7F)));
  writer.U16(packet.sequence);
  WriteBcd(writer, packet.sim, 6);
  writer.U8(packet.channel);
  writer.U8(static_cast<uint8_t>(static_cast<uint8_t>(packet.type) << 4 | static_cast<uint8_t>(packet.split)));
  if (packet.type != DataType::Transparent) writer.U64(packet.timestampMs);
  if (IsVideo(packet.type)) {
    writer.U16(packet.lastIntervalI);
    writer.U16(packet.lastInterval);
  }
  // The length field and the bytes written use the same capped value, so the output stays
  // parseable.
  const uint16_t length = packet.length < kMaxPacketBody ? packet.length : static_cast<uint16_t>(kMaxPacketBody);
  writer.U16(length);
  writer.Bytes(packet.body, length);
}

std::vector<uint8_t> PacketizeFrame(Packet head, const uint8_t* data, size_t length, uint16_t& sequence) {
  std::vector<uint8_t> out;
  // 30 bytes is the largest head, that of a video packet: 16 fixed, 8 time stamp, 4 intervals, 2
  // length.
  out.reserve(length + (length / kMaxPacketBody + 1) * 30);
  // Rounds up, and an empty frame still yields one packet. 2000 bytes give 2949 / 950 = 3 packets
  // with bodies of 950, 950 and 100.
  const size_t count = length == 0 ? 1 : (length + kMaxPacketBody - 1) / kMaxPacketBody;
  for (size_t i = 0; i < count; ++i) {
    const size_t offset = i * kMaxPacketBody;
    const size_t piece = length - offset < kMaxPacketBody ? length - offset : kMaxPacketBody;
    head.split = count == 1 ? Split::Whole : i == 0 ? Split::First : i + 1 == count ? Split::Last : Split::Middle;
    head.marker = i + 1 == count;
    head.sequence = sequence++;
    head.body = data + offset;
    head.length = static_cast<uint16_t>(piece);
    AppendPacket(head, out);
  }
  return out;
}

void PacketSplitter::Append(const uint8_t* data, size_t length) {
  // Consumed bytes are removed here and not in Next, which keeps the bodies Next handed out in
  // place until now.
  if (m_start > 0) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  m_buffer.insert(m_buffer.end(), data, data + length);
}

std::vector<uint8_t> PacketSplitter::TakePending() {
  std::vector<uint8_t> pending(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start), m_buffer.end());
  m_buffer.clear();
  m_start = 0;
  return pending;
}

bool PacketSplitter::Next(Packet& packet) {
  while (m_start < m_buffer.size()) {
    size_t consumed = 0;
    const PacketCheck check = ParsePacket(m_buffer.data() + m_start, m_buffer.size() - m_start, packet, consumed);
    if (check == PacketCheck::Ok) {
      m_start += consumed;
      return true;
    }
    // m_start stays put, so the same packet is tried again once more bytes are appended.
    if (check == PacketCheck::NeedMore) return false;
    // Not a packet here: on to the next place the head could begin.
    static const uint8_t kHead[4] = {0x30, 0x31, 0x63, 0x64};
    size_t next = m_start + 1;
    // Near the end only the bytes present are compared, so a head cut in two is kept: FF FF FF FF
    // 30 31 skips four bytes and waits at 30.
    while (next < m_buffer.size() &&
           std::memcmp(m_buffer.data() + next, kHead, m_buffer.size() - next < 4 ? m_buffer.size() - next : 4) != 0)
      ++next;
    m_junk += next - m_start;
    m_start = next;
  }
  return false;
}

bool FrameAssembler::Add(const Packet& packet, const Frame*& frame) {
  if (packet.type == DataType::Transparent) return false;
  Partial& partial = IsVideo(packet.type) ? m_video : m_audio;
  // Starting a frame while another is open abandons the older one and counts it as dropped.
  const auto begin = [&] {
    if (partial.open) ++m_dropped;
    partial.open = true;
    partial.frame.type = packet.type;
    partial.frame.payloadType = packet.payloadType;
    partial.frame.timestampMs = packet.timestampMs;
    partial.frame.data.assign(packet.body, packet.body + packet.length);
    partial.nextSequence = static_cast<uint16_t>(packet.sequence + 1);
  };
  const auto finish = [&] {
    partial.open = false;
    // The swap hands the finished data over without copying and leaves the old buffer to be reused
    // by the next frame.
    std::swap(m_done, partial.frame);
    frame = &m_done;
    return true;
  };
  switch (packet.split) {
    case Split::Whole:
      begin();
      return finish();
    case Split::First:
      begin();
      return false;
    case Split::Middle:
    case Split::Last:
      // I, P and B frames share one partial, so the type must match as well as the sequence, which
      // wraps from 65535 to 0. After a mismatch the remaining pieces are ignored until a First or
      // Whole, and the frame counts as dropped once.
      if (!partial.open || packet.sequence != partial.nextSequence || packet.type != partial.frame.type ||
          partial.frame.data.size() + packet.length > kMaxFrame) {
        if (partial.open) ++m_dropped;
        partial.open = false;
        return false;
      }
      partial.frame.data.insert(partial.frame.data.end(), packet.body, packet.body + packet.length);
      partial.nextSequence = static_cast<uint16_t>(packet.sequence + 1);
      if (packet.split == Split::Middle) return false;
      return finish();
  }
  return false;
}

}  // namespace jt
