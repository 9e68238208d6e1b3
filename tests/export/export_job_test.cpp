// The export job through the engine: the refusals of StartExport, the span, the
// progress messages, a second start, a stop, several channels, H.265, an empty cut, a
// record larger than the scan buffer, and a disk that fills up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "asf/asf.h"
#include "engine/decode.h"
#include "jobs/asf_export_source.h"
#include "jobs/avi_file_asf.h"
#include "jobs/export_job.h"
#include "jobs/job_runner.h"
#include "jobs/span_cut.h"
#include "export_fixtures.h"
#include "fixtures/file_bytes.h"
#include "fixtures/run_program.h"
#include "lumo/lumo_decode.h"
#include "media_check.h"

namespace {

using exporttest::RecordingRecipe;
using lumo_fixtures::TempFolder;

// One folder of recordings for the whole program: they take a while to make.
class ExportJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new TempFolder("export-job");
    s_asf = exporttest::MakeAsfRecording(*s_folder, {.seconds = 6});
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  static TempFolder* s_folder;
  static std::string s_asf;
};
TempFolder* ExportJobTest::s_folder = nullptr;
std::string ExportJobTest::s_asf;

// Each refusal says why (CONTROL_EXPORT_REFUSAL), a video of another codec by its name.
TEST_F(ExportJobTest, StartExportRefusesWhatItCannotExport) {
  TempFolder out("export-refused");
  TempFolder sources("export-refused-sources");
  const std::string notAsf = out.Path("notes.asf");
  lumo_fixtures::WriteBytes(notAsf, std::vector<uint8_t>(5000, 0x41));
  // ASF files of other software: WMV pictures, and sound without pictures.
  const std::string wmv = sources.Path("wmv.asf"), soundOnly = sources.Path("sound only.asf");
  ASSERT_EQ(lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=25:duration=1", "-c:v", "wmv2", "-f", "asf", wmv}),
            0);
  ASSERT_EQ(lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=sample_rate=8000:duration=1", "-c:a", "pcm_s16le", "-f", "asf", soundOnly}),
            0);
  struct Case {
    const char* name;
    std::string source;
    std::string folder;
    int startSec, endSec;
    int reason;
    const char* fourcc;  // of the refused video, or null
  } cases[] = {
      {"four characters", "a.as", out.Path(), 0, 0, JOB_NOT_A_RECORDING, nullptr},
      {"a bare name of no file", "F093015_002P3.asf", out.Path(), 0, 0, JOB_NOT_A_RECORDING, nullptr},
      {"not a recording", notAsf, out.Path(), 0, 0, JOB_NOT_A_RECORDING, nullptr},
      {"no such file", out.Path("missing.asf"), out.Path(), 0, 0, JOB_NOT_A_RECORDING, nullptr},
      {"WMV pictures", wmv, out.Path(), 0, 0, JOB_VIDEO_CODEC, "WMV2"},
      {"no video", soundOnly, out.Path(), 0, 0, JOB_NO_VIDEO, nullptr},
      {"empty span", s_asf, out.Path(), 3, 3, JOB_EMPTY_SPAN, nullptr},
      {"span backwards", s_asf, out.Path(), 4, 2, JOB_EMPTY_SPAN, nullptr},
      {"start past the end", s_asf, out.Path(), 100, 0, JOB_EMPTY_SPAN, nullptr},
      {"no such folder", s_asf, out.Path("none"), 0, 0, JOB_NO_FOLDER, nullptr},
  };
  CLumo_Decode* engine = CreateDecode();
  ASSERT_NE(engine, nullptr);
  engine->Init(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryWindow window(4, 4);
    int outputs = -1;
    EXPECT_EQ(engine->StartExport(c.source.c_str(), &outputs, c.folder.c_str(), &window, exporttest::kProgressMessage,
                                  c.startSec, c.endSec, 1),
              -2);
    EXPECT_EQ(engine->Control(-1, CONTROL_EXPORT_REFUSAL, 0), c.reason);
    EXPECT_EQ(FourccText(static_cast<uint32_t>(engine->Control(-1, CONTROL_EXPORT_REFUSAL, 1))),
              c.fourcc ? c.fourcc : std::string(4, '?'));
    EXPECT_EQ(engine->StopExport(), 0);  // no job thread was started
    EXPECT_TRUE(window.Messages().empty());
  }
  EXPECT_EQ(engine->StartExport(nullptr, nullptr, out.Path().c_str(), nullptr, 0, 0, 0, 1), -2);
  EXPECT_EQ(engine->Control(-1, CONTROL_EXPORT_REFUSAL, 0), JOB_NOT_A_RECORDING);
  MemoryWindow window(4, 4);
  ASSERT_EQ(engine->StartExport(s_asf.c_str(), nullptr, sources.Path().c_str(), &window, exporttest::kProgressMessage, 0, 1, 1), 0);
  EXPECT_EQ(engine->Control(-1, CONTROL_EXPORT_REFUSAL, 0), 0) << "a job that starts is refused nothing";
  engine->StopExport();
  EXPECT_EQ(exporttest::FilesIn(out.Path()), std::vector<std::string>{"notes.asf"});
  engine->Release();
}

TEST_F(ExportJobTest, TheSpanIsClampedToTheRecordingIn64Bits) {
  TempFolder out("export-span");
  struct Case {
    int startSec, endSec;
    int64_t startMs, endMs;
  } cases[] = {{0, 0, 0, 6000}, {2, 0, 2000, 6000}, {1, 3, 1000, 3000}, {1, INT_MAX, 1000, 6000}};
  for (const Case& c : cases) {
    ExportJob avi;
    avi.SetSpan(c.startSec, c.endSec);
    EXPECT_EQ(avi.SpanEndMs(), c.endSec == 0 ? ExportJob::kToTheEndMs : int64_t{c.endSec} * 1000);
    int outputs = 0;
    ASSERT_EQ(avi.Start(s_asf.c_str(), &outputs, out.Path().c_str(), nullptr, 0, ExportKind::Asf), 1);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(avi.Job()->m_startMs, c.startMs);
    EXPECT_EQ(avi.Job()->m_endMs, c.endMs);
    avi.Stop();
  }
}

// Distinct progress values in order, as the dialog sees them.
std::vector<int> Values(const exporttest::ExportRun& run) {
  std::vector<int> values;
  for (const PostedMessage& m : run.messages) {
    EXPECT_EQ(m.message, exporttest::kProgressMessage);
    EXPECT_EQ(m.wParam, 0u);
    values.push_back(static_cast<int>(m.lParam));
  }
  return values;
}

TEST_F(ExportJobTest, ProgressOfBothKinds) {
  TempFolder out("export-progress");
  const std::vector<int> avi = Values(exporttest::RunExport(s_asf, out.Path(), 0, 0, 1));
  ASSERT_GE(avi.size(), 8u);
  EXPECT_EQ(avi.front(), 1);
  const std::vector<int> tail(avi.end() - 6, avi.end());
  EXPECT_EQ(tail, (std::vector<int>{60, 80, 85, 90, 95, 100}));
  EXPECT_NE(std::find(avi.begin(), avi.end(), 35), avi.end());
  for (size_t i = 1; i < avi.size() && avi[i] <= 30; ++i) EXPECT_GE(avi[i], avi[i - 1]);  // the cut, 1 to 30
  EXPECT_EQ(std::count(avi.begin(), avi.end(), 0), 0);  // 0 would read as "not started"

  const std::vector<int> asf = Values(exporttest::RunExport(s_asf, out.Path(), 0, 0, 0));
  ASSERT_GE(asf.size(), 3u);
  EXPECT_EQ(asf.front(), 1);
  EXPECT_EQ(asf.back(), 100);
  EXPECT_GE(asf[asf.size() - 2], 85);  // the last picture's time, just before the span's end
  EXPECT_TRUE(std::is_sorted(asf.begin(), asf.end()));
}

// A window that holds the job at its first progress of at least `percent` until the
// job is asked to stop (bounded at 60 s), so that the stop surely comes in the middle.
class StopInTheMiddleWindow : public MemoryWindow {
 public:
  StopInTheMiddleWindow(const ExportJob& avi, int percent) : MemoryWindow(4, 4), m_avi(avi), m_percent(percent) {}
  bool Post(UINT message, WPARAM wParam, LPARAM lParam) override {
    const bool posted = MemoryWindow::Post(message, wParam, lParam);
    if (wParam == 0 && lParam >= m_percent && lParam < 100 && !m_held.exchange(true))
      for (int i = 0; i < 6000 && !(m_avi.Job() && m_avi.Job()->m_stopRequested); ++i) usleep(10000);
    return posted;
  }
  bool Held() const { return m_held; }

 private:
  const ExportJob& m_avi;
  const int m_percent;
  std::atomic<bool> m_held{false};
};

TEST_F(ExportJobTest, ASecondStartStopsTheFirstAndAStopLeavesNothing) {
  TempFolder out("export-restart");
  const RecordingRecipe longer{.seconds = 30, .width = 704, .height = 576};
  const std::string source = exporttest::MakeAsfRecording(*s_folder, longer);
  CLumo_Decode* engine = CreateDecode();
  engine->Init(0);
  MemoryWindow first(4, 4), second(4, 4);
  int outputs = 0;
  ASSERT_EQ(engine->StartExport(source.c_str(), &outputs, out.Path().c_str(), &first, 0x464, 0, 0, 1), 0);
  ASSERT_EQ(engine->StartExport(s_asf.c_str(), &outputs, out.Path().c_str(), &second, 0x464, 0, 2, 2), 0);
  // The first job was stopped by the second start: it said 100 and left nothing behind.
  ASSERT_FALSE(first.Messages().empty());
  EXPECT_EQ(first.Messages().back().lParam, 100);
  for (int i = 0; i < 12000 && (second.Messages().empty() || second.Messages().back().lParam != 100); ++i) usleep(10000);
  ASSERT_FALSE(second.Messages().empty());
  EXPECT_EQ(second.Messages().back().lParam, 100);
  EXPECT_EQ(engine->StopExport(), 0);  // it has ended by itself
  const std::vector<std::string> files = exporttest::FilesIn(out.Path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("F093015_002P3") && files[0].ends_with(".mp4")) << files[0];

  // A stop in the middle: 100, and no file of the job is left. The job's first message
  // holds it until the stop is asked, so that the stop surely comes before its end.
  TempFolder stopped("export-stop");
  StopInTheMiddleWindow third(static_cast<JobRunner&>(static_cast<CDecode*>(engine)->Jobs()).Export(), 0);
  ASSERT_EQ(engine->StartExport(source.c_str(), &outputs, stopped.Path().c_str(), &third, 0x464, 0, 0, 1), 0);
  while (third.Messages().empty()) usleep(1000);
  EXPECT_EQ(engine->StopExport(), 1);
  ASSERT_FALSE(third.Messages().empty());
  EXPECT_EQ(third.Messages().back().lParam, 100);
  EXPECT_TRUE(exporttest::FilesIn(stopped.Path()).empty());
  engine->Release();
}

// A stop that keeps leaves exactly one output, complete and readable under its partial
// name, holding the span written up to the stop (about 10 s of 30), and no temporary
// file; a stop that cancels leaves nothing. Every output kind.
TEST_F(ExportJobTest, AStopKeepsWhatIsDoneAsPartialOrLeavesNothing) {
  const std::string source = exporttest::MakeAsfRecording(*s_folder, {.seconds = 30, .width = 704, .height = 576});
  struct Case {
    int kindFlag;
    const char* extension;
    int holdPercent;  // about a third of the span: the cut says up to 90, the AVI scan 30 to 60
  } kinds[] = {{0, ".asf", 30}, {1, ".avi", 40}, {2, ".mp4", 30}};
  for (const Case& c : kinds) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.extension) + (keep ? " kept" : " cancelled"));
      TempFolder out("export-keep");
      ExportJob avi;
      avi.SetSpan(0, 0);
      StopInTheMiddleWindow window(avi, c.holdPercent);
      int outputs = 0;
      ASSERT_EQ(avi.Start(source.c_str(), &outputs, out.Path().c_str(), &window, exporttest::kProgressMessage,
                          ExportKindForFlag(c.kindFlag)),
                1);
      for (int i = 0; i < 12000 && !window.Held(); ++i) usleep(10000);
      ASSERT_TRUE(window.Held());
      EXPECT_EQ(avi.Stop(keep), 1);
      ASSERT_FALSE(window.Messages().empty());
      EXPECT_EQ(window.Messages().back().lParam, 100);
      EXPECT_EQ(static_cast<int>(window.Messages().back().wParam), keep ? JOB_KEPT_PARTIAL : JOB_STOPPED);
      const std::vector<std::string> files = exporttest::FilesIn(out.Path());
      if (!keep) {
        EXPECT_TRUE(files.empty());
        continue;
      }
      ASSERT_EQ(files.size(), 1u);
      EXPECT_TRUE(files[0].ends_with(std::string("-partial") + c.extension)) << files[0];
      ASSERT_EQ(avi.Job()->m_outputPaths, std::vector<std::string>{out.Path(files[0])});
      const exporttest::ProbeResult probe = exporttest::Probe(out.Path(files[0]));
      EXPECT_TRUE(probe.ok) << probe.errors;
      EXPECT_GT(probe.durationSec, 8.0);
      EXPECT_LT(probe.durationSec, 13.0);
      EXPECT_EQ(exporttest::DecodeMessages(out.Path(files[0])), "") << "closed properly, not truncated";
    }
  }
  // Through the engine: with no export running there is nothing to stop.
  CLumo_Decode* engine = CreateDecode();
  engine->Init(0);
  EXPECT_EQ(engine->Control(-1, CONTROL_EXPORT_STOP, 1), 0);
  engine->Release();
}

// The main frequency of an output's sound, from its zero crossings.
double ToneOf(const std::string& path) {
  std::string pcm;
  lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1",
                             "-ar", "8000", "-"},
                            &pcm);
  const size_t samples = pcm.size() / 2;
  if (samples < 800) return 0;
  int crossings = 0;
  int16_t previous = 0;
  for (size_t i = 400; i < samples; ++i) {  // past the encoder's start
    int16_t s;
    std::memcpy(&s, pcm.data() + 2 * i, 2);
    if ((s >= 0) != (previous >= 0)) ++crossings;
    previous = s;
  }
  return crossings / 2.0 / ((samples - 400) / 8000.0);
}

TEST_F(ExportJobTest, EachChannelOfAContainerGetsItsOwnFileAndSound) {
  TempFolder out("export-channels");
  const std::string source = exporttest::MakeContainerRecording(*s_folder, {.seconds = 4, .channelMask = 0b101}, "two.264");
  for (int kindFlag : {1, 2}) {
    SCOPED_TRACE(kindFlag);
    const exporttest::ExportRun run = exporttest::RunExport(source, out.Path(), 1, 3, kindFlag);
    ASSERT_TRUE(run.Finished());
    EXPECT_FALSE(run.Failed());
    ASSERT_EQ(run.outputs.size(), 2u);
    EXPECT_NE(run.outputs[0].find("_ch1."), std::string::npos) << run.outputs[0];
    EXPECT_NE(run.outputs[1].find("_ch3."), std::string::npos) << run.outputs[1];
    for (size_t i = 0; i < 2; ++i) {
      const exporttest::ProbeResult probe = exporttest::Probe(run.outputs[i]);
      EXPECT_TRUE(probe.ok) << probe.errors;
      EXPECT_NEAR(probe.durationSec, 2.0, 0.045);
      EXPECT_EQ(exporttest::DecodeMessages(run.outputs[i]), "");
      EXPECT_NEAR(ToneOf(run.outputs[i]), i == 0 ? 500 : 1500, 25);
    }
    // Progress runs over both outputs once.
    const std::vector<int> values = Values(run);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.begin() + 3));
  }
}

TEST_F(ExportJobTest, H265ContainersExportToEveryKind) {
  const RecordingRecipe recipe{.seconds = 3, .h265 = true, .width = 176, .height = 144};
  const std::string source = exporttest::MakeContainerRecording(*s_folder, recipe, "hevc.264");
  const std::vector<std::string> hashes = exporttest::PictureHashes(exporttest::SourceStream(*s_folder, recipe));
  ASSERT_EQ(hashes.size(), 75u);
  for (int kindFlag : {0, 1, 2}) {
    SCOPED_TRACE(kindFlag);
    TempFolder out("export-hevc");
    const exporttest::ExportRun run = exporttest::RunExport(source, out.Path(), 1, 3, kindFlag);
    ASSERT_TRUE(run.Finished());
    ASSERT_EQ(run.outputs.size(), 1u);
    const exporttest::ProbeResult probe = exporttest::Probe(run.outputs[0]);
    ASSERT_FALSE(probe.streams.empty());
    if (kindFlag == 0) {
      // ffmpeg reads no H.265 from ASF; libasf reads the pictures back.
      ASF_READER reader = nullptr;
      ASSERT_EQ(ASF_CreateReader(&reader, run.outputs[0].c_str()), ASF_OK);
      ASF_FILEINFO info{};
      ASSERT_EQ(ASF_ReadFileInfo(reader, &info), ASF_OK);
      EXPECT_EQ(info.videoParams.videoCodec, Fourcc("HEVC"));
      int pictures = 0;
      for (ASF_FRAME frame{}; ASF_ReadFrame(reader, &frame) == ASF_OK; ASF_FreeFrame(&frame)) pictures += frame.stream == 0;
      ASF_DestroyReader(reader);
      EXPECT_EQ(pictures, 50);
      continue;
    }
    EXPECT_TRUE(probe.ok) << probe.errors;
    EXPECT_EQ(probe.streams[0], "video:hevc");
    EXPECT_EQ(exporttest::DecodeMessages(run.outputs[0]), "");
    EXPECT_EQ(exporttest::PictureHashes(run.outputs[0]), std::vector<std::string>(hashes.begin() + 25, hashes.begin() + 75));
  }
}

// An ASF file written with libasf from frames.
struct AsfFrame {
  int64_t timeMs;
  std::vector<uint8_t> data;
  bool key;
};
void WriteAsf(const std::string& path, const std::vector<AsfFrame>& frames) {
  ASF_WRITER writer = nullptr;
  ASSERT_EQ(ASF_CreateWriter(&writer, path.c_str()), ASF_OK);
  ASF_VIDEO_PARAMS video{};
  video.videoWidth = 352;
  video.videoHeight = 288;
  video.hasVideoParams = 1;
  video.frameRate = 25;
  int stream = 0;
  ASSERT_EQ(ASF_SetVideoStreamParams(writer, &stream, &video), ASF_OK);
  ASSERT_EQ(ASF_BeginWriting(writer), ASF_OK);
  for (const AsfFrame& f : frames)
    ASSERT_EQ(ASF_WriteFrame(writer, stream, f.timeMs, f.data.data(), static_cast<int>(f.data.size()), f.key ? 1 : 0),
              ASF_OK);
  ASSERT_EQ(ASF_EndWriting(writer), ASF_OK);
  ASF_DestroyWriter(writer);
}

// The AVI stage alone over a cut, into out/name; the stream description is source's
// (without sound). ConvertToAvi's result.
int RunAviStage(const std::string& source, CSpanCut& cut, const TempFolder& out, const std::string& name) {
  CAviFileAsf job;
  job.m_sourcePath = source;
  if (!job.OpenSource()) return -1;
  job.m_noAudio = -1;
  job.m_aviOutput = 1;
  job.m_cut = &cut;
  job.m_outputPath = out.Path(name);
  job.m_headerTemp = out.Path("h.tmp");
  job.m_moviTemp = out.Path("m.tmp");
  job.m_indexTemp = out.Path("i.tmp");
  job.m_scanTemp = out.Path("s.tmp");
  job.m_partTemp = out.Path("p.tmp");
  const int converted = job.ConvertToAvi();
  if (!converted) {
    EXPECT_EQ(job.m_failure, JOB_NO_PICTURES);
  }
  return converted;
}

// A cut without a picture is no export: the stage fails, saying so, and leaves nothing.
TEST_F(ExportJobTest, AScanWithoutPicturesFailsAndLeavesNothing) {
  TempFolder out("export-empty");
  const std::string empty = out.Path("empty.asf");
  WriteAsf(empty, {});
  CAsfExportSource source;
  ASSERT_EQ(source.Open(empty), 1);
  CSpanCut cut(source, 0, 5000);
  EXPECT_EQ(RunAviStage(s_asf, cut, out, "empty.avi"), 0);
  EXPECT_EQ(exporttest::FilesIn(out.Path()), (std::vector<std::string>{"empty.asf"}));
  // Through the job too, for every kind.
  for (int kindFlag : {0, 1, 2}) {
    TempFolder into("export-empty-job");
    const exporttest::ExportRun run = exporttest::RunExport(empty, into.Path(), 0, 0, kindFlag);
    if (run.started != 1) continue;  // a recording without a frame may be refused at once
    EXPECT_EQ(run.Failure(), JOB_NO_PICTURES) << kindFlag;
    EXPECT_TRUE(exporttest::FilesIn(into.Path()).empty()) << kindFlag;
  }
}

// A chunk of odd length keeps every byte (the last chunk is not cut to a multiple of 4)
// and is padded to an even offset, as RIFF wants; the index counts its real length.
TEST_F(ExportJobTest, AnOddChunkKeepsItsBytesAndIsPadded) {
  TempFolder out("export-odd");
  std::vector<uint8_t> payload(101);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  const std::string source = out.Path("odd.asf");
  WriteAsf(source, {{0, payload, true}});
  CAsfExportSource asf;
  ASSERT_EQ(asf.Open(source), 1);
  CSpanCut cut(asf, 0, 5000);
  ASSERT_TRUE(cut.Begin());
  ASSERT_EQ(RunAviStage(source, cut, out, "odd.avi"), 1);
  const std::vector<uint8_t> bytes = lumo_fixtures::ReadBytes(out.Path("odd.avi"));
  ASSERT_EQ(bytes.size(), 2060u + 8 + 101 + 1 + 8 + 16);
  EXPECT_EQ(GetLe32(bytes.data() + 2052), 4u + 8 + 101 + 1);
  EXPECT_EQ(GetLe32(bytes.data() + 2060), Fourcc("00db"));
  EXPECT_EQ(GetLe32(bytes.data() + 2064), 101u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + 2068));
  EXPECT_EQ(bytes[2068 + 101], 0);
  const uint8_t* index = bytes.data() + 2068 + 102;
  EXPECT_EQ(GetLe32(index), Fourcc("idx1"));
  EXPECT_EQ(GetLe32(index + 4), 16u);
  EXPECT_EQ(GetLe32(index + 8), Fourcc("00dc"));
  EXPECT_EQ(GetLe32(index + 12), 0x10u);
  EXPECT_EQ(GetLe32(index + 16), 4u);
  EXPECT_EQ(GetLe32(index + 20), 101u);
  EXPECT_EQ(GetLe32(bytes.data() + 48), 1u);   // one picture
  EXPECT_EQ(GetLe32(bytes.data() + 140), 1u);
}

TEST_F(ExportJobTest, ARecordLargerThanTheScanBufferArrivesWhole) {
  TempFolder out("export-large");
  const std::string es = exporttest::SourceStream(*s_folder, {.seconds = 6});
  const std::vector<lumo_fixtures::AccessUnit> units = lumo_fixtures::ReadAccessUnits(es, lumo_fixtures::Codec::H264);
  ASSERT_GE(units.size(), 50u);
  std::vector<AsfFrame> frames;
  for (size_t i = 0; i < 50; ++i) frames.push_back({static_cast<int64_t>(i) * 40, units[i].bytes, units[i].key});
  // Filler data (NAL type 12) that decoders pass over makes the first key frame 1.5 MB.
  std::vector<uint8_t>& big = frames[0].data;
  big.insert(big.end(), {0, 0, 0, 1, 12});
  big.insert(big.end(), 1500000, 0xFF);
  big.push_back(0x80);
  const std::string source = out.Path("big.asf");
  WriteAsf(source, frames);
  const exporttest::ExportRun run = exporttest::RunExport(source, out.Path(), 0, 0, 1);
  ASSERT_TRUE(run.Finished());
  EXPECT_FALSE(run.Failed());
  ASSERT_EQ(run.outputs.size(), 1u);
  EXPECT_GT(std::filesystem::file_size(run.outputs[0]), 1500000u);
  EXPECT_EQ(exporttest::DecodeMessages(run.outputs[0]), "");
  const std::vector<std::string> hashes = exporttest::PictureHashes(es);
  EXPECT_EQ(exporttest::PictureHashes(run.outputs[0]), std::vector<std::string>(hashes.begin(), hashes.begin() + 50));
}

// A file-size limit in a child process stands for a disk that fills up: the job ends
// with the failure message naming the full disk and leaves no file, temporary or final.
TEST_F(ExportJobTest, AFullDiskEndsWithTheFailureMessageAndLeavesNothing) {
  const std::string source = exporttest::MakeAsfRecording(*s_folder, {.seconds = 30, .width = 704, .height = 576});
  const rlim_t size = std::filesystem::file_size(source);
  for (int kindFlag : {0, 1, 2}) {
    // At once, early in the cut, and in its second half (an MP4, with AAC, is the smallest output).
    for (rlim_t limit : {rlim_t{3000}, size / 4, size / 2}) {
      SCOPED_TRACE(std::to_string(kindFlag) + " at " + std::to_string(limit));
      TempFolder out("export-full");
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        const exporttest::ExportRun run = exporttest::RunExport(source, out.Path(), 0, 0, kindFlag);
        _exit(run.started == 1 && run.Failure() == JOB_DISK_FULL ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(exporttest::FilesIn(out.Path()).empty());
    }
  }
}

}  // namespace
