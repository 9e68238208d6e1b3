/*
 * Holds one planar YUV 4:2:0 picture, the whole Y plane followed by U and V, and draws source
 * pictures into its 2 x 2 quadrants. SetQuadrantSize must come first, as it allocates the buffer;
 * until then Place refuses. A picture of exactly the quadrant's size is copied, another is scaled
 * by libswscale and centred. A quadrant that is not redrawn keeps its pixels, which is how a
 * silent channel goes on showing its last picture.
 */
#include "jobs/merge_mosaic.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int MAX_WIDTH = 1920;
constexpr int MAX_HEIGHT = 1080;
constexpr uint8_t BLACK_LUMA = 0;
constexpr uint8_t NEUTRAL_CHROMA = 128;

int RoundUpEven(int value) { return (value + 1) & ~1; }
int RoundDownEven(int value) { return value & ~1; }

void FillRows(uint8_t* destination, int stride, int width, int rows, uint8_t value) {
  for (int row = 0; row < rows; ++row) std::memset(destination + static_cast<size_t>(row) * stride, value, width);
}

void CopyRows(uint8_t* destination, int destinationStride, const uint8_t* source, int sourceStride, int width,
              int rows) {
  for (int row = 0; row < rows; ++row)
    std::memcpy(destination + static_cast<size_t>(row) * destinationStride,
                source + static_cast<size_t>(row) * sourceStride, width);
}

}  // namespace

CMergeMosaic::~CMergeMosaic() {
  for (SwsContext*& scaler : m_scalers) sws_freeContext(scaler);
}

bool CMergeMosaic::SetQuadrantSize(int width, int height) {
  // The limits are even, so the rounding up below cannot pass them: 1919 becomes 1920.
  if (width <= 0 || height <= 0 || width > MAX_WIDTH || height > MAX_HEIGHT) return false;
  m_quadrantWidth = RoundUpEven(width);
  m_quadrantHeight = RoundUpEven(height);
  // Fills everything with neutral chroma, then overwrites the luma part; a second call would wipe
  // the pictures already placed. Quadrants of 1280 x 720 take 2560 x 1440 x 3 / 2 = 5,529,600
  // bytes.
  m_yuv.assign(static_cast<size_t>(Width()) * Height() * 3 / 2, NEUTRAL_CHROMA);
  std::fill_n(m_yuv.begin(), static_cast<size_t>(Width()) * Height(), BLACK_LUMA);
  return true;
}

// x and y must be even, since chroma has half the resolution. Slot 3 with 1280 x 720 quadrants
// starts at left 1280, top 720: luma offset 720 * 2560 + 1280 = 1,844,480, chroma offset 360 *
// 1280 + 640 = 461,440.
CMergeMosaic::Quadrant CMergeMosaic::QuadrantAt(int slot, int x, int y) {
  const int left = (slot % 2) * m_quadrantWidth + x;
  const int top = (slot / 2) * m_quadrantHeight + y;
  const size_t lumaBytes = static_cast<size_t>(Width()) * Height();
  uint8_t* u = m_yuv.data() + lumaBytes;
  uint8_t* v = u + lumaBytes / 4;
  const int chromaStride = m_quadrantWidth;
  const size_t chromaOffset = static_cast<size_t>(top / 2) * chromaStride + left / 2;
  return Quadrant{{m_yuv.data() + static_cast<size_t>(top) * Width() + left, u + chromaOffset, v + chromaOffset},
                  {Width(), chromaStride, chromaStride}};
}

void CMergeMosaic::PaintBlack(int slot) {
  const Quadrant quadrant = QuadrantAt(slot, 0, 0);
  FillRows(quadrant.planes[0], quadrant.strides[0], m_quadrantWidth, m_quadrantHeight, BLACK_LUMA);
  for (int plane = 1; plane < 3; ++plane)
    FillRows(quadrant.planes[plane], quadrant.strides[plane], m_quadrantWidth / 2, m_quadrantHeight / 2,
             NEUTRAL_CHROMA);
}

bool CMergeMosaic::Place(int slot, const MergePicture& picture) {
  if (!HasSize() || slot < 0 || slot >= SLOTS || picture.width <= 0 || picture.height <= 0) return false;
  for (int plane = 0; plane < 3; ++plane)
    if (!picture.planes[plane] || picture.strides[plane] <= 0) return false;

  if (picture.width == m_quadrantWidth && picture.height == m_quadrantHeight) {
    const Quadrant quadrant = QuadrantAt(slot, 0, 0);
    CopyRows(quadrant.planes[0], quadrant.strides[0], picture.planes[0], picture.strides[0], m_quadrantWidth,
             m_quadrantHeight);
    for (int plane = 1; plane < 3; ++plane)
      CopyRows(quadrant.planes[plane], quadrant.strides[plane], picture.planes[plane], picture.strides[plane],
               m_quadrantWidth / 2, m_quadrantHeight / 2);
    return true;
  }

  // The largest even size of the picture's proportions inside the quadrant, centred.
  const double scale = std::min(static_cast<double>(m_quadrantWidth) / picture.width,
                                static_cast<double>(m_quadrantHeight) / picture.height);
  // A 704 x 576 picture in a 1280 x 720 quadrant has scale 1.25 and becomes 880 x 720, placed 200
  // from the left. The lower bound of 2 keeps a very thin picture from rounding to 0.
  const int width = std::clamp(RoundDownEven(static_cast<int>(picture.width * scale + 0.5)), 2, m_quadrantWidth);
  const int height = std::clamp(RoundDownEven(static_cast<int>(picture.height * scale + 0.5)), 2, m_quadrantHeight);
  // One scaler per slot, so channels of different sizes don't rebuild each other's. The result
  // must be stored back, as libswscale may free the old context.
  m_scalers[slot] = sws_getCachedContext(m_scalers[slot], picture.width, picture.height, AV_PIX_FMT_YUV420P, width,
                                         height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_scalers[slot]) return false;
  // Clears the borders, where an earlier picture of other proportions may have left pixels.
  if (width != m_quadrantWidth || height != m_quadrantHeight) PaintBlack(slot);
  const Quadrant quadrant =
      QuadrantAt(slot, RoundDownEven((m_quadrantWidth - width) / 2), RoundDownEven((m_quadrantHeight - height) / 2));
  return sws_scale(m_scalers[slot], picture.planes, picture.strides, 0, picture.height, quadrant.planes,
                   quadrant.strides) > 0;
}
