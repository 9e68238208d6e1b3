/*
 * Makes recordings from generated test pictures and runs exports of them. Both recording makers
 * start from one ffmpeg-coded stream, kept as a file in the caller's folder: one hands it to the
 * asf_make program, the other splits it into access units and writes them to the container,
 * channel by channel, each followed by a tone frame where sound is wanted. Failures while making a
 * recording throw, whereas a refused or failed export is reported in the returned ExportRun.
 */
#include "export_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "avfile/avfile.h"
#include "jobs/export_job.h"
#include "fixtures/run_program.h"
#include "fixtures/stream_recipe.h"
#include "lumo/hi_voice.h"

namespace exporttest {

std::string SourceStream(const lumo_fixtures::TempFolder& folder, const RecordingRecipe& recipe) {
  // The name is the cache key: 6 s of 352x288 H.264 gives src_6s_352x288.h264. Audio and
  // channelMask are left out because they do not change the pictures; a new recipe field that does
  // must be added here.
  const std::string name = "src_" + std::to_string(recipe.seconds) + "s_" + std::to_string(recipe.width) + "x" +
                           std::to_string(recipe.height) + (recipe.h265 ? ".h265" : ".h264");
  const std::string path = folder.Path(name);
  if (std::filesystem::exists(path)) return path;
  const lumo_fixtures::StreamRecipe stream{
      .source = "testsrc=size=" + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) + ":rate=25",
      .codec = recipe.h265 ? lumo_fixtures::Codec::H265 : lumo_fixtures::Codec::H264,
      .keyInterval = 25,
      .frames = recipe.seconds * 25};
  std::string messages;
  if (!lumo_fixtures::MakeStream(stream, path, &messages)) throw std::runtime_error("ffmpeg failed: " + messages);
  return path;
}

std::string MakeAsfRecording(const lumo_fixtures::TempFolder& folder, const RecordingRecipe& recipe) {
  std::vector<std::string> argv = {ASF_MAKE_PATH, "--es", SourceStream(folder, recipe), "--out", folder.Path(recipe.audio ? "asf" : "asf_silent"),
                                   "--size", std::to_string(recipe.width) + "x" + std::to_string(recipe.height)};
  if (!recipe.audio) argv.push_back("--no-audio");
  std::string out;
  // The program prints the path of the file it made, so its output, less the line end, is the
  // result.
  if (lumo_fixtures::RunProgram(argv, &out) != 0) throw std::runtime_error("asf_make failed");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<std::vector<uint8_t>> VoiceFrames(int count, int hz) {
  std::vector<std::vector<uint8_t>> frames;
  alignas(8) uint8_t state[HI_VOICE_STATE_BYTES] = {};
  HI_VOICE_EncReset(state, HI_VOICE_G711U);
  int16_t pcm[320];
  uint8_t frame[4 + 2 * 255];
  for (int i = 0; i < count; ++i) {
    // The phase runs on over i * 320 + s, so the tone has no jump between frames.
    for (int s = 0; s < 320; ++s)
      pcm[s] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * hz * (i * 320 + s) / 8000.0));
    HI_VOICE_EncodeFrame(state, pcm, frame, 320);
    // Byte 2 counts the payload in 16-bit words after a 4-byte header: 320 G.711 bytes give 160, a
    // frame of 324 bytes.
    frames.emplace_back(frame, frame + 4 + 2 * frame[2]);
  }
  return frames;
}

std::string MakeContainerRecording(const lumo_fixtures::TempFolder& folder, const RecordingRecipe& recipe,
                                   const std::string& name) {
  const std::vector<lumo_fixtures::AccessUnit> units =
      lumo_fixtures::ReadAccessUnits(SourceStream(folder, recipe), recipe.h265 ? lumo_fixtures::Codec::H265
                                                                              : lumo_fixtures::Codec::H264);
  if (units.empty()) throw std::runtime_error("no access units");
  const std::string path = folder.Path(name);
  AVFILE_WRITEPARAM param{};
  // The third field is the day of the week: this is Tuesday, 5 March 2019, 09:30:15.
  param.start = SYSTEMTIME{2019, 3, 2, 5, 9, 30, 15, 0};
  int handle = 0;
  if (AVFILE_FWOpenFile(path.c_str(), recipe.channelMask, &param, 1, recipe.h265 ? 1 : 0, &handle) != AVFILE_OK)
    throw std::runtime_error("cannot create " + path);
  // Indexed by channel; an entry stays empty when its channel is silent or not recorded. There is
  // one voice frame per picture, since 320 samples at 8000 Hz last 40 ms, as a picture does at 25
  // a second.
  std::vector<std::vector<std::vector<uint8_t>>> voices(8);
  for (int c = 0; c < 8; ++c)
    if (recipe.audio && (recipe.channelMask & (1 << c))) voices[c] = VoiceFrames(static_cast<int>(units.size()), 500 * (c + 1));
  int result = AVFILE_OK;
  for (size_t i = 0; i < units.size() && result == AVFILE_OK; ++i) {
    // Microseconds: picture 25 is stamped 6000000, one second after the first.
    const uint64_t pts = 5000000 + i * 40000;
    for (int c = 0; c < 8 && result == AVFILE_OK; ++c) {
      if (!(recipe.channelMask & (1 << c))) continue;
      AVFILE_FRAME frame{};
      frame.pts = pts;
      frame.data = const_cast<uint8_t*>(units[i].bytes.data());
      frame.length = static_cast<int>(units[i].bytes.size());
      frame.type = units[i].key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      frame.channel = c;
      result = AVFILE_FWWriteFrame(handle, &frame);
      // The sound reuses the picture's frame, keeping its time stamp and channel.
      if (result != AVFILE_OK || voices[c].empty()) continue;
      frame.data = voices[c][i].data();
      frame.length = static_cast<int>(voices[c][i].size());
      frame.type = AVFILE_FRAME_AUDIO;
      result = AVFILE_FWWriteFrame(handle, &frame);
    }
  }
  // The close comes first in the condition so that it also runs after a failed write.
  if (AVFILE_FECloseFile(handle) != AVFILE_OK || result != AVFILE_OK) throw std::runtime_error("cannot write " + path);
  return path;
}

ExportRun RunExport(const std::string& source, const std::string& folder, int startSec, int endSec, int kindFlag) {
  MemoryWindow window(16, 16);
  ExportRun run;
  {
    ExportJob avi;
    avi.SetSpan(startSec, endSec);
    int outputs = 0;
    run.started = avi.Start(source.c_str(), &outputs, folder.c_str(), &window, kProgressMessage,
                            ExportKindForFlag(kindFlag));
    if (run.started) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<PostedMessage> messages = window.Messages();
        // 100 marks the end of a failed job too; wParam tells the two apart.
        if (!messages.empty() && messages.back().lParam == 100) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      avi.Stop();
      // Read through avi, so before the inner scope destroys it; the messages are copied only
      // afterwards.
      run.outputs = avi.Job()->m_outputPaths;
    }
  }
  run.messages = window.Messages();
  return run;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare against fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace exporttest
