#pragma once

// Recordings for the export tests, made at test time: ASF recordings by asf_make and
// container files by libavfile's writer, from testsrc streams (a key frame every
// second) with a 1 kHz tone coded by the engine's own voice encoder; and a run of an
// export job through the engine's controller into a window in memory.

#include <memory>
#include <string>
#include <vector>

#include "fixtures/access_unit.h"
#include "fixtures/temp_folder.h"
#include "platform/memory_window.h"

namespace exporttest {

constexpr UINT kProgressMessage = 0x464;

struct RecordingRecipe {
  int seconds = 6;
  bool audio = true;
  bool h265 = false;
  int channelMask = 1;  // container files: the channels recorded
  int width = 352;
  int height = 288;
};

// The recording's picture stream (Annex B) as the recorder encoded it; its decoded
// pictures are what every output must show.
std::string SourceStream(const lumo_fixtures::TempFolder& folder, const RecordingRecipe& recipe);
// An ASF recording in folder/<date>/F<time>_002P3.asf.
std::string MakeAsfRecording(const lumo_fixtures::TempFolder& folder, const RecordingRecipe& recipe);
// A container file; every channel carries the same pictures, channel c's tone is
// 500 * (c + 1) Hz. Time stamps begin at 5 s.
std::string MakeContainerRecording(const lumo_fixtures::TempFolder& folder, const RecordingRecipe& recipe,
                                   const std::string& name = "rec.264");
// HiSilicon G.711 µ-law voice frames of 320 samples (40 ms) of a tone, from the engine's encoder.
std::vector<std::vector<uint8_t>> VoiceFrames(int count, int hz);

struct ExportRun {
  int started = 0;                   // what the controller's Start returned
  std::vector<PostedMessage> messages;  // every progress message of the job
  std::vector<std::string> outputs;  // the job's output names
  bool Finished() const { return !messages.empty() && messages.back().lParam == 100; }
  // The JOB_* code of a job that did not complete, 0 for one that did.
  int Failure() const { return Finished() ? static_cast<int>(messages.back().wParam) : 0; }
  bool Failed() const { return Failure() < 0; }
};
// Runs one export of source into folder and waits (up to 120 s) for its last message.
// kindFlag as StartExport's aviFlag: 0 ASF, 1 AVI, 2 MP4.
ExportRun RunExport(const std::string& source, const std::string& folder, int startSec, int endSec, int kindFlag);

// The files in folder (names only), sorted.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace exporttest
