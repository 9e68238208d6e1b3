/*
 * Writes ASF files through the writer calls, reads them back through the reader calls and compares
 * frames, file information, seek results and error codes. The round-trip tests build a list of
 * Written records, pass it to WriteFile and open the result with a reader. WriteFile changes the
 * records' stream fields from list positions to stream handles, so the same list can afterwards be
 * compared with what the reader reports. That fixes the order: write first, then group or compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <random>

#include "asf_fixtures.h"

namespace {

// stream changes its meaning: before WriteFile it is 0, 1 or 2, a position in the handle table,
// and afterwards it is the handle itself, 0, 2 or 3.
struct Written {
  int stream;
  int64_t timeMs;
  // 1 marks a key frame and 2 another picture; voice and position records carry 0. The reader's
  // kind is checked against this only on the video stream.
  int key;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

ASF_VIDEO_PARAMS Video(int fps, int standard) {
  ASF_VIDEO_PARAMS v{};
  v.videoWidth = 704;
  v.videoHeight = 576;
  v.hasVideoParams = 1;
  v.frameRate = fps;
  v.videoStandard = standard;
  return v;
}

// The year is counted from 2000, so 19 stands for 2019. The rates belong together: 104 bytes every
// 40 ms is 25 frames a second, and 25 * 104 = 2600 bytes per second.
ASF_AUDIO_PARAMS Audio(int8_t year, int8_t month, int8_t day, int8_t hour, int8_t minute, int8_t second) {
  ASF_AUDIO_PARAMS a{};
  a.voiceCodec = 7;
  a.channels = 1;
  a.sampleRate = 8000;
  a.bitsPerSample = 16;
  a.frameBytes = 104;
  a.bytesPerSecond = 2600;
  a.hasAudioParams = 1;
  a.infoYear = year;
  a.infoMonth = month;
  a.infoDay = day;
  a.infoHour = hour;
  a.infoMinute = minute;
  a.infoSecond = second;
  return a;
}

// Writes a file with the three streams and the given frames; the stream field of each
// frame is 0 (video), 1 (audio) or 2 (binary) and becomes the writer's handle.
void WriteFile(const std::string& path, std::vector<Written>& frames, const ASF_VIDEO_PARAMS& video,
               const ASF_AUDIO_PARAMS& audio, bool end = true) {
  ASF_WRITER w = nullptr;
  ASSERT_EQ(ASF_CreateWriter(&w, path.c_str()), ASF_OK);
  int handles[3] = {-1, -1, -1};
  ASSERT_EQ(ASF_SetVideoStreamParams(w, &handles[0], &video), ASF_OK);
  ASSERT_EQ(ASF_SetAudioStreamParams(w, &handles[1], &audio), ASF_OK);
  ASSERT_EQ(ASF_SetBinaryStreamParams(w, &handles[2], nullptr, 0), ASF_OK);
  EXPECT_EQ(handles[0], 0) << "the video stream is number 0";
  EXPECT_EQ(handles[1], 2);
  EXPECT_EQ(handles[2], 3);
  ASSERT_EQ(ASF_BeginWriting(w), ASF_OK);
  for (Written& f : frames) {
    // The record is rewritten in place, which lets ByStream group by handle later. A list can
    // therefore go through here once: on a second pass a position record would index handles with
    // 3, past the end.
    f.stream = handles[f.stream];
    ASSERT_EQ(ASF_WriteFrame(w, f.stream, f.timeMs, f.data.data(), static_cast<int>(f.data.size()), f.key), ASF_OK);
  }
  if (end) {
    ASSERT_EQ(ASF_EndWriting(w), ASF_OK);
  }
  ASSERT_EQ(ASF_DestroyWriter(w), ASF_OK);
}

// A recording-like sequence: video at 25 fps with a key frame every 25 frames (some
// spanning many packets), a voice frame every 40 ms, a position record every second.
std::vector<Written> Recording(int seconds) {
  std::mt19937 random(7);
  std::vector<Written> frames;
  for (int i = 0; i < seconds * 25; ++i) {
    const bool key = i % 25 == 0;
    // Video sizes differ from frame to frame so that swapped or cut data shows: key frames take
    // 20000, 20025, 20050 bytes, other pictures 100 + (i * 37) % 3000, for example 137 bytes at i
    // = 1. At 40 ms a frame the key frames fall on whole seconds.
    frames.push_back(Written{0, i * 40, key ? 1 : 2, RandomBytes(random, key ? 20000 + i : 100 + (i * 37) % 3000)});
    frames.push_back(Written{1, i * 40, 0, RandomBytes(random, 104)});
    if (i % 25 == 0) frames.push_back(Written{2, i * 40, 0, RandomBytes(random, 60)});
  }
  return frames;
}

// Keeps the order inside a stream but drops the order between streams, which can change on reading
// because a long picture may complete after a voice frame that was written later.
std::map<int, std::vector<Written>> ByStream(const std::vector<Written>& frames) {
  std::map<int, std::vector<Written>> out;
  for (const Written& f : frames) out[f.stream].push_back(f);
  return out;
}

class AsfRoundTrip : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(AsfRoundTrip, EveryFrameComesBackWithItsTimeStreamAndKind) {
  std::vector<Written> frames = Recording(3);
  const std::string path = folder.Path("round.asf");
  WriteFile(path, frames, Video(25, ASF_STANDARD_PAL), Audio(19, 3, 5, 9, 30, 15));
  ASF_READER r = nullptr;
  ASSERT_EQ(ASF_CreateReader(&r, path.c_str()), ASF_OK);
  const std::vector<ReadFrameCopy> read = ReadAllFrames(r);
  ASF_DestroyReader(r);
  std::map<int, std::vector<ReadFrameCopy>> got;
  for (const ReadFrameCopy& f : read) got[f.stream].push_back(f);
  for (const auto& [stream, expected] : ByStream(frames)) {
    ASSERT_EQ(got[stream].size(), expected.size()) << "stream " << stream;
    for (size_t i = 0; i < expected.size(); ++i) {
      const ReadFrameCopy& f = got[stream][i];
      EXPECT_EQ(f.timeMs, expected[i].timeMs);
      EXPECT_EQ(f.data, expected[i].data) << "stream " << stream << " frame " << i;
      const int kind = stream == 0 ? (expected[i].key == 1 ? ASF_KIND_KEY_FRAME : ASF_KIND_PICTURE) : ASF_KIND_OTHER;
      EXPECT_EQ(f.kind, kind);
    }
  }
}

TEST_F(AsfRoundTrip, FileInformationHoldsTheRecordersFields) {
  // Frames up to 1 h 2 min 3 s: the last frame's length is the gap before it.
  std::vector<Written> frames = {{0, 0, 1, std::vector<uint8_t>(500, 1)},
                                 {0, 3722960, 2, std::vector<uint8_t>(50, 2)},
                                 {0, 3723000, 2, std::vector<uint8_t>(50, 3)}};
  const std::string path = folder.Path("info.asf");
  WriteFile(path, frames, Video(30, ASF_STANDARD_NTSC), Audio(19, 13, 5, 9, 30, 15));
  ASF_READER r = nullptr;
  ASSERT_EQ(ASF_CreateReader(&r, path.c_str()), ASF_OK);
  ASF_FILEINFO info;
  // The fill exposes a field that ASF_ReadFileInfo leaves alone: it would read as 0xAB bytes, not
  // as a plausible zero.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(ASF_ReadFileInfo(r, &info), ASF_OK);
  ASF_DestroyReader(r);
  // 3723000 plus the gap of 40 ms from the frame at 3722960. The split below is 3600 + 120 + 3
  // seconds, with the last 40 ms dropped.
  EXPECT_EQ(info.durationMs, 3723040);
  EXPECT_EQ(info.durationHours, 1);
  EXPECT_EQ(info.durationMinutes, 2);
  EXPECT_EQ(info.durationSeconds, 3);
  EXPECT_EQ(info.videoStream, 0);
  EXPECT_EQ(info.audioStream, 2);
  EXPECT_EQ(info.binaryStream, 3);
  EXPECT_EQ(info.videoParams.videoCodec, 0x34363248u);
  EXPECT_EQ(info.videoParams.videoWidth, 704);
  EXPECT_EQ(info.videoParams.videoHeight, 576);
  EXPECT_EQ(info.videoParams.hasVideoParams, 1);
  EXPECT_EQ(info.videoParams.frameRate, 30);
  EXPECT_EQ(info.videoParams.videoStandard, ASF_STANDARD_NTSC);
  EXPECT_EQ(info.audioParams.voiceCodec, 7);
  EXPECT_EQ(info.audioParams.channels, 1);
  EXPECT_EQ(info.audioParams.sampleRate, 8000);
  EXPECT_EQ(info.audioParams.bitsPerSample, 16);
  EXPECT_EQ(info.audioParams.frameBytes, 104);
  EXPECT_EQ(info.audioParams.bytesPerSecond, 2600);
  EXPECT_EQ(info.audioParams.hasAudioParams, 1);
  EXPECT_EQ(info.recovered, 0);
  EXPECT_EQ(info.fileFlags, 2u) << "seekable, no longer broadcast";
  EXPECT_GT(info.indexEntries, 3723);
  // The date bytes at 184..189, kept as the recorder gave them (month 13 included).
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
  // The order is that of the arguments given to Audio(). Reading through raw offsets also pins the
  // layout of ASF_FILEINFO, so moving a field breaks this check.
  const uint8_t date[6] = {19, 13, 5, 9, 30, 15};
  EXPECT_EQ(std::memcmp(bytes + 184, date, 6), 0);
  for (size_t i : {size_t{108}, size_t{136}, size_t{148}, size_t{190}, size_t{191}}) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(AsfRoundTrip, WithoutRecorderTimeTheCreationDateGivesTheDateBytes) {
  std::vector<Written> frames = {{0, 0, 1, std::vector<uint8_t>(10, 1)}};
  const std::string path = folder.Path("nodate.asf");
  const time_t now = std::time(nullptr);
  WriteFile(path, frames, Video(25, 0), Audio(0, 0, 0, 0, 0, 0));
  ASF_READER r = nullptr;
  ASSERT_EQ(ASF_CreateReader(&r, path.c_str()), ASF_OK);
  ASF_FILEINFO info{};
  ASF_ReadFileInfo(r, &info);
  ASF_DestroyReader(r);
  std::tm t{};
  gmtime_r(&now, &t);
  // tm_year counts from 1900 and infoYear from 2000, so 2024 is 124 + 1900 - 2000 = 24; tm_mon
  // counts from 0, hence the added 1 for the month.
  EXPECT_EQ(info.audioParams.infoYear, t.tm_year + 1900 - 2000);
  EXPECT_EQ(info.audioParams.infoMonth, t.tm_mon + 1);
}

TEST_F(AsfRoundTrip, SeekGoesToTheLastKeyFrameAtOrBeforeTheTime) {
  std::vector<Written> frames = Recording(6);
  const std::string path = folder.Path("seek.asf");
  WriteFile(path, frames, Video(25, 0), Audio(19, 3, 5, 9, 30, 15));
  // The same file without its index: seeking scans the packets instead.
  std::vector<uint8_t> bytes = ReadBytes(path);
  ASF_READER probe = nullptr;
  ASSERT_EQ(ASF_CreateReader(&probe, path.c_str()), ASF_OK);
  ASF_FILEINFO info{};
  ASF_ReadFileInfo(probe, &info);
  ASF_DestroyReader(probe);
  const std::string noIndex = folder.Path("noindex.asf");
  // The index is the last object in the file: 56 bytes of header and 6 bytes an entry, so 7
  // entries mean cutting 98 bytes. An object written behind the index would make this cut the
  // wrong bytes.
  bytes.resize(bytes.size() - (56 + 6 * static_cast<size_t>(info.indexEntries)));
  WriteBytes(noIndex, bytes);

  // Key frames lie on the whole seconds from 0 to 5000 ms and the last picture at 5960. So 2500
  // goes back to 2000, 999999 stops at 5000, and -5 is treated as the start.
  struct Case {
    int64_t seekMs;
    int64_t firstVideoMs;
    bool fromStart;  // the first frame read is the file's first frame
  } cases[] = {{0, 0, true}, {-5, 0, true}, {500, 0, true}, {1000, 1000, false}, {2500, 2000, false},
               {3999, 3000, false}, {5960, 5000, false}, {999999, 5000, false}};
  // Both files must give the same answers, and one reader takes all the seeks in turn, so a seek
  // after a partial read is covered too.
  for (const std::string& file : {path, noIndex}) {
    ASF_READER r = nullptr;
    ASSERT_EQ(ASF_CreateReader(&r, file.c_str()), ASF_OK);
    for (const Case& c : cases) {
      ASSERT_EQ(ASF_SeekFrame(r, 0, c.seekMs, 0), ASF_OK) << c.seekMs;
      ASF_FRAME frame{};
      ASSERT_EQ(ASF_ReadFrame(r, &frame), ASF_OK);
      if (c.fromStart) {
        EXPECT_EQ(frame.timeMs, 0);
      } else {
        // Frames of other streams that complete inside the key frame may come first.
        while (frame.stream != 0) {
          EXPECT_GE(frame.timeMs, c.firstVideoMs);
          ASF_FreeFrame(&frame);
          ASSERT_EQ(ASF_ReadFrame(r, &frame), ASF_OK);
        }
        EXPECT_EQ(frame.timeMs, c.firstVideoMs) << file << " seek " << c.seekMs;
        EXPECT_EQ(frame.kind, ASF_KIND_KEY_FRAME);
      }
      ASF_FreeFrame(&frame);
    }
    EXPECT_EQ(ASF_SeekFrame(r, 0, 100, 1), ASF_ERR_PARAM) << "flags must be 0";
    EXPECT_EQ(ASF_SeekFrame(r, 99, 100, 0), ASF_ERR_PARAM) << "no stream 99";
    ASF_DestroyReader(r);
  }
}

// The calls run through one writer's life: before the streams are set, after ASF_BeginWriting, and
// after ASF_EndWriting. A refused call must leave the writer usable, since later steps on the same
// handle expect ASF_OK.
TEST_F(AsfRoundTrip, WriterRefusesCallsOutOfOrderAndBadArguments) {
  ASF_WRITER w = nullptr;
  EXPECT_EQ(ASF_CreateWriter(&w, folder.Path("no/such/folder.asf").c_str()), ASF_ERR_OPEN);
  EXPECT_EQ(w, nullptr);
  ASSERT_EQ(ASF_CreateWriter(&w, folder.Path("order.asf").c_str()), ASF_OK);
  int video = -1, audio = -1, second = -1;
  const ASF_VIDEO_PARAMS v = Video(25, 0);
  const ASF_AUDIO_PARAMS a = Audio(19, 3, 5, 0, 0, 0);
  uint8_t byte = 1;
  EXPECT_EQ(ASF_WriteFrame(w, 0, 0, &byte, 1, 1), ASF_ERR_STATE);
  EXPECT_EQ(ASF_SetVideoStreamParams(w, nullptr, &v), ASF_ERR_PARAM);
  EXPECT_EQ(ASF_SetVideoStreamParams(w, &video, &v), ASF_OK);
  EXPECT_EQ(ASF_SetVideoStreamParams(w, &second, &v), ASF_ERR_STATE) << "one video stream";
  // A null pointer goes with length 0, as in WriteFile; with a length of 5 it is refused.
  EXPECT_EQ(ASF_SetBinaryStreamParams(w, &second, nullptr, 5), ASF_ERR_PARAM);
  EXPECT_EQ(ASF_BeginWriting(w), ASF_OK);
  EXPECT_EQ(ASF_SetAudioStreamParams(w, &audio, &a), ASF_ERR_STATE);
  EXPECT_EQ(ASF_WriteFrame(w, 5, 0, &byte, 1, 1), ASF_ERR_PARAM);
  EXPECT_EQ(ASF_WriteFrame(w, video, -3001, &byte, 1, 1), ASF_ERR_RANGE);
  // int64_t{1} makes the shift 64 bits wide; the result is one more than 32 unsigned bits can
  // hold.
  EXPECT_EQ(ASF_WriteFrame(w, video, int64_t{1} << 32, &byte, 1, 1), ASF_ERR_RANGE);
  EXPECT_EQ(ASF_WriteFrame(w, video, 0, nullptr, 1, 1), ASF_ERR_PARAM);
  EXPECT_EQ(ASF_WriteFrame(w, video, 0, &byte, 1, 1), ASF_OK);
  EXPECT_EQ(ASF_EndWriting(w), ASF_OK);
  EXPECT_EQ(ASF_EndWriting(w), ASF_ERR_STATE);
  EXPECT_EQ(ASF_DestroyWriter(w), ASF_OK);
  EXPECT_EQ(ASF_DestroyWriter(nullptr), ASF_ERR_PARAM);
}

TEST_F(AsfRoundTrip, ReaderRefusesWhatIsNotAnAsfFile) {
  // Starts as a non-null value so that the reset to null on a failed open can be seen.
  ASF_READER r = reinterpret_cast<ASF_READER>(1);
  EXPECT_EQ(ASF_CreateReader(&r, folder.Path("missing.asf").c_str()), ASF_ERR_OPEN);
  EXPECT_EQ(r, nullptr);
  WriteBytes(folder.Path("text.asf"), std::vector<uint8_t>(4000, 'x'));
  EXPECT_EQ(ASF_CreateReader(&r, folder.Path("text.asf").c_str()), ASF_ERR_FORMAT);
  WriteBytes(folder.Path("empty.asf"), {});
  EXPECT_EQ(ASF_CreateReader(&r, folder.Path("empty.asf").c_str()), ASF_ERR_FORMAT);
  EXPECT_EQ(ASF_CreateReader(&r, nullptr), ASF_ERR_PARAM);
  ASF_FILEINFO info{};
  ASF_FRAME frame{};
  EXPECT_EQ(ASF_ReadFileInfo(nullptr, &info), ASF_ERR_PARAM);
  EXPECT_EQ(ASF_ReadFrame(nullptr, &frame), ASF_ERR_PARAM);
  EXPECT_EQ(ASF_SeekFrame(nullptr, 0, 0, 0), ASF_ERR_PARAM);
  EXPECT_EQ(ASF_FreeFrame(&frame), ASF_OK) << "a zeroed record is fine";
}

TEST_F(AsfRoundTrip, DestroyingAnUnfinishedWriterFinishesTheFile) {
  std::vector<Written> frames = Recording(2);
  const std::string path = folder.Path("unended.asf");
  WriteFile(path, frames, Video(25, 0), Audio(19, 3, 5, 0, 0, 0), false);
  ASF_READER r = nullptr;
  ASSERT_EQ(ASF_CreateReader(&r, path.c_str()), ASF_OK);
  ASF_FILEINFO info{};
  ASF_ReadFileInfo(r, &info);
  EXPECT_EQ(info.recovered, 0);
  // The last of the 50 pictures is at 1960 ms, and the 40 ms gap before it makes 2000.
  EXPECT_EQ(info.durationMs, 2000);
  EXPECT_EQ(ReadAllFrames(r).size(), frames.size());
  ASF_DestroyReader(r);
}

}  // namespace
