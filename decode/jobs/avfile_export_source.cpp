/*
 * Reads one channel of a recorder file as export frames. The file information gives only duration,
 * codec and start, so Open also reads up to 250 frames through Probe to learn picture size, frame
 * rate and sound, then opens the file again so that Read begins at the first frame. All calls
 * share m_handle, where 0 means that nothing is open.
 */
#include "jobs/avfile_export_source.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "asf/asf_info_date.h"
#include "audio/cg726a_decoder.h"
#include "avfile/avfile.h"
#include "jobs/picture_size.h"
#include "platform/date_time.h"

namespace {

constexpr int kProbeFrames = 250;  // frames read at open to learn size, rate and sound
constexpr int kDefaultFps = 25;

}  // namespace

CAvFileExportSource::~CAvFileExportSource() { Close(); }

void CAvFileExportSource::Close() {
  if (m_handle > 0) AVFILE_FECloseFile(m_handle);
  m_handle = 0;
}

// Closes any earlier handle first, so Open can use it both for the first opening and for going
// back to the start. m_handle is set only on success.
int CAvFileExportSource::OpenHandle() {
  Close();
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_ONE_CHANNEL;
  int handle = 0;
  if (AVFILE_FEOpenFile(m_path.c_str(), m_channel, &param, 1, 0, &handle) != AVFILE_OK || handle <= 0) return 0;
  m_handle = handle;
  return 1;
}

int CAvFileExportSource::Open(const std::string& path) {
  m_path = path;
  if (!OpenHandle()) return 0;
  AVFILE_FILEINFO info{};
  if (AVFILE_FEGetFileInfo(m_handle, &info) != AVFILE_OK) {
    Close();
    return 0;
  }
  m_info.durationMs = info.durationMs;
  // Just two values come out: 9 gives 1, 10 gives 11. Set before Probe, which uses it to read the
  // picture size and to choose the FourCC.
  m_info.codec = info.codec >= 10 ? 11 : 1;
  const SYSTEMTIME& s = info.start;  // the recorder's local time
  // 0 stands for an unknown start: Probe then writes no date into the audio parameters.
  m_info.startUnixSeconds = lumo::UnixFromLocal(lumo::CivilOf(s)).value_or(0);
  const bool probed = Probe();
  // Reading starts again from the first frame.
  if (!probed || !OpenHandle()) {
    Close();
    return 0;
  }
  return 1;
}

bool CAvFileExportSource::Probe() {
  ASF_VIDEO_PARAMS& v = m_info.videoParams;
  ASF_AUDIO_PARAMS& a = m_info.audioParams;
  std::vector<uint64_t> pictureTimes;
  int audioBytes = 0;
  bool sized = false;
  for (int i = 0; i < kProbeFrames; ++i) {
    AVFILE_FRAME frame{};
    // A file shorter than the probe ends the loop early and is judged by the frames read so far.
    if (AVFILE_FEReadFrame(m_handle, &frame, nullptr) != AVFILE_OK) break;
    if (frame.type == AVFILE_FRAME_AUDIO) {
      // The first audio frame that is not empty sets the size, from which the voice codec is
      // chosen below.
      if (audioBytes == 0) audioBytes = frame.length;
      continue;
    }
    int width = 0, height = 0;  // the records are packed: their fields are not pointed to
    if (frame.type == AVFILE_FRAME_VIDEO_KEY && !sized &&
        PictureSizeOfKeyFrame(m_info.codec, frame.data, frame.length, &width, &height)) {
      sized = true;
      v.videoWidth = width;
      v.videoHeight = height;
    }
    pictureTimes.push_back(frame.pts);
  }
  if (!sized) return false;  // no key frame that says its size: nothing to export
  std::vector<uint64_t> steps;
  // Only forward steps count; the times are unsigned, so a backward one would wrap to a huge
  // value.
  for (size_t i = 1; i < pictureTimes.size(); ++i)
    if (pictureTimes[i] > pictureTimes[i - 1]) steps.push_back(pictureTimes[i] - pictureTimes[i - 1]);
  int fps = kDefaultFps;
  if (!steps.empty()) {
    // The median keeps a gap in the recording from changing the rate: steps of 40000, 40000 and
    // 2000000 still give 40000.
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const uint64_t step = steps[steps.size() / 2];
    // Rounds to the nearest whole rate: a step of 33366 microseconds gives 30. The clamp lifts the
    // 0 from a step of 3 seconds to 1, and step itself cannot be 0 here.
    fps = static_cast<int>(std::clamp<uint64_t>((1000000 + step / 2) / step, 1, 240));
  }
  v.videoCodec = FourccForCodec(m_info.codec);
  v.hasVideoParams = 1;
  v.frameRate = fps;
  v.videoStandard = fps % 30 == 0 ? ASF_STANDARD_NTSC : ASF_STANDARD_PAL;
  // Sound counts only when it was met among the probed frames.
  m_info.hasAudio = audioBytes > 0;
  if (m_info.hasAudio) {
    a.voiceCodec = CG726ADecoder::TypeForFrameBytes(audioBytes);
    a.channels = 1;
    a.sampleRate = 8000;
    a.bitsPerSample = 16;
    a.frameBytes = audioBytes;
    a.hasAudioParams = 1;
  }
  const std::optional<lumo::LocalTime> local =
      m_info.startUnixSeconds > 0 ? lumo::LocalFromUnix(m_info.startUnixSeconds) : std::nullopt;
  if (local) SetAsfInfoDate(a, local->civil);
  return true;
}

int CAvFileExportSource::Seek(int64_t timeMs) {
  if (m_handle <= 0) return 0;
  // Milliseconds become microseconds, passed as two 32-bit halves. 5000000 ms is 5000000000, so
  // the low half is 705032704 and the high half 1. A negative time seeks to 0.
  const uint64_t pts = static_cast<uint64_t>(std::max<int64_t>(timeMs, 0)) * 1000;
  return AVFILE_FESeekIFrame(m_handle, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32)) == AVFILE_OK ? 1
                                                                                                                  : 0;
}

// Returns 1 with a frame, 0 at the end and -1 on a read error. The payload is not copied here:
// frame->data takes over the pointer that the file library returned.
int CAvFileExportSource::Read(ExportFrame* frame) {
  if (m_handle <= 0) return 0;
  AVFILE_FRAME f{};
  const int result = AVFILE_FEReadFrame(m_handle, &f, nullptr);
  if (result == AVFILE_END) return 0;
  if (result != AVFILE_OK) return -1;
  frame->kind = f.type == AVFILE_FRAME_VIDEO_KEY ? ExportFrameKind::VideoKey
                : f.type == AVFILE_FRAME_AUDIO   ? ExportFrameKind::Audio
                                                 : ExportFrameKind::Video;
  frame->timeMs = static_cast<int64_t>(f.pts / 1000);
  frame->data = f.data;
  frame->length = f.length;
  return 1;
}
