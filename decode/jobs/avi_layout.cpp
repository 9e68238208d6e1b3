/*
 * Builds the export's AVI header as one byte array and computes index entries for the movie
 * chunks. Header fields are written at absolute offsets into an array that starts zeroed, so
 * whatever is not set stays 0. SetAviPictureFormat overwrites fields that BaseAviHeader has
 * filled, the codec among them, so it has to run second.
 */
#include "jobs/avi_layout.h"

#include <cstring>

namespace {

// Counted from the "hdrl" code at 20: 20 + 294 = 314 and 20 + 192 = 212, the offsets where the
// JUNK chunk begins with and without sound.
constexpr uint32_t kHeaderListBytesWithAudio = 294;
constexpr uint32_t kHeaderListBytesVideoOnly = 192;
constexpr int kAudioListOffset = 212;

void PutCode(uint8_t* at, const char (&text)[5]) { PutLe32(at, Fourcc(text)); }

}  // namespace

AviHeader BaseAviHeader(bool withAudio) {
  AviHeader h{};
  uint8_t* p = h.data();
  PutCode(p + 0, "RIFF");
  PutCode(p + 8, "AVI ");
  PutCode(p + 12, "LIST");
  PutLe32(p + 16, withAudio ? kHeaderListBytesWithAudio : kHeaderListBytesVideoOnly);
  PutCode(p + 20, "hdrl");
  PutCode(p + 24, "avih");
  PutLe32(p + 28, 56);
  PutLe32(p + 44, 0x110);  // has index, interleaved
  PutLe32(p + 56, withAudio ? 2 : 1);
  PutLe32(p + 60, 0xA0000);

  PutCode(p + 88, "LIST");
  PutLe32(p + 92, 116);
  PutCode(p + 96, "strl");
  PutCode(p + 100, "strh");
  PutLe32(p + 104, 56);
  PutCode(p + 108, "vids");
  PutCode(p + 112, "H264");
  PutLe32(p + 132, 1000000);
  PutLe32(p + 144, 32000);
  PutLe32(p + 148, 0xFFFFFFFF);
  PutCode(p + 164, "strf");
  PutLe32(p + 168, 40);
  PutLe32(p + 172, 40);     // bitmap header size
  PutLe16(p + 184, 1);      // planes
  PutLe16(p + 186, 16);     // bit count
  PutCode(p + 188, "H264");
  PutLe32(p + 192, 0xF7800);

  int junk = kAudioListOffset;
  if (withAudio) {
    PutCode(p + 212, "LIST");
    PutLe32(p + 216, 94);
    PutCode(p + 220, "strl");
    PutCode(p + 224, "strh");
    PutLe32(p + 228, 56);
    PutCode(p + 232, "auds");
    PutLe32(p + 248, 1);      // initial frames
    PutLe32(p + 252, 2);      // scale
    PutLe32(p + 256, 16000);  // rate: bytes per second over a scale of 2, so samples
    PutLe32(p + 268, 10000);
    PutLe32(p + 272, 0xFFFFFFFF);
    PutLe32(p + 276, 2);      // sample size
    PutCode(p + 288, "strf");
    PutLe32(p + 292, 18);
    PutLe16(p + 296, 1);      // PCM
    PutLe16(p + 298, 1);      // mono
    PutLe32(p + 300, 8000);
    PutLe32(p + 304, 16000);
    PutLe16(p + 308, 2);      // block align
    PutLe16(p + 310, 16);     // bits per sample
    PutLe16(p + 312, 18);     // the extra-size field as the recorders' players expect it
    junk = 314;
  }
  PutCode(p + junk, "JUNK");
  // The padding absorbs the difference between the two layouts, so the movie list sits at 2048
  // either way: 2048 - 314 - 8 = 1726 bytes with sound, 1828 without.
  PutLe32(p + junk + 4, static_cast<uint32_t>(kAviMoviListOffset - junk - 8));
  PutCode(p + kAviMoviListOffset, "LIST");
  PutCode(p + kAviMoviListOffset + 8, "movi");
  return h;
}

void SetAviPictureFormat(AviHeader& header, int width, int height, int framesPerSecond, uint32_t codecFourcc) {
  uint8_t* p = header.data();
  // Integer division drops the fraction: 25 gives 40000 and 30 gives 33333. A rate of 0 or below
  // counts as 25, which also avoids dividing by zero.
  const uint32_t usPerFrame = 1000000 / static_cast<uint32_t>(framesPerSecond > 0 ? framesPerSecond : 25);
  const uint16_t w = static_cast<uint16_t>(width);
  const uint16_t hgt = static_cast<uint16_t>(height);
  PutLe32(p + 32, usPerFrame);
  PutLe32(p + 64, w);
  PutLe32(p + 68, hgt);
  PutLe32(p + 112, codecFourcc);
  PutLe32(p + 128, usPerFrame);
  PutLe32(p + 132, 1000000);
  PutLe16(p + 156, 0);
  PutLe16(p + 158, 0);
  PutLe16(p + 160, w);
  PutLe16(p + 162, hgt);
  PutLe32(p + 176, w);
  PutLe32(p + 180, hgt);
  PutLe32(p + 188, codecFourcc);
}

AviIndexEntry IndexEntryFor(uint32_t chunkId, uint32_t moviDataOffset, uint32_t length) {
  // The top byte is the code's last character, so "00db" and a code ending in "wb" are flagged
  // while "00dc" is not. It is taken from chunkId because id no longer tells the two picture kinds
  // apart.
  const bool flagged = (chunkId >> 24) == 'b';
  const uint32_t id = chunkId == Fourcc("00db") ? Fourcc("00dc") : chunkId;
  // moviDataOffset counts from just behind the "movi" code, so a first chunk at 0 gets 4.
  return AviIndexEntry{id, flagged ? kAviIndexKeyFlag : 0, moviDataOffset + 4, length};
}
