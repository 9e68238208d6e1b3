#pragma once

// CExportSource: a recording as the export reads it, one frame at a time in file order,
// whatever its container: ASF recordings (CAsfExportSource, libasf) and the recorders'
// container files (CAvFileExportSource, libavfile; one channel of them per source).
// CreateExportSource picks the implementation from the file's content. Used by one
// thread at a time (the export job's).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asf/asf.h"

enum class ExportFrameKind { VideoKey, Video, Audio, Binary };

// A frame; data stays valid until the next Read, Seek or the source's end.
struct ExportFrame {
  ExportFrameKind kind = ExportFrameKind::Video;
  int64_t timeMs = 0;  // on the source's own clock
  const uint8_t* data = nullptr;
  int length = 0;
};

struct ExportSourceInfo {
  int64_t durationMs = 0;  // length of the recording, from its first frame
  int codec = 1;           // 1 H.264, 11 H.265
  bool hasAudio = false;
  bool hasBinary = false;  // position data
  // The stream parameters an ASF output declares, as the source holds them (ASF) or as
  // derived from its frames (containers): picture size, frame rate, voice codec.
  ASF_VIDEO_PARAMS videoParams{};
  ASF_AUDIO_PARAMS audioParams{};
  int64_t startUnixSeconds = 0;  // the recording's start; 0 unknown
};

// Why a source cannot be exported: a JOB_* code of lumo_decode.h (0: nothing refused)
// and, for JOB_VIDEO_CODEC, the FOURCC of the video's codec.
struct ExportRefusal {
  int code = 0;
  uint32_t fourcc = 0;
};

class CExportSource {
 public:
  virtual ~CExportSource() = default;
  // 1 when the recording is open and its information read, else 0 (Refusal says why).
  virtual int Open(const std::string& path) = 0;
  const ExportRefusal& Refusal() const { return m_refusal; }
  virtual const ExportSourceInfo& Info() const = 0;
  // Reading continues at the last video key frame at or before timeMs (source clock):
  // 1, or 0 when the source cannot go there.
  virtual int Seek(int64_t timeMs) = 0;
  // 1 with the next frame, 0 at the end, -1 when reading failed.
  virtual int Read(ExportFrame* frame) = 0;

 protected:
  // 0, after noting why the source is refused.
  int Refuse(int code, uint32_t fourcc = 0) {
    m_refusal = {code, fourcc};
    return 0;
  }

 private:
  ExportRefusal m_refusal;
};

// The FOURCC of the stream parameters for a codec number, and back.
uint32_t FourccForCodec(int codec);
int CodecForFourcc(uint32_t fourcc);
// A FOURCC of H.264 or H.265 as ASF and AVI files name them (0: unnamed, H.264).
bool IsH26xFourcc(uint32_t fourcc);

// The channels of the file that export separately: the channels of a container file
// that hold frames ({} when it cannot be read as one), or {-1} for an ASF recording
// (one stream, no channel).
std::vector<int> ExportChannels(const std::string& path);
// A source for one of those channels, not yet opened.
std::unique_ptr<CExportSource> CreateExportSource(int channel);
