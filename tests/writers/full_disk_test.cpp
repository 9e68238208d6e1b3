// Every writer of the files in libs/avfile, libs/asf and the snapshots, and the tools
// avfile_make, asf_make, lumo_export and lumo_merge, on a full disk (see
// full_disk_table.h): nothing reported written is missing, nothing more is there, the
// call that met the full disk failed, and the file opens.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "asf/asf.h"
#include "avfile/avfile.h"
#include "avfile_fixtures.h"
#include "jobs/jpeg_writer.h"
#include "full_disk_table.h"

using namespace writers_test;

namespace {

constexpr uint64_t FILE_HEADER = 64, RECORD_HEADER = 32;

std::vector<uint8_t> Payload(size_t index, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t k = 0; k < length; ++k) bytes[k] = static_cast<uint8_t>(k * 31 + index * 7 + (k >> 9));
  return bytes;
}

// A recording's frames: channel, type and length of frame i.
struct FrameShape {
  int channel, type;
  size_t length;
};
using Shapes = std::function<FrameShape(size_t i)>;

Reported WriteContainer(const std::string& path, int channels, const Shapes& shape, size_t frames) {
  Reported reported;
  int handle = 0;
  if (AVFILE_FWOpenFile(path.c_str(), (1 << channels) - 1, nullptr, 0, 0, &handle) != AVFILE_OK) {
    reported.failed = true;
    return reported;
  }
  for (size_t i = 0; i < frames; ++i) {
    const FrameShape s = shape(i);
    const std::vector<uint8_t> bytes = Payload(i, s.length);
    AVFILE_FRAME frame{};
    frame.pts = 1000000 + i / static_cast<size_t>(channels) * 40000;
    frame.data = const_cast<uint8_t*>(bytes.data());
    frame.length = static_cast<int32_t>(bytes.size());
    frame.type = s.type;
    frame.channel = s.channel;
    const int result = AVFILE_FWWriteFrame(handle, &frame);
    if (reported.failed) {
      reported.laterCallsFailed = reported.laterCallsFailed && result != AVFILE_OK;
      break;  // one more call after the failure is enough
    }
    if (result == AVFILE_OK) ++reported.units;
    else reported.failed = true;
  }
  if (AVFILE_FECloseFile(handle) == AVFILE_OK && reported.failed) reported.laterCallsFailed = false;
  return reported;
}

ReadBack ReadContainer(const std::string& path, const Shapes& shape) {
  ReadBack back;
  int handle = 0;
  if (AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle) != AVFILE_OK) return back;
  back.opens = true;
  AVFILE_FRAME frame{};
  while (AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK) {
    const size_t i = static_cast<size_t>(back.units);
    const FrameShape s = shape(i);
    const std::vector<uint8_t> expected = Payload(i, s.length);
    if (frame.channel != s.channel || frame.type != s.type ||
        std::vector<uint8_t>(frame.data, frame.data + frame.length) != expected) {
      back.opens = false;  // a frame that is not the one written
      break;
    }
    ++back.units;
  }
  AVFILE_FECloseFile(handle);
  return back;
}

WriterRow ContainerRow(const std::string& name, uint64_t limit, int channels, Shapes shape, size_t frames) {
  return WriterRow{
      name, limit,
      [=](const std::string& folder) { return WriteContainer(folder + "/rec.264", channels, shape, frames); },
      [=](const std::string& folder) { return ReadContainer(folder + "/rec.264", shape); }};
}

Shapes OneChannel(size_t length) {
  return [length](size_t i) { return FrameShape{0, i % 25 == 0 ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, length}; };
}

// Four channels of pictures and sound, of varying sizes.
FrameShape FourChannels(size_t i) {
  const int channel = static_cast<int>(i / 2 % 4);
  if (i % 2) return FrameShape{channel, AVFILE_FRAME_AUDIO, 324};
  return FrameShape{channel, i / 8 % 10 == 0 ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, 700 + i * 37 % 3000};
}

// The file's size after the first `frames` records of shape.
uint64_t SizeAfter(const Shapes& shape, size_t frames) {
  uint64_t size = FILE_HEADER;
  for (size_t i = 0; i < frames; ++i) size += RECORD_HEADER + shape(i).length;
  return size;
}

constexpr int ASF_PICTURE_BYTES = 3000;

Reported WriteAsf(const std::string& path) {
  Reported reported;
  ASF_WRITER writer = nullptr;
  ASF_VIDEO_PARAMS video{};
  video.videoWidth = 352;
  video.videoHeight = 288;
  ASF_AUDIO_PARAMS audio{};
  audio.frameBytes = 324;
  int videoStream = -1, audioStream = -1;
  if (ASF_CreateWriter(&writer, path.c_str()) != ASF_OK || ASF_SetVideoStreamParams(writer, &videoStream, &video) ||
      ASF_SetAudioStreamParams(writer, &audioStream, &audio) || ASF_BeginWriting(writer)) {
    reported.failed = true;
    return reported;
  }
  for (int i = 0; i < 400; ++i) {
    const bool picture = i % 2 == 0;
    const std::vector<uint8_t> bytes = Payload(static_cast<size_t>(i), picture ? ASF_PICTURE_BYTES : 324);
    const int result = ASF_WriteFrame(writer, picture ? videoStream : audioStream, i / 2 * 40, bytes.data(),
                                      static_cast<int>(bytes.size()), i % 50 == 0);
    if (reported.failed) {
      reported.laterCallsFailed = reported.laterCallsFailed && result != ASF_OK;
      break;
    }
    if (result == ASF_OK) ++reported.units;
    else reported.failed = true;
  }
  if (ASF_EndWriting(writer) == ASF_OK && reported.failed) reported.laterCallsFailed = false;
  ASF_DestroyWriter(writer);
  return reported;
}

ReadBack ReadAsf(const std::string& path) {
  ReadBack back;
  ASF_READER reader = nullptr;
  if (ASF_CreateReader(&reader, path.c_str()) != ASF_OK) return back;
  back.opens = true;
  ASF_FRAME frame{};
  while (ASF_ReadFrame(reader, &frame) == ASF_OK) {
    const size_t i = static_cast<size_t>(back.units);
    const std::vector<uint8_t> expected = Payload(i, i % 2 == 0 ? ASF_PICTURE_BYTES : 324);
    if (std::vector<uint8_t>(frame.data, frame.data + frame.length) != expected) back.opens = false;
    ASF_FreeFrame(&frame);
    if (!back.opens) break;
    ++back.units;
  }
  ASF_DestroyReader(reader);
  return back;
}

// A complete JPEG: starts with SOI and ends with EOI.
bool CompleteJpeg(const std::string& path) {
  const std::vector<uint8_t> bytes = avtest::ReadBytes(path);
  return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF &&
         bytes.back() == 0xD9;
}

Reported WriteSnapshots(const std::string& folder) {
  // Noise compresses badly: 640 x 480 at quality 100 takes far more than the limit.
  std::vector<uint8_t> rgb(640 * 480 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  Reported reported;
  for (int i = 0; i < 2; ++i) {
    const std::string path = folder + "/shot" + std::to_string(i) + ".jpg";
    const int result = WriteJpeg(path.c_str(), rgb.data(), 640, 480);
    if (reported.failed) reported.laterCallsFailed = reported.laterCallsFailed && result == 0;
    else if (result == 1) ++reported.units;
    else reported.failed = true;
  }
  return reported;
}

ReadBack ReadSnapshots(const std::string& folder) {
  ReadBack back;
  back.opens = true;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (CompleteJpeg(entry.path().string())) ++back.units;
    else back.opens = false;  // a partial picture, or a temporary file left behind
  }
  return back;
}

// A tool run to its end: one whole file reported when it exits with 0.
Reported RunTool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Reported reported;
  reported.failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  reported.units = reported.failed ? 0 : 1;
  return reported;
}

// The files under folder that the tools made, and whether each opens whole.
ReadBack ReadMadeFiles(const std::string& folder) {
  ReadBack back;
  back.opens = true;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    bool whole = false;
    if (entry.path().extension() == ".264") {
      int handle = 0;
      whole = AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle) == AVFILE_OK;
      AVFILE_FECloseFile(handle);
    } else if (entry.path().extension() == ".asf") {
      ASF_READER reader = nullptr;
      ASF_FILEINFO info{};
      whole = ASF_CreateReader(&reader, path.c_str()) == ASF_OK && ASF_ReadFileInfo(reader, &info) == ASF_OK &&
              !info.recovered;
      ASF_DestroyReader(reader);
    }
    if (whole) ++back.units;
    else back.opens = false;  // something partial is left
  }
  return back;
}

// A recording for the export and merge tools to read, made once with no limit.
std::string SourceRecording(const std::string& stream) {
  static const avtest::TempFolder folder;
  const std::string path = folder.Path() + "/source.264";
  if (!std::filesystem::exists(path)) avtest::MakeContainer(path, {"0=" + stream});
  return path;
}

std::vector<WriterRow> Rows() {
  const Shapes four = FourChannels;
  const std::string stream = avtest::FixtureStream(false, 2);  // made here, with no limit
  const std::string source = SourceRecording(stream);
  // The export and merge outputs are renamed into place only when complete, so a failed
  // run leaves nothing: ReadMadeFiles counts any file left there as partial.
  const auto exportTo = [source](const char* format) {
    return [source, format](const std::string& f) {
      return RunTool({LUMO_EXPORT_TOOL, source, "--from", "0", "--to", "0", "--format", format, "--out", f});
    };
  };
  return {
      ContainerRow("container, 1000-byte frames", 256 * 1024, 1, OneChannel(1000), 2000),
      ContainerRow("container, 100 KB frames", 256 * 1024, 1, OneChannel(100 * 1024), 20),
      ContainerRow("container, 400 KB frames", 1024 * 1024, 1, OneChannel(400 * 1024), 20),
      // The disk is full exactly after frame 37 of four channels: the next one fails whole.
      ContainerRow("container, four channels, full between two frames", SizeAfter(four, 37), 4, four, 200),
      ContainerRow("container, four channels, full inside a frame", SizeAfter(four, 37) + 100, 4, four, 200),
      WriterRow{"ASF writer", 256 * 1024, [](const std::string& f) { return WriteAsf(f + "/rec.asf"); },
                [](const std::string& f) { return ReadAsf(f + "/rec.asf"); }},
      WriterRow{"JPEG snapshot", 64 * 1024, WriteSnapshots, ReadSnapshots},
      WriterRow{"avfile_make", 16 * 1024,
                [stream](const std::string& f) { return RunTool({AVFILE_MAKE_TOOL, "-o", f + "/made.264", "0=" + stream}); },
                ReadMadeFiles},
      WriterRow{"asf_make", 16 * 1024,
                [stream](const std::string& f) { return RunTool({ASF_MAKE_TOOL, "--es", stream, "--out", f}); },
                ReadMadeFiles},
      WriterRow{"lumo_export, MP4", 16 * 1024, exportTo("mp4"), ReadMadeFiles},
      WriterRow{"lumo_export, AVI", 16 * 1024, exportTo("avi"), ReadMadeFiles},
      WriterRow{"lumo_export, ASF", 16 * 1024, exportTo("asf"), ReadMadeFiles},
      WriterRow{"lumo_merge, MP4", 16 * 1024,
                [source](const std::string& f) { return RunTool({LUMO_MERGE_TOOL, source, "--out", f + "/merged.mp4"}); },
                ReadMadeFiles},
  };
}

}  // namespace

TEST(WritersOnAFullDisk, WhatWasReportedWrittenIsWhatReadsBack) {
  for (const WriterRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    avtest::TempFolder folder;
    const Reported reported = WriteUnderFileSizeLimit(row, folder.Path());
    const ReadBack back = row.readBack(folder.Path());
    EXPECT_TRUE(reported.failed) << "the call that met the full disk failed";
    EXPECT_TRUE(reported.laterCallsFailed) << "and so did every call after it";
    EXPECT_TRUE(back.opens) << "what is there opens, and nothing partial is left";
    EXPECT_EQ(back.units, reported.units) << "exactly what was reported written reads back";
  }
  // The four-channel rows fail at frame 37 exactly.
  const WriterRow row = Rows()[3];
  avtest::TempFolder folder;
  EXPECT_EQ(WriteUnderFileSizeLimit(row, folder.Path()).units, 37);
}
