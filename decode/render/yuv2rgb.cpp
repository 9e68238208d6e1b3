/*
 * Converts 4:2:0 pictures to 16-, 24- or 32-bit RGB. Convert describes tightly packed planes as a
 * YuvPicture and passes it to ConvertInto, which checks it, turns it into YuvPlanes and picks a
 * routine by pixel kind and processor. The lookup tables and the processor's level sit in one
 * shared object that Tables builds on first use. The table routines add up precomputed terms for
 * each pixel; the 32-bit one also serves the AVX2 path for the edges its wide steps leave over.
 */
#include "render/yuv2rgb.h"

#include <cpuid.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "render/yuv2rgb_paths.h"

namespace {

// Chroma of a picture too small to have any: neutral, so it shows grey.
const uint8_t kNeutralChroma = 128;

// Order matters: xgetbv is an invalid instruction unless OSXSAVE is set, so that bit is tested
// before the register is read, and the AVX2 bit counts only once the system is known to keep the
// YMM state.
bool ProcessorHasAvx2() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool osSavesState = (ecx & bit_OSXSAVE) != 0, hasAvx = (ecx & bit_AVX) != 0;
  if (!osSavesState || !hasAvx) return false;
  // The system must save the YMM registers across thread switches (XCR0 bits 1 and 2).
  unsigned xcr0Low, xcr0High;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  (void)xcr0High;
  if ((xcr0Low & 6) != 6) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & bit_AVX2) != 0;
}

// The later test overrides the earlier one, so the result is the highest level found; 0 also
// stands for a processor without CPUID leaf 1.
int ProcessorSimdLevel() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  int level = 0;
  if (edx & bit_MMX) level = 1;
  if (edx & bit_SSE2) level = 2;
  return level;
}

// Each mask gives its channel's width and position, and the level's top bits are kept. For green
// 0x07E0 that is 6 bits at shift 5, so level 200 becomes 200 >> 2 = 50, stored as 50 << 5 =
// 0x0640. Channels do not overlap, so a pixel is the OR of three entries.
void BuildPacking(YUV2RGB::Packing& pack, uint16_t redMask, uint16_t greenMask, uint16_t blueMask) {
  const auto fill = [](uint16_t* table, uint16_t mask) {
    const int bits = std::popcount(mask), shift = std::countr_zero(mask);
    for (int s = 0; s < 256; ++s) table[s] = static_cast<uint16_t>((s >> (8 - bits)) << shift);
  };
  fill(pack.red, redMask);
  fill(pack.green, greenMask);
  fill(pack.blue, blueMask);
}

int Limit255(int value) { return std::clamp(value, 0, 255); }

// The table definition for 24 and 32 bits: the same values, 3 or 4 bytes a pixel.
template <int BytesPerPixel>
void ConvertTableRgb(const YUV2RGB& t, const YuvPlanes& p, uint8_t* out, ptrdiff_t pitch, int rowBegin, int rowEnd,
                     int columnBegin, int columnEnd) {
  // Points at the entry for 0, so negative sums can index directly. Blue has the widest span, from
  // -277 (Y 0, U 0) to 534 (Y 255, U 255), which the table covers; larger factors would need a
  // larger table.
  const uint8_t* clamp = t.clamp + YUV2RGB::CLAMP_OFFSET;
  for (int row = rowBegin; row < rowEnd; ++row) {
    const uint8_t* yRow = p.y + static_cast<ptrdiff_t>(row) * p.lumaStride;
    // With height 5 there are two chroma rows; row 4 would ask for row 2 and is held at row 1.
    // Columns are held the same way below.
    const ptrdiff_t chromaOffset = static_cast<ptrdiff_t>(std::min(row / 2, p.chromaLastRow)) * p.chromaStride;
    const uint8_t* uRow = p.u + chromaOffset;
    const uint8_t* vRow = p.v + chromaOffset;
    uint8_t* pixel = out + static_cast<ptrdiff_t>(row) * pitch + static_cast<ptrdiff_t>(columnBegin) * BytesPerPixel;
    for (int column = columnBegin; column < columnEnd; ++column, pixel += BytesPerPixel) {
      const int chromaColumn = std::min(column / 2, p.chromaLastColumn);
      const int u = uRow[chromaColumn], v = vRow[chromaColumn];
      const int luma = t.yTable[yRow[column]];
      // The shift drops the 16 fraction bits, rounding down. Y 126 with neutral chroma gives 110 *
      // 76309 = 8393990, and >> 16 makes 128 in all three channels.
      pixel[0] = clamp[(luma + t.uToB[u]) >> 16];
      pixel[1] = clamp[(luma - t.uToG[u] - t.vToG[v]) >> 16];
      pixel[2] = clamp[(luma + t.vToR[v]) >> 16];
      if constexpr (BytesPerPixel == 4) pixel[3] = 0;
    }
  }
}

// Unlike the 24- and 32-bit routine, this one adds whole-number chroma terms to the raw luma, with
// no offset or scaling of Y.
void Convert16Table(const YUV2RGB& t, const YuvPlanes& p, uint8_t* out, ptrdiff_t pitch, const YUV2RGB::Packing& pack) {
  for (int row = 0; row < p.height; ++row) {
    const uint8_t* yRow = p.y + static_cast<ptrdiff_t>(row) * p.lumaStride;
    const ptrdiff_t chromaOffset = static_cast<ptrdiff_t>(std::min(row / 2, p.chromaLastRow)) * p.chromaStride;
    const uint8_t* uRow = p.u + chromaOffset;
    const uint8_t* vRow = p.v + chromaOffset;
    uint8_t* pixel = out + static_cast<ptrdiff_t>(row) * pitch;
    for (int column = 0; column < p.width; ++column, pixel += 2) {
      const int chromaColumn = std::min(column / 2, p.chromaLastColumn);
      const int u = uRow[chromaColumn], v = vRow[chromaColumn], luma = yRow[column];
      // Sums are limited before the lookup because the packing tables have just 256 entries. Y 250
      // with V 200 gives 250 + 100 = 350, limited to 255, which is 0xF800 in 565 red.
      const uint16_t value = pack.red[Limit255(luma + t.vToR16[v])] |
                             pack.green[Limit255(luma + t.uToG16[u] + t.vToG16[v])] |
                             pack.blue[Limit255(luma + t.uToB16[u])];
      std::memcpy(pixel, &value, 2);  // little-endian words, as on the display
    }
  }
}

}  // namespace

YuvPlanes MakeYuvPlanes(const YuvPicture& picture) {
  const int chromaWidth = picture.width / 2, chromaHeight = picture.height / 2;
  // Both chroma pointers go to one constant byte, with strides and last indices 0, so every lookup
  // lands on it and the picture's own U and V may be null.
  if (chromaWidth == 0 || chromaHeight == 0)
    return YuvPlanes{picture.y, &kNeutralChroma, &kNeutralChroma, picture.width, picture.height, picture.lumaStride,
                     0, 0, 0};
  return YuvPlanes{picture.y,     picture.u,          picture.v,       picture.width,    picture.height,
                   picture.lumaStride, picture.chromaStride, chromaWidth - 1, chromaHeight - 1};
}

YuvPlanes MakeYuvPlanes(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height) {
  return MakeYuvPlanes(YuvPicture{y, u, v, width, width / 2, width, height});
}

void Convert32Table(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch, int rowBegin,
                    int rowEnd, int columnBegin, int columnEnd) {
  ConvertTableRgb<4>(tables, planes, out, pitch, rowBegin, rowEnd, columnBegin, columnEnd);
}

YUV2RGB::YUV2RGB() {
  for (int s = 0; s < 256; ++s) {
    yTable[s] = (s - 16) * 76309;
    vToR[s] = (s - 128) * 104597;
    uToB[s] = (s - 128) * 132201;
    uToG[s] = (s - 128) * 25675;
    vToG[s] = (s - 128) * 53279;
    // Truncation toward zero, as the conversion to int does.
    vToR16[s] = static_cast<int>((s - 128) * 1.4013377926421404);
    vToG16[s] = static_cast<int>((s - 128) * -0.7136038186157518);
    uToG16[s] = static_cast<int>((s - 128) * -0.34441087613293053);
    uToB16[s] = static_cast<int>((s - 128) * 1.7734138972809665);
  }
  // Index 0 stands for -384 and index 1023 for 639, matching the offset pointer used by the table
  // conversion.
  for (int i = 0; i < 1024; ++i) clamp[i] = static_cast<uint8_t>(Limit255(i - CLAMP_OFFSET));
  BuildPacking(pack565, 0xF800, 0x07E0, 0x001F);
  BuildPacking(pack555, 0x7C00, 0x03E0, 0x001F);
  simdLevel = ProcessorSimdLevel();
  // AVX2 is preferred; otherwise path32 keeps its Table default unless SSE2 is present.
  if (ProcessorHasAvx2())
    path32 = Path32::Avx2;
  else if (simdLevel == 2)
    path32 = Path32::Sse2;
}

// C++ guarantees that a local static is initialised once even when several threads arrive
// together; later callers get the finished object.
const YUV2RGB& YUV2RGB::Tables() {
  static const YUV2RGB tables;
  return tables;
}

void YUV2RGB::Init() { Tables(); }

bool YUV2RGB::SizeAccepted(int width, int height) {
  return width >= 1 && height >= 1 && width <= MAX_WIDTH && height <= MAX_HEIGHT;
}

bool YUV2RGB::Accepts(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* out, int width,
                      int height) {
  if (!y || !out || !SizeAccepted(width, height)) return false;
  const bool hasChroma = width / 2 > 0 && height / 2 > 0;
  return !hasChroma || (u && v);
}

bool YUV2RGB::Accepts(const YuvPicture& picture) {
  // There is no output buffer to check here, so picture.y stands in for it to satisfy the null
  // test.
  if (!Accepts(picture.y, picture.u, picture.v, picture.y, picture.width, picture.height)) return false;
  const bool hasChroma = picture.width / 2 > 0 && picture.height / 2 > 0;
  // Strides shorter than a row are refused, and so are negative ones, which rules out bottom-up
  // source planes.
  return picture.lumaStride >= picture.width && (!hasChroma || picture.chromaStride >= picture.width / 2);
}

int YUV2RGB::BytesPerPixel(int kind) {
  switch (kind) {
    case KIND_RGB32: return 4;
    case KIND_RGB24: return 3;
    case KIND_RGB565:
    case KIND_RGB555: return 2;
    default: return 0;
  }
}

// Both sides must be multiples of 16, so 1920 x 1080 takes the table routine: 1080 leaves a
// remainder of 8.
bool YUV2RGB::Uses16BitSimd(int width, int height) {
  return Tables().simdLevel >= 2 && width % 16 == 0 && height % 16 == 0;
}

void YUV2RGB::Convert(int kind, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width,
                      int height) {
  if (!Accepts(y, u, v, out, width, height) || BytesPerPixel(kind) == 0) return;
  const YuvPicture picture{y, u, v, width, width / 2, width, height};
  // A 4 x 2 picture at 24 bits has rows of 12 bytes: writing starts at out + 12 and the pitch of
  // -12 leads back to out.
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * BytesPerPixel(kind);
  // 24-bit rows go bottom-up, as in a Windows DIB: the last row first, upwards.
  if (kind == KIND_RGB24)
    ConvertInto(kind, picture, out + (height - 1) * rowBytes, -rowBytes);
  else
    ConvertInto(kind, picture, out, rowBytes);
}

// The pitch may be negative, as Convert uses it; out is then the address of the top picture row,
// not the lowest address of the buffer.
void YUV2RGB::ConvertInto(int kind, const YuvPicture& picture, uint8_t* out, ptrdiff_t pitch) {
  if (!out || !Accepts(picture)) return;
  const YUV2RGB& t = Tables();
  const YuvPlanes planes = MakeYuvPlanes(picture);
  switch (kind) {
    case KIND_RGB32:
      switch (t.path32) {
        case Path32::Avx2: Convert32Avx2(t, planes, out, pitch); break;
        case Path32::Sse2: Convert32Sse2(t, planes, out, pitch); break;
        case Path32::Table: Convert32Table(t, planes, out, pitch, 0, planes.height, 0, planes.width); break;
      }
      break;
    case KIND_RGB24:
      ConvertTableRgb<3>(t, planes, out, pitch, 0, planes.height, 0, planes.width);
      break;
    case KIND_RGB565:
    case KIND_RGB555:
      // The SSE2 routine gets no tables, just the planes and the choice of 565 or 555.
      if (Uses16BitSimd(planes.width, planes.height))
        Convert16Sse2(planes, out, pitch, kind == KIND_RGB565);
      else
        Convert16Table(t, planes, out, pitch, kind == KIND_RGB565 ? t.pack565 : t.pack555);
      break;
    default:
      break;
  }
}
