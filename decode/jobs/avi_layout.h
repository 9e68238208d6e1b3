#pragma once

// The AVI file the export writes: a 2060-byte header (RIFF, the header list with the
// main header and one stream list per stream, padding up to 2048, the movie list's
// start), the movie data (chunks), and the index ("idx1"). Little-endian throughout.

#include <array>
#include <cstdint>

#include "platform/byte_order.h"

constexpr int kAviHeaderBytes = 2060;
constexpr int kAviMoviListOffset = 2048;   // "LIST", size, "movi"
constexpr int kAviRiffSizeOffset = 4;
constexpr int kAviTotalFramesOffset = 48;
constexpr int kAviMoviSizeOffset = 2052;
constexpr int kAviVideoLengthOffset = 140;  // the video stream header's length
constexpr int kAviAudioLengthOffset = 264;  // the audio stream header's length
constexpr int kAviChunkHeaderBytes = 8;
constexpr int kAviIndexEntryBytes = 16;
constexpr uint32_t kAviIndexKeyFlag = 0x10;

using AviHeader = std::array<uint8_t, kAviHeaderBytes>;

// A four-character code as the file stores it.
constexpr uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

inline void PutLe32(uint8_t* at, uint32_t value) { lumo::Store32<lumo::ByteOrder::Little>(at, value); }
inline void PutLe16(uint8_t* at, uint16_t value) { lumo::Store16<lumo::ByteOrder::Little>(at, value); }
inline uint32_t GetLe32(const uint8_t* at) { return lumo::Load32<lumo::ByteOrder::Little>(at); }

// The fixed part of the header: the RIFF and list frames, the main header, the video
// stream list (H.264 unless the picture stream says otherwise), the audio stream list
// (16-bit PCM, 8000 Hz, mono) when withAudio, the padding and the movie list. Sizes
// that depend on the content are 0 until the file is assembled.
AviHeader BaseAviHeader(bool withAudio);

// The picture fields: size (16-bit values in 32-bit fields), frame rate as microseconds
// per frame and as the video stream's scale over a rate of 1,000,000, and the codec.
void SetAviPictureFormat(AviHeader& header, int width, int height, int framesPerSecond, uint32_t codecFourcc);

// The index entry of a movie chunk: "00dc" for both kinds of picture chunk, flags 0x10
// for key frames ("00db") and sound, the offset counted from the "movi" code.
struct AviIndexEntry {
  uint32_t id;
  uint32_t flags;
  uint32_t offset;
  uint32_t length;
};
AviIndexEntry IndexEntryFor(uint32_t chunkId, uint32_t moviDataOffset, uint32_t length);
