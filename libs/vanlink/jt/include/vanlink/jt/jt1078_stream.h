#pragma once

// The stream packets of JT/T 1078-2016 (table 19): the head 0x30316364 ("01cd"), the
// RTP byte (V=2, P, X, CC), M and PT, the packet sequence number, the SIM card number
// BCD[6], the logical channel, the data type (high nibble: 0 I frame, 1 P frame,
// 2 B frame, 3 audio, 4 transparent data) with the sub-package flag (low nibble:
// 0 whole, 1 first, 2 last, 3 middle), the time stamp in ms (not for transparent data),
// the last I frame and last frame intervals (video only), the body length and at most
// 950 bytes of body. A frame larger than one body is carried by first, middle ... last.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jt {

constexpr uint32_t kStreamHead = 0x30316364;
constexpr size_t kMaxPacketBody = 950;
constexpr size_t kMaxPacket = 30 + kMaxPacketBody;

enum class DataType : uint8_t { VideoI = 0, VideoP = 1, VideoB = 2, Audio = 3, Transparent = 4 };
enum class Split : uint8_t { Whole = 0, First = 1, Last = 2, Middle = 3 };

struct Packet {
  uint8_t payloadType = 98;
  bool marker = false;
  uint16_t sequence = 0;
  std::string sim;  // 12 digits
  uint8_t channel = 1;
  DataType type = DataType::VideoI;
  Split split = Split::Whole;
  uint64_t timestampMs = 0;
  uint16_t lastIntervalI = 0, lastInterval = 0;
  const uint8_t* body = nullptr;  // into the bytes it was parsed from
  uint16_t length = 0;
};

enum class PacketCheck { Ok, NeedMore, Bad };
// One packet at the start of data: Ok with consumed set, NeedMore when data ends
// before it does, Bad when it is none (wrong head, types or length).
PacketCheck ParsePacket(const uint8_t* data, size_t size, Packet& packet, size_t& consumed);
void AppendPacket(const Packet& packet, std::vector<uint8_t>& out);
// The packets of one frame: bodies of at most kMaxPacketBody bytes, the split flags
// set, sequence numbers counted on from sequence (which is advanced).
std::vector<uint8_t> PacketizeFrame(Packet head, const uint8_t* data, size_t length, uint16_t& sequence);

// Cuts the byte stream of a media connection into packets. Bytes that are no packet
// are skipped up to the next head and counted as junk. The buffer is bounded: it never
// holds more than one packet beyond what was appended.
class PacketSplitter {
 public:
  void Append(const uint8_t* data, size_t length);
  // The next packet; its body stays valid until the next Append. False when none.
  bool Next(Packet& packet);
  uint64_t JunkBytes() const { return m_junk; }
  // The bytes appended and not yet cut into packets, taken out (the splitter is empty after).
  std::vector<uint8_t> TakePending();

 private:
  std::vector<uint8_t> m_buffer;
  size_t m_start = 0;
  uint64_t m_junk = 0;
};

// Puts the packets of one logical channel back into frames, video and sound apart (a
// terminal may put sound packets between the packages of a video frame). A frame
// whose packets arrive out of order or incomplete is dropped; none grows past kMaxFrame.
class FrameAssembler {
 public:
  static constexpr size_t kMaxFrame = 409600;
  struct Frame {
    DataType type = DataType::VideoI;
    uint8_t payloadType = 0;
    uint64_t timestampMs = 0;
    std::vector<uint8_t> data;
  };
  // True when the packet completes a frame (in frame; valid until the next Add).
  bool Add(const Packet& packet, const Frame*& frame);
  uint64_t DroppedFrames() const { return m_dropped; }

 private:
  struct Partial {
    Frame frame;
    bool open = false;
    uint16_t nextSequence = 0;
  };
  Partial m_video, m_audio;
  Frame m_done;
  uint64_t m_dropped = 0;
};

}  // namespace jt
