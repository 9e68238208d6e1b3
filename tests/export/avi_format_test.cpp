// The AVI writer's pieces: the stream parameters from the recorders' naming, the
// header layout, the index entries, the voice frames' PCM and the cut's progress.

#include <gtest/gtest.h>

#include <algorithm>

#include "jobs/avi_file.h"
#include "jobs/avi_file_asf.h"
#include "jobs/avi_layout.h"
#include "jobs/voice_transcoder.h"
#include "lumo/hi_voice.h"

namespace {

// The codes are found by counting back from the end of the path: the standard is the 10th
// character from the end, the resolution the 9th and the frame rate the 6th. Rates 1 to 9 are
// digits and letters go on from A = 10, so U is 30, the highest accepted.
TEST(AviNaming, StreamParametersFromTheRecordersNames) {
  struct Case {
    const char* path;
    bool ok;
    int standard, resolution, fps;
  } cases[] = {
      {"/rec/2019-03-05/F093015_002P2ab5c.asf", true, 'P', '2', 5},
      {"/rec/F093015_002N1abUc.asf", true, 'N', '1', 30},
      {"/rec/F093015_002N4abAc.asf", true, 'N', '4', 10},
      {"/rec/F093015_002P3ab0c.asf", false, 0, 0, 0},  // frame-rate code '0'
      {"/rec/F093015_002P3abVc.asf", false, 0, 0, 0},  // 'V' is past 30
      {"/rec/F093015_002X3ab5c.asf", false, 0, 0, 0},  // no standard
      {"/rec/F093015_002P5ab5c.asf", false, 0, 0, 0},  // no resolution 5
      {"P2ab5c.as", false, 0, 0, 0},                   // shorter than 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int standard = 0, resolution = 0, fps = 0;
    ASSERT_EQ(StreamParamsFromName(c.path, &standard, &resolution, &fps), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(standard, c.standard);
    EXPECT_EQ(resolution, c.resolution);
    EXPECT_EQ(fps, c.fps);
  }
}

// The last two rows are the fallback: resolution '0' gives 704x480 even with standard 'P'.
TEST(AviNaming, PictureSizesOfTheCodes) {
  struct Case {
    char standard, resolution;
    int width, height;
  } cases[] = {{'N', '1', 704, 480}, {'N', '2', 704, 240}, {'N', '3', 352, 240}, {'N', '4', 176, 120},
               {'P', '1', 704, 576}, {'P', '2', 704, 288}, {'P', '3', 352, 288}, {'P', '4', 176, 144},
               {'P', '0', 704, 480}, {'0', '0', 704, 480}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    PictureSizeForCodes(c.standard, c.resolution, &w, &h);
    EXPECT_EQ(w, c.width) << c.standard << c.resolution;
    EXPECT_EQ(h, c.height) << c.standard << c.resolution;
  }
}

TEST(AviLayout, HeaderFieldsWithAndWithoutSound) {
  AviHeader h = BaseAviHeader(true);
  SetAviPictureFormat(h, 704, 288, 5, Fourcc("H264"));
  const uint8_t* p = h.data();
  EXPECT_EQ(GetLe32(p), Fourcc("RIFF"));
  EXPECT_EQ(GetLe32(p + 16), 294u);
  // 1000000 / 5. The same 200000 returns at offset 128 over the 1000000 at 132, which again makes
  // 5 frames per second.
  EXPECT_EQ(GetLe32(p + 32), 200000u);  // microseconds per frame at 5 frames per second
  EXPECT_EQ(GetLe32(p + 44), 0x110u);
  EXPECT_EQ(GetLe32(p + 56), 2u);
  EXPECT_EQ(GetLe32(p + 64), 704u);
  EXPECT_EQ(GetLe32(p + 68), 288u);
  EXPECT_EQ(GetLe32(p + 112), Fourcc("H264"));
  EXPECT_EQ(GetLe32(p + 128), 200000u);
  EXPECT_EQ(GetLe32(p + 132), 1000000u);
  EXPECT_EQ(GetLe32(p + 160), 704u | 288u << 16);  // frame rectangle right, bottom
  EXPECT_EQ(GetLe32(p + 176), 704u);
  EXPECT_EQ(GetLe32(p + 192), 0xF7800u);
  EXPECT_EQ(GetLe32(p + 232), Fourcc("auds"));
  EXPECT_EQ(GetLe32(p + 252), 2u);
  // 16000 over the 2 before it gives the 8000 samples per second found at offset 300.
  EXPECT_EQ(GetLe32(p + 256), 16000u);
  EXPECT_EQ(GetLe32(p + 296), 1u | 1u << 16);  // PCM, mono
  EXPECT_EQ(GetLe32(p + 300), 8000u);
  EXPECT_EQ(GetLe32(p + 310), 16u | 18u << 16);  // bits, extra size 18
  EXPECT_EQ(GetLe32(p + 314), Fourcc("JUNK"));
  // The padding fills the header up to 2048, where the movie list starts: 314 + 8 + 1726 = 2048.
  // Any change to the size of the stream headers must change this number by the same amount.
  EXPECT_EQ(GetLe32(p + 318), 1726u);
  EXPECT_EQ(GetLe32(p + 2048), Fourcc("LIST"));
  EXPECT_EQ(GetLe32(p + 2056), Fourcc("movi"));

  // Without sound the file declares the picture stream alone.
  AviHeader v = BaseAviHeader(false);
  SetAviPictureFormat(v, 352, 288, 30, Fourcc("HEVC"));
  // The size at offset 16 counts from offset 20, so it also tells where the padding starts: 20 +
  // 192 = 212 here, and 20 + 294 = 314 with sound.
  EXPECT_EQ(GetLe32(v.data() + 16), 192u);
  EXPECT_EQ(GetLe32(v.data() + 56), 1u);
  // 1000000 / 30 is cut to a whole number.
  EXPECT_EQ(GetLe32(v.data() + 32), 33333u);
  EXPECT_EQ(GetLe32(v.data() + 188), Fourcc("HEVC"));
  EXPECT_EQ(GetLe32(v.data() + 212), Fourcc("JUNK"));
  EXPECT_EQ(GetLe32(v.data() + 216), 2048u - 212 - 8);
}

// A "00db" chunk is indexed as "00dc" with flag 0x10, and a plain "00dc" gets no flag. The offsets
// follow on from each other with 8 bytes of chunk header: 0 + 8 + 1000 = 1008, then 1008 + 8 + 300
// = 1316.
TEST(AviLayout, IndexEntries) {
  struct Case {
    const char* chunk;
    uint32_t offset, length;
    const char* id;
    uint32_t flags;
  } cases[] = {{"00db", 0, 1000, "00dc", 0x10}, {"00dc", 1008, 300, "00dc", 0}, {"01wb", 1316, 640, "01wb", 0x10}};
  for (const Case& c : cases) {
    const AviIndexEntry e = IndexEntryFor(GetLe32(reinterpret_cast<const uint8_t*>(c.chunk)), c.offset, c.length);
    EXPECT_EQ(e.id, GetLe32(reinterpret_cast<const uint8_t*>(c.id))) << c.chunk;
    EXPECT_EQ(e.flags, c.flags) << c.chunk;
    // Offsets in the index count from the "movi" code, which is 4 bytes long, so the first chunk
    // is at 4.
    EXPECT_EQ(e.offset, c.offset + 4) << c.chunk;
    EXPECT_EQ(e.length, c.length) << c.chunk;
  }
}

// Voice frames of a type, back to back, from the engine's encoder.
std::vector<uint8_t> Voice(int16_t type, int frames, int samples) {
  alignas(8) uint8_t state[HI_VOICE_STATE_BYTES] = {};
  HI_VOICE_EncReset(state, type);
  std::vector<int16_t> pcm(static_cast<size_t>(samples));
  // A sawtooth from -6000 to 5700 that repeats every 40 samples, so that decoded sound differs
  // from silence.
  for (int i = 0; i < samples; ++i) pcm[static_cast<size_t>(i)] = static_cast<int16_t>((i % 40) * 300 - 6000);
  std::vector<uint8_t> out;
  uint8_t frame[4 + 2 * 255];
  for (int f = 0; f < frames; ++f) {
    HI_VOICE_EncodeFrame(state, pcm.data(), frame, static_cast<int16_t>(samples));
    // Byte 2 of a frame holds its payload length in 16-bit words, after a 4-byte header. 320 G.711
    // samples take 320 bytes, or 160 words, so the frame is 324 bytes long; the buffer has room
    // for the largest count, 255.
    out.insert(out.end(), frame, frame + 4 + 2 * frame[2]);
  }
  return out;
}

TEST(VoiceTranscoder, PayloadSizesGiveTheirPcm) {
  struct Case {
    const char* name;
    int16_t type;
    int frames, samples;
    size_t payloadBytes, pcmBytes;
  } cases[] = {
      {"two G.711 frames", HI_VOICE_G711U, 2, 320, 648, 1280},
      {"three G.726 40k frames", HI_VOICE_G726_40, 3, 160, 312, 960},
      {"one G.726 32k frame", HI_VOICE_G726_32, 1, 160, 84, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> payload = Voice(c.type, c.frames, c.samples);
    ASSERT_EQ(payload.size(), c.payloadBytes);
    CVoiceTranscoder voice;
    std::vector<int16_t> pcm;
    // The result is in bytes while pcm holds 16-bit samples: two frames of 320 samples give 640
    // samples, or 1280 bytes.
    EXPECT_EQ(voice.Transcode(payload.data(), static_cast<int>(payload.size()), pcm), static_cast<int>(c.pcmBytes));
    EXPECT_EQ(pcm.size() * 2, c.pcmBytes);
  }
  // A frame cut short gives nothing; a frame that does not decode keeps its time as silence.
  CVoiceTranscoder voice(HI_VOICE_G711U);
  std::vector<uint8_t> payload = Voice(HI_VOICE_G711U, 2, 320);
  // The second frame starts at 324, so this is its byte 1; its length in byte 2 stays intact.
  payload[325] = 0;  // the second frame's flags no longer say "audio"
  std::vector<int16_t> pcm;
  // 500 bytes hold the first frame and only 176 of the second frame's 324, so 320 samples, or 640
  // bytes, come out.
  EXPECT_EQ(voice.Transcode(payload.data(), 500, pcm), 640);
  pcm.clear();
  EXPECT_EQ(voice.Transcode(payload.data(), 648, pcm), 1280);
  // Samples 320 to 639 are the second frame's time.
  EXPECT_EQ(std::count(pcm.begin() + 320, pcm.end(), 0), 320);
}

TEST(CutProgress, Arithmetic) {
  // The cut fills the first 90 percent: 4500 * 90 / 10000 = 40.5, cut to 40. With the flag set the
  // result is a third of that, 13.
  EXPECT_EQ(CutProgress(4500, 10000, false), 40);
  EXPECT_EQ(CutProgress(4500, 10000, true), 13);
  EXPECT_EQ(CutProgress(-200, 10000, false), 0);
  EXPECT_EQ(CutProgress(12000, 10000, false), 90);  // a key frame before the start lengthens the cut
  EXPECT_EQ(CutProgress(int64_t{3000000} * 1000, int64_t{3600000} * 1000, false), 75);  // no 32-bit overflow
  // A length of 0 gives 0 and must not reach a division.
  EXPECT_EQ(CutProgress(100, 0, false), 0);
}

}  // namespace
