#pragma once

// CMergeMosaic: the merge job's 2 x 2 picture. Four quadrants of one size, slot 0 top
// left, 1 top right, 2 bottom left, 3 bottom right, as one packed 4:2:0 picture
// (Y of 2W x 2H, then U and V of W x H). A quadrant that never received a picture is
// black (luma 0, neutral chroma 128); one that did keeps its latest picture until the
// next one replaces it. Pictures of the quadrant's size are copied; others are scaled
// (libswscale) to fit it with their proportions kept, the rest of the quadrant black.
// Used by the merge thread alone.

#include <cstdint>
#include <vector>

struct SwsContext;

// A decoded 8-bit 4:2:0 picture, borrowed from its decoder.
struct MergePicture {
  const uint8_t* planes[3] = {};  // Y, U, V
  int strides[3] = {};
  int width = 0;
  int height = 0;
};

class CMergeMosaic {
 public:
  static constexpr int SLOTS = 4;

  CMergeMosaic() = default;
  ~CMergeMosaic();
  CMergeMosaic(const CMergeMosaic&) = delete;
  CMergeMosaic& operator=(const CMergeMosaic&) = delete;

  // Fixes the quadrant size, rounded up to even numbers (4:2:0 and the encoder need
  // them), and paints the whole mosaic black. False for a size of 0 or above 1920 x 1080.
  bool SetQuadrantSize(int width, int height);
  bool HasSize() const { return m_quadrantWidth > 0; }
  int Width() const { return 2 * m_quadrantWidth; }
  int Height() const { return 2 * m_quadrantHeight; }
  // Puts picture into quadrant slot (0..3). False when it cannot (no size yet, a bad
  // slot or picture, the scaler refused it); the quadrant then keeps what it showed.
  bool Place(int slot, const MergePicture& picture);
  // The packed picture: Width() x Height() luma bytes, then the two chroma planes.
  const uint8_t* Data() const { return m_yuv.data(); }

 private:
  struct Quadrant {
    uint8_t* planes[3];
    int strides[3];
  };
  Quadrant QuadrantAt(int slot, int x, int y);
  void PaintBlack(int slot);

  std::vector<uint8_t> m_yuv;
  int m_quadrantWidth = 0;
  int m_quadrantHeight = 0;
  SwsContext* m_scalers[SLOTS] = {};  // per slot, kept while its source size stays
};
