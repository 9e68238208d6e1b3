/*
 * Drives ffmpeg as a child process, once to encode generated test pictures into a stream file and
 * once to decode that file to raw pictures, and uses libavformat to split the stream into packets.
 * The path MakeStream returns is the input of both ReadAccessUnits and ReferenceDecode. Failures
 * come back as empty results instead of exceptions. The files live in a FixtureFolder, so it has
 * to outlast their use.
 */
#include "stream_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace {

// Runs a program with its arguments (no shell in between); true when it exits with 0.
bool Run(const std::vector<std::string>& arguments) {
  // The pointers borrow the strings in arguments, which outlive the spawn; the null entry ends the
  // list for posix_spawnp.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  // A child killed by a signal has no exit code, so WIFEXITED is tested first.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One encoder thread: the encoders' output depends on their thread count, and the
// same stream on every machine keeps a failure reproducible.
std::vector<std::string> EncoderArguments(const StreamRecipe& recipe) {
  const std::string key = std::to_string(recipe.keyInterval);
  const std::string bFrames = std::to_string(recipe.bFrames);
  // Equal minimum and maximum key intervals with scene-cut detection off put key frames at fixed
  // places: an interval of 12 gives pictures 0, 12, 24.
  if (recipe.codec == StreamCodec::H264)
    return {"-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-g", key, "-keyint_min", key,
            "-sc_threshold", "0", "-bf", bFrames, "-f", "h264"};
  return {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
          "log-level=error:frame-threads=1:pools=1:keyint=" + key + ":min-keyint=" + key +
              ":scenecut=0:bframes=" + bFrames,
          "-f", "hevc"};
}

}  // namespace

FixtureFolder::FixtureFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumo-decoders-XXXXXX";
  // mkdtemp fills in the X characters in place, and m_path stays empty if it fails.
  if (mkdtemp(pattern.data())) m_path = pattern;
}

FixtureFolder::~FixtureFolder() {
  if (m_path.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string MakeStream(const FixtureFolder& folder, const std::string& name, const StreamRecipe& recipe) {
  const std::string path = folder.Path(name);
  std::vector<std::string> arguments = {
      "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
      "testsrc=size=" + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) + ":rate=25",
      "-frames:v", std::to_string(recipe.frames), "-pix_fmt", recipe.pixelFormat};
  // ffmpeg applies options to the next file named, so the encoder options go after the input and
  // before the output path.
  for (std::string& argument : EncoderArguments(recipe)) arguments.push_back(std::move(argument));
  arguments.push_back(path);
  return Run(arguments) ? path : std::string();
}

std::vector<AccessUnit> ReadAccessUnits(const std::string& path, StreamCodec codec) {
  std::vector<AccessUnit> units;
  const AVInputFormat* format = av_find_input_format(codec == StreamCodec::H264 ? "h264" : "hevc");
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), format, nullptr) < 0) return units;
  AVPacket* packet = av_packet_alloc();
  while (packet && av_read_frame(input, packet) >= 0) {
    // The bytes are copied out before av_packet_unref gives up the packet's buffer.
    units.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return units;
}

std::vector<uint8_t> ReferenceDecode(const std::string& streamPath) {
  const std::string rawPath = streamPath + ".yuv";
  // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the frame rate.
  if (!Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", streamPath, "-fps_mode", "passthrough", "-f",
            "rawvideo", "-pix_fmt", "yuv420p", rawPath}))
    return {};
  std::error_code error;
  const auto size = std::filesystem::file_size(rawPath, error);
  if (error) return {};
  std::vector<uint8_t> pictures(size);
  std::ifstream raw(rawPath, std::ios::binary);
  if (!raw.read(reinterpret_cast<char*>(pictures.data()), static_cast<std::streamsize>(size))) return {};
  return pictures;
}

size_t RawPictureSize(int width, int height) {
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}
