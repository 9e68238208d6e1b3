#pragma once

// CH264Encode: H.264 encoding of planar 4:2:0 pictures with libavcodec's libx264.
// Each object has an encoder of its own (context, input frame, packet), so that two
// engines of one process can encode at once. One thread at a time per object.

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The settings of every encoder opened here (besides the bit rate of
// width x height x 5 bits per second and 25 pictures per second).
constexpr const char* H264_ENCODE_PRESET = "slow";
constexpr int H264_ENCODE_GOP = 10;          // pictures from one key frame to the next
constexpr int H264_ENCODE_MAX_B_FRAMES = 1;
constexpr int H264_ENCODE_THREADS = 0;       // libx264 chooses (1.5 x the processor count)
// Rate control keeps every picture well below the 409600 bytes a recorder file's frame
// may hold: a buffer of three quarters of that, filled at twice the bit rate at most.
constexpr int64_t H264_ENCODE_VBV_BUFFER_BITS = 409600LL * 8 * 3 / 4;
constexpr int H264_ENCODE_MAX_RATE_FACTOR = 2;

class CH264Encode {
 public:
  CH264Encode() = default;
  virtual ~CH264Encode();
  CH264Encode(const CH264Encode&) = delete;
  CH264Encode& operator=(const CH264Encode&) = delete;

  // Opens a new encoder for width x height pictures (the one open before is closed);
  // maxBFrames 0 for a consumer that cannot take pictures out of display order.
  // 0, or -1 with a message on standard error (also when the libx264 encoder is missing).
  int Open(int width, int height, int maxBFrames = H264_ENCODE_MAX_B_FRAMES);
  // Encodes one picture, or flushes a held-back one when yuv is null. yuv is packed:
  // Y as height rows of width bytes, then U and V as height / 2 rows of width / 2.
  // out must hold OutputCapacity() bytes.
  // 0 with the packet in out and *outSize; -2 when no packet came out; -1 on failure.
  int Encode(uint8_t* out, int* outSize, const uint8_t* yuv);
  // Releases the encoder; Encode fails until the next Open.
  void Close();

  // The picture the last packet shows: 0 for the first picture handed in since Open.
  // With B-frames packets come in decoding order, so this is not always rising.
  int64_t PacketPicture() const { return m_packetPicture; }
  // Bytes out must hold: twice the raw picture, more than any packet at these settings.
  int OutputCapacity() const { return 3 * m_width * m_height; }
  // The bit rate the open encoder was asked for, in bits per second (libx264 itself
  // works in whole kilobits); 0 when none is open.
  int64_t BitRate() const { return m_context ? m_bitRate : 0; }

 private:
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;    // the input picture
  AVPacket* m_packet = nullptr;  // the output, emptied again by each Encode
  int m_width = 0;
  int m_height = 0;
  int m_frameCounter = 0;        // packets written since Open
  int64_t m_inputCounter = 0;    // pictures handed in since Open: their presentation times
  int64_t m_packetPicture = 0;
  bool m_draining = false;       // the encoder was told that no more pictures come
  int64_t m_bitRate = 0;         // width x height x 5, set by Open
};
