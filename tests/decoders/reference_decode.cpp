/*
 * Runs the ffmpeg command to write a stream's pictures as raw yuv420p beside it, reads that file
 * back whole, and computes how many bytes one such picture takes.
 */
#include "reference_decode.h"

#include "fixtures/file_bytes.h"
#include "fixtures/run_program.h"

std::vector<uint8_t> ReferenceDecode(const std::string& streamPath) {
  const std::string rawPath = streamPath + ".yuv";
  if (lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", streamPath, "-fps_mode",
                                 "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", rawPath}) != 0)
    return {};
  return lumo_fixtures::ReadBytes(rawPath);
}

size_t RawPictureSize(int width, int height) {
  // Odd sides round up: 5x3 gives 15 + 2 * (3 * 2) = 27.
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}
