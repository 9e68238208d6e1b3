#pragma once

// The sub stream of a live channel: the main stream's pictures decoded, scaled to half
// their size and encoded again as H.264 (libavcodec, libx264 without delay), key frame
// for key frame.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CSubEncoder {
 public:
  struct Packet {
    std::vector<uint8_t> bytes;  // one access unit, Annex B
    bool key = false;
  };
  explicit CSubEncoder(bool sourceIsH265);
  ~CSubEncoder();
  CSubEncoder(const CSubEncoder&) = delete;
  CSubEncoder& operator=(const CSubEncoder&) = delete;
  // The sub stream's access units for one access unit of the main stream (none while
  // the decoder waits for more, or when a picture cannot be decoded).
  std::vector<Packet> Encode(const uint8_t* data, size_t length, bool key);

 private:
  bool OpenEncoder(int width, int height);
  AVCodecContext* m_decoder = nullptr;
  AVCodecContext* m_encoder = nullptr;
  SwsContext* m_scaler = nullptr;
  AVFrame* m_decoded = nullptr;
  AVFrame* m_scaled = nullptr;
  AVPacket* m_packet = nullptr;
  int64_t m_nextPts = 0;
  bool m_failed = false;
};
