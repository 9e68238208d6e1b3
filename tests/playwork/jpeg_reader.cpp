/*
 * Reads JPEG files back in two independent ways. ReadJpeg decodes the pixels with libjpeg and
 * turns its fatal errors into an invalid image, while ReadJpegMarkers walks the file's segments
 * itself to collect what decoding hides.
 */
#include "jpeg_reader.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses FILE without including it
// clang-format on

namespace playwork_test {

namespace {

// The standard part has to stay the first member: libjpeg hands back a pointer to it, and JumpBack
// casts that pointer to the whole struct.
struct ReadErrors {
  jpeg_error_mgr standard;
  std::jmp_buf jumpBack;
};

// An error_exit handler must not return to libjpeg, and the default one ends the process.
void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ReadErrors*>(info->err)->jumpBack, 1); }

// Plain data only in this frame: libjpeg's errors leave it by longjmp.
bool Decompress(std::FILE* file, JpegImage* image) {
  jpeg_decompress_struct decompress;
  ReadErrors errors;
  decompress.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = JumpBack;
  // The jump target is set before the first libjpeg call that can fail. An error lands here with
  // 1, possibly after the image was sized and partly filled.
  if (setjmp(errors.jumpBack)) {
    jpeg_destroy_decompress(&decompress);
    return false;
  }
  jpeg_create_decompress(&decompress);
  jpeg_stdio_src(&decompress, file);
  jpeg_read_header(&decompress, TRUE);
  // The output settings go between reading the header, which fills in defaults, and starting the
  // decompression, which fixes them.
  decompress.out_color_space = JCS_RGB;
  decompress.do_fancy_upsampling = FALSE;  // chroma exactly as stored, not smoothed across edges
  jpeg_start_decompress(&decompress);
  image->width = static_cast<int>(decompress.output_width);
  image->height = static_cast<int>(decompress.output_height);
  image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
  // Each read advances output_scanline, which also gives the next row's place in the buffer.
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW row = image->rgb.data() + static_cast<size_t>(decompress.output_scanline) * image->width * 3;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  return true;
}

}  // namespace

JpegImage ReadJpeg(const std::string& path) {
  JpegImage image;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return image;
  // An error halfway leaves a size and some rows behind, so the image is reset to make Valid
  // answer false.
  if (!Decompress(file, &image)) image = JpegImage{};
  std::fclose(file);
  return image;
}

JpegMarkers ReadJpegMarkers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JpegMarkers markers;
  // A segment is FF, a marker byte, and a big-endian length that counts its own two bytes but not
  // the marker. An unreadable file gives no bytes, so the loop does not run.
  size_t at = 2;  // after SOI
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const uint8_t marker = bytes[at + 1];
    const size_t length = static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    if (marker == 0xDA || at + 2 + length > bytes.size()) break;  // start of scan
    if (marker == 0xC0) markers.baseline = true;
    if (marker == 0xDB) {
      // Each table takes 65 bytes, one for its number and 64 values. A segment of length 132
      // therefore holds two: 2 + 2 * 65.
      for (size_t table = at + 4; table + 65 <= at + 2 + length; table += 65)
        for (size_t value = 1; value <= 64; ++value) markers.quantValues.push_back(bytes[table + value]);
    }
    at += 2 + length;
  }
  return markers;
}

}  // namespace playwork_test
