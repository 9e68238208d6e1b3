#pragma once

// Test streams for the video decoders: made with the ffmpeg command from its lavfi
// test source into a temporary folder, split into access units with libavformat, and
// decoded by ffmpeg itself as the reference. Shared by the decoder tests and the
// decoder benchmark.

#include <cstdint>
#include <string>
#include <vector>

// A folder under the system's temporary folder, removed with everything in it.
class FixtureFolder {
 public:
  FixtureFolder();
  ~FixtureFolder();
  FixtureFolder(const FixtureFolder&) = delete;
  FixtureFolder& operator=(const FixtureFolder&) = delete;

  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

enum class StreamCodec { H264, H265 };

struct StreamRecipe {
  StreamCodec codec;
  int width;
  int height;
  int frames;
  int keyInterval = 12;
  int bFrames = 0;                     // B-frames between references; 0: a picture per unit
  const char* pixelFormat = "yuv420p"; // the encoder's input and output format
};

using AccessUnit = std::vector<uint8_t>;

// ffmpeg encodes the stream as an Annex B byte stream into folder/name; the path, or
// empty when ffmpeg failed.
std::string MakeStream(const FixtureFolder& folder, const std::string& name, const StreamRecipe& recipe);
// The stream's access units in decoding order (empty when it cannot be read).
std::vector<AccessUnit> ReadAccessUnits(const std::string& path, StreamCodec codec);
// ffmpeg's decoding of the stream (`ffmpeg -i stream -f rawvideo -pix_fmt yuv420p`,
// written beside it): every picture one after another, empty when ffmpeg failed.
std::vector<uint8_t> ReferenceDecode(const std::string& streamPath);
// Bytes of one width x height 4:2:0 picture in ffmpeg's raw output.
size_t RawPictureSize(int width, int height);
