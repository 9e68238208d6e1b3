// Every output kind from every kind of source, with and without sound: what ffprobe
// sees, a whole decode by ffmpeg without a message, what GStreamer's discoverer finds
// (no plugin missing: the sound is standard), and the source's pictures of the span.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "export_fixtures.h"
#include "fixtures/run_program.h"
#include "media_check.h"
#include "zone_east_of_utc.h"
#include "asf/asf.h"

namespace {

using exporttest::RecordingRecipe;
using lumo_fixtures::TempFolder;

// Picks which pair of recordings a case exports from; together with the audio flag it selects one
// of the four files made at the start of the test.
enum class Source { Asf, Container };

// One row of the table below: the input to export, the output kind to ask for, and the exact
// stream list ffprobe must report.
struct OutputCase {
  const char* name;
  Source source;
  bool audio;
  int kindFlag;  // 0 ASF, 1 AVI, 2 MP4, 3 ASF with the recorder's voice frames
  // Compared whole and in order, as "type:codec", so an extra, missing or swapped stream fails the
  // case.
  std::vector<std::string> streams;
};

// The four recordings are made once and shared by the cases. Each case exports seconds 1 to 4 into
// a folder of its own and is then checked from the outside: by its file list, probe, decoder
// messages, picture hashes and discoverer.
TEST(ExportOutputs, ProbeDecodeAndShowTheSpansPictures) {
  TempFolder folder("export-out");
  const RecordingRecipe withSound{.seconds = 6, .audio = true};
  const RecordingRecipe silent{.seconds = 6, .audio = false};
  const std::string asfSound = exporttest::MakeAsfRecording(folder, withSound);
  const std::string asfSilent = [&] {
    TempFolder* f = &folder;
    std::filesystem::create_directories(f->Path("silent"));
    return exporttest::MakeAsfRecording(folder, silent);
  }();
  std::error_code ignored;
  const std::string cSound = exporttest::MakeContainerRecording(folder, withSound, "sound.264");
  const std::string cSilent = exporttest::MakeContainerRecording(folder, silent, "silent.264");
  // One list of hashes serves the silent cases too, so both recipes must yield the same pictures;
  // only the sound may differ.
  const std::vector<std::string> sourceHashes = exporttest::PictureHashes(exporttest::SourceStream(folder, withSound));
  // 6 seconds at 25 pictures a second make 150. This has to hold before the next line, whose
  // iterators would otherwise run past the end of the list.
  ASSERT_EQ(sourceHashes.size(), 150u);
  // Seconds 1 to 4 are pictures 25 up to but not including 100: 75 pictures, or 3.0 seconds.
  const std::vector<std::string> spanHashes(sourceHashes.begin() + 25, sourceHashes.begin() + 100);

  // The third stream, "unknown:unknown", is expected only when an ASF source goes to an ASF
  // output; the same output kinds from a container recording have none. Voice frames show as
  // "audio:unknown" because ffprobe has no name for their codec.
  const OutputCase cases[] = {
      {"asf_sound_avi", Source::Asf, true, 1, {"video:h264", "audio:pcm_s16le"}},
      {"asf_sound_asf", Source::Asf, true, 0, {"video:h264", "audio:pcm_s16le", "unknown:unknown"}},
      {"asf_sound_asf_voice", Source::Asf, true, 3, {"video:h264", "audio:unknown", "unknown:unknown"}},
      {"asf_sound_mp4", Source::Asf, true, 2, {"video:h264", "audio:aac"}},
      {"asf_silent_avi", Source::Asf, false, 1, {"video:h264"}},
      {"asf_silent_asf", Source::Asf, false, 0, {"video:h264", "unknown:unknown"}},
      {"asf_silent_mp4", Source::Asf, false, 2, {"video:h264"}},
      {"264_sound_avi", Source::Container, true, 1, {"video:h264", "audio:pcm_s16le"}},
      {"264_sound_asf", Source::Container, true, 0, {"video:h264", "audio:pcm_s16le"}},
      {"264_sound_asf_voice", Source::Container, true, 3, {"video:h264", "audio:unknown"}},
      {"264_sound_mp4", Source::Container, true, 2, {"video:h264", "audio:aac"}},
      {"264_silent_avi", Source::Container, false, 1, {"video:h264"}},
      {"264_silent_asf", Source::Container, false, 0, {"video:h264"}},
      {"264_silent_mp4", Source::Container, false, 2, {"video:h264"}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = folder.Path(c.name);
    // A folder per case lets the file listing below see this case's output alone.
    std::filesystem::create_directories(out);
    const std::string& source = c.source == Source::Asf ? (c.audio ? asfSound : asfSilent) : (c.audio ? cSound : cSilent);
    const exporttest::ExportRun run = exporttest::RunExport(source, out, 1, 4, c.kindFlag);
    // A failed ASSERT ends the whole test, so the later cases do not run then. The checks up to
    // the output count are of this kind where the code below would index an empty list.
    ASSERT_EQ(run.started, 1);
    ASSERT_TRUE(run.Finished());
    EXPECT_FALSE(run.Failed());
    ASSERT_EQ(run.outputs.size(), 1u);
    // The listing must equal the one reported output, so a leftover working file or a second
    // output fails here.
    EXPECT_EQ(exporttest::FilesIn(out), std::vector<std::string>{std::filesystem::path(run.outputs[0]).filename().string()});
    const exporttest::ProbeResult probe = exporttest::Probe(run.outputs[0]);
    EXPECT_TRUE(probe.ok) << probe.errors;
    EXPECT_EQ(probe.streams, c.streams);
    // The span is 4 - 1 = 3 seconds; the tolerance of 0.04 is one picture at 25 a second.
    EXPECT_NEAR(probe.durationSec, 3.0, 0.04);
    const bool voiceFrames = c.kindFlag == 3;  // only Lumo decodes them
    EXPECT_EQ(exporttest::DecodeMessages(run.outputs[0], voiceFrames), "");
    // Equality of the lists covers number, order and content: 75 hashes, with no picture dropped,
    // repeated or taken from outside the span.
    EXPECT_EQ(exporttest::PictureHashes(run.outputs[0]), spanHashes);
    if (!voiceFrames) {
      // The discoverer's list has no entry for the third stream that ffprobe shows in some ASF
      // outputs, so it is built from the audio flag and not from the case's streams.
      const std::vector<std::string> expected =
          c.audio ? std::vector<std::string>{"video", "audio"} : std::vector<std::string>{"video"};
      EXPECT_EQ(exporttest::Discover(run.outputs[0]), expected);
    }
  }
}

}  // namespace

namespace {

// An ASF file as ffmpeg writes it (no recorder's name, B-frames, µ-law sound or none),
// exported to every kind: the same checks, and every picture of the source, in order.
TEST(ExportOutputs, AsfFilesOfOtherSoftwareExportWhole) {
  TempFolder folder("export-ffmpeg-asf");
  for (const bool sound : {true, false}) {
    const std::string source = folder.Path(sound ? "with sound.asf" : "silent.asf");
    // The command grows in the order ffmpeg needs: the inputs first, then the options of the
    // output, then its name.
    std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=320x240:rate=25:duration=4"};
    // The second input has to come before the encoder options, since ffmpeg applies options to the
    // next file named after them.
    if (sound) make.insert(make.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=4"});
    // With B-frames the stored order differs from the order of display, which is what the picture
    // comparison below puts to the test.
    make.insert(make.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2", "-g", "25"});
    if (sound)
      make.insert(make.end(), {"-c:a", "pcm_mulaw", "-ac", "1"});
    make.insert(make.end(), {"-f", "asf", source});
    ASSERT_EQ(lumo_fixtures::RunProgram(make), 0);
    // The hashes come from the encoded file, not from the test pattern: x264 is lossy here, so
    // only the file's own decoded pictures can match the export's.
    const std::vector<std::string> sourceHashes = exporttest::PictureHashes(source);
    // 4 seconds at 25 pictures a second.
    ASSERT_EQ(sourceHashes.size(), 100u);
    for (const int kindFlag : {0, 1, 2}) {
      SCOPED_TRACE(std::string(sound ? "sound" : "silent") + " kind " + std::to_string(kindFlag));
      const std::string out = folder.Path((sound ? "s" : "n") + std::to_string(kindFlag));
      std::filesystem::create_directories(out);
      // From 0 to 0 asks for the whole recording, which is why the output is compared with all 100
      // hashes.
      const exporttest::ExportRun run = exporttest::RunExport(source, out, 0, 0, kindFlag);
      ASSERT_EQ(run.started, 1);
      ASSERT_TRUE(run.Finished());
      ASSERT_FALSE(run.Failed()) << run.Failure();
      ASSERT_EQ(run.outputs.size(), 1u);
      const exporttest::ProbeResult probe = exporttest::Probe(run.outputs[0]);
      EXPECT_TRUE(probe.ok) << probe.errors;
      // The µ-law sound is not copied: MP4 gets AAC, while AVI and ASF get 16-bit PCM.
      const std::string audio = kindFlag == 2 ? "audio:aac" : "audio:pcm_s16le";
      const std::vector<std::string> streams =
          sound ? std::vector<std::string>{"video:h264", audio} : std::vector<std::string>{"video:h264"};
      EXPECT_EQ(probe.streams, streams);
      EXPECT_EQ(exporttest::DecodeMessages(run.outputs[0]), "");
      EXPECT_EQ(exporttest::PictureHashes(run.outputs[0]), sourceHashes) << "every picture, B-frames included";
      const std::vector<std::string> kinds =
          sound ? std::vector<std::string>{"video", "audio"} : std::vector<std::string>{"video"};
      EXPECT_EQ(exporttest::Discover(run.outputs[0]), kinds);
    }
  }
  // Pictures of another codec are refused (they would come out mislabelled); sound of a
  // format the export cannot decode is left out, the pictures still export.
  const std::string wmv = folder.Path("wmv.asf"), wma = folder.Path("wma.asf");
  // The pictures are WMV2 inside an ordinary ASF file, so the refusal checked below must come from
  // the codec and not from the file type.
  ASSERT_EQ(lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=25:duration=2", "-c:v", "wmv2", "-f", "asf", wmv}),
            0);
  ASSERT_EQ(lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                       "sine=sample_rate=22050:duration=2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                       "-c:a", "wmav2", "-f", "asf", wma}),
            0);
  // The refusal shows in the start itself: nothing is started, so there is no run to wait for or
  // output to look at.
  EXPECT_EQ(exporttest::RunExport(wmv, folder.Path(), 0, 0, 2).started, 0);
  const std::string out = folder.Path("wma-out");
  std::filesystem::create_directories(out);
  const exporttest::ExportRun run = exporttest::RunExport(wma, out, 0, 0, 2);
  ASSERT_EQ(run.started, 1);
  ASSERT_FALSE(run.Failed());
  ASSERT_EQ(run.outputs.size(), 1u);
  // The exact list also proves the sound is gone: one audio stream more would fail it.
  EXPECT_EQ(exporttest::Probe(run.outputs[0]).streams, std::vector<std::string>{"video:h264"});
  // 2 seconds at 25 pictures a second; leaving out the sound costs no picture.
  EXPECT_EQ(exporttest::PictureHashes(run.outputs[0]).size(), 50u);
}

// The ASF output's creation date is UTC: the recording's local start (its folder and
// file name) converted with this computer's zone, read back by libasf (FFmpeg's ASF
// reader shows no creation date).
// Lumo reads the same wall-clock start back from the output, with sound (the recorder's
// field) and without (from the creation date).
TEST(ExportOutputs, AsfCreationDateIsTheLocalStartInUtc) {
  // Set before the recordings are made and kept until the test ends, so making, exporting and
  // reading back all happen in one zone. The 8 hours subtracted below are its offset.
  const exporttest::ZoneEastOfUtc zone;
  TempFolder folder("export-asf-date");
  for (const bool audio : {true, false}) {
    SCOPED_TRACE(audio ? "with sound" : "silent");
    const std::string source = exporttest::MakeAsfRecording(folder, {.seconds = 2, .audio = audio});
    // ".../YYYY-MM-DD/FHHMMSS_....asf": the recording's local start.
    const std::filesystem::path path(source);
    std::tm local{};
    // The temporary paths live until the end of the full expression, so their c_str() stays valid
    // for the whole sscanf call.
    ASSERT_EQ(std::sscanf(path.parent_path().filename().c_str(), "%d-%d-%d", &local.tm_year, &local.tm_mon, &local.tm_mday), 3);
    // The widths split the run of digits in pairs: F081530 gives 8, 15 and 30.
    ASSERT_EQ(std::sscanf(path.filename().c_str(), "F%2d%2d%2d", &local.tm_hour, &local.tm_min, &local.tm_sec), 3);
    // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // timegm takes the fields as UTC whatever the zone, and taking off 8 hours then gives the true
    // instant: 08:00 local is 00:00 UTC, and 02:00 local is 18:00 of the day before.
    const int64_t expectedUtc = static_cast<int64_t>(timegm(&local)) - 8 * 3600;
    const std::string out = folder.Path(audio ? "out-sound" : "out-silent");
    std::filesystem::create_directories(out);
    const exporttest::ExportRun run = exporttest::RunExport(source, out, 0, 0, 0);
    ASSERT_EQ(run.started, 1);
    ASSERT_FALSE(run.Failed()) << run.Failure();
    ASSERT_EQ(run.outputs.size(), 1u);
    ASF_READER reader = nullptr;
    ASSERT_EQ(ASF_CreateReader(&reader, run.outputs[0].c_str()), ASF_OK);
    // The checks after the reader is destroyed use only this struct, which belongs to the test.
    ASF_FILEINFO info{};
    ASSERT_EQ(ASF_ReadFileInfo(reader, &info), ASF_OK);
    ASF_DestroyReader(reader);
    // The subtraction moves the count to start at 1970 and the division turns 100-nanosecond units
    // into seconds, dropping any fraction. A creationTime of 116444736010000000 gives 1.
    EXPECT_EQ((info.creationTime - 116444736000000000LL) / 10000000, expectedUtc);
    const ASF_AUDIO_PARAMS& a = info.audioParams;
    // These fields hold local time, so they are compared without the 8 hours; infoYear counts from
    // 2000, so 24 means 2024. The check runs for the silent output as well.
    EXPECT_EQ((std::vector<int>{a.infoYear + 2000, a.infoMonth, a.infoDay, a.infoHour, a.infoMinute, a.infoSecond}),
              (std::vector<int>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec}));
  }
}

}  // namespace
