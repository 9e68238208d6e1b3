#include "engine/snapshot_taker.h"

#include <memory>
#include <new>
#include <utility>

#include "render/yuv2rgb.h"

namespace {

constexpr int RESULT_FAILED = -1;
// The converters' vector code may write a little past the last row; the slack behind
// the buffer takes that.
constexpr size_t SLACK_BYTES = 4 * 4096 + 64;

}  // namespace

int SnapshotTaker::Take(const CDecodedPicture& picture, const char* path, const SnapshotWriter& writer,
                        const JpegExif* exif) const {
  // The picture as decoded, at its own size and shape: a snapshot is evidence of what
  // the camera recorded, not of how a window showed it.
  const int pictureWidth = picture.Width(), rows = picture.Height();
  if (pictureWidth <= 0 || rows <= 0) return RESULT_FAILED;
  const size_t rowBytes = 3 * static_cast<size_t>(pictureWidth);
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[rowBytes * rows + SLACK_BYTES]);
  if (!rgb) return RESULT_FAILED;
  YUV2RGB::ConvertInto(YUV2RGB::KIND_RGB24, picture.View(), rgb.get(), static_cast<ptrdiff_t>(rowBytes));
  // The converter's bytes are B, G, R; the writer takes R, G, B.
  const size_t count = static_cast<size_t>(pictureWidth) * rows;
  for (size_t pixel = 0; pixel < count; ++pixel) std::swap(rgb[3 * pixel], rgb[3 * pixel + 2]);
  return writer.Write(path, rgb.get(), pictureWidth, rows, exif) ? 0 : RESULT_FAILED;
}
