#include "jobs/merge_output.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "audio/cg726a_decoder.h"
#include "avfile/avfile.h"
#include "jobs/export_source.h"
#include "jobs/mp4_writer.h"
#include "platform/date_time.h"
#include "platform/job_files.h"

namespace {

// The recorders' container file: the mosaic as channel 0 (declared mask 1), its sound
// as channel 0's audio.
class CContainerOutput : public CMergeOutput {
 public:
  CContainerOutput(int writer, std::string path, std::string temp)
      : m_writer(writer), m_path(std::move(path)), m_temp(std::move(temp)) {}
  ~CContainerOutput() override { Close(Keep::Nothing); }

  bool TakesReorderedPictures() const override { return true; }
  int Begin(int, int) override { return m_failure; }
  int WriteVideo(uint64_t decodeUs, uint64_t, const uint8_t* data, int size, bool key) override {
    return Write(key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, decodeUs, data, size);
  }
  int WriteAudio(uint64_t ptsUs, const uint8_t* voiceFrame, int size) override {
    return Write(AVFILE_FRAME_AUDIO, ptsUs, voiceFrame, size);
  }
  int Close(Keep keep) override {
    if (m_writer <= 0) return m_failure;
    const int closed = AVFILE_FECloseFile(m_writer);
    m_writer = 0;
    if (m_failure == AVFILE_OK) m_failure = closed;
    // A file cut short by a failure still holds every frame written before: kept as partial.
    if (m_failure != AVFILE_OK && keep == Keep::Complete) keep = Keep::Partial;
    const std::string kept = keep == Keep::Complete ? m_path : keep == Keep::Partial ? PartialPath(m_path) : "";
    if (kept.empty() || std::rename(m_temp.c_str(), kept.c_str()) != 0) unlink(m_temp.c_str());
    if (m_failure == AVFILE_OK && !kept.empty() && access(kept.c_str(), F_OK) != 0) m_failure = AVFILE_E_IO;
    return m_failure;
  }

 private:
  int Write(int type, uint64_t pts, const uint8_t* data, int size) {
    if (m_failure != AVFILE_OK) return m_failure;
    AVFILE_FRAME frame{};
    frame.pts = pts;
    frame.data = const_cast<uint8_t*>(data);
    frame.length = size;
    frame.type = type;
    frame.channel = 0;
    return m_failure = AVFILE_FWWriteFrame(m_writer, &frame);
  }

  int m_writer;
  const std::string m_path;
  const std::string m_temp;
  int m_failure = AVFILE_OK;
};

// An MP4 file: the mosaic's access units as they are, the voice frames decoded to PCM
// for the writer's AAC encoder. The writer opens once the mosaic's size is known.
class CMp4Output : public CMergeOutput {
 public:
  CMp4Output(std::string path, bool withSound, int64_t creationTime)
      : m_path(std::move(path)), m_withSound(withSound), m_creationTime(creationTime) {}

  // The writer takes one time per picture, so pictures come in display order.
  bool TakesReorderedPictures() const override { return false; }
  int Begin(int width, int height) override {
    Mp4VideoParams video;
    video.codec = AVFILE_CODEC_H264;
    video.width = width;
    video.height = height;
    const Mp4AudioParams audio;  // 8000 Hz mono, as the voice frames decode
    return m_writer.Open(m_path.c_str(), video, m_withSound ? &audio : nullptr, m_creationTime);
  }
  int WriteVideo(uint64_t decodeUs, uint64_t, const uint8_t* data, int size, bool key) override {
    return m_writer.WriteVideo(static_cast<int64_t>(decodeUs), data, size, key);
  }
  int WriteAudio(uint64_t ptsUs, const uint8_t* voiceFrame, int size) override {
    if (!m_withSound) return MP4_OK;
    m_pcm.clear();
    // A payload may hold several voice frames back to back, each sized by its header.
    for (int at = 0; at + 4 <= size;) {
      const int frameBytes = 4 + 2 * voiceFrame[at + 2];
      if (at + frameBytes > size) break;
      int16_t samples[HI_VOICE_MAX_SAMPLES];
      int pcmBytes = 0;
      if (m_decoder.Decode(voiceFrame + at, frameBytes, samples, &pcmBytes))
        m_pcm.insert(m_pcm.end(), samples, samples + pcmBytes / 2);
      at += frameBytes;
    }
    return m_writer.WriteAudio(static_cast<int64_t>(ptsUs), m_pcm.data(), static_cast<int>(m_pcm.size()));
  }
  int Close(Keep keep) override {
    if (keep == Keep::Nothing) return MP4_OK;  // the writer abandoned deletes its temporary file
    const int closed = m_writer.Close();
    if (closed == MP4_OK && keep == Keep::Partial &&
        std::rename(m_path.c_str(), PartialPath(m_path).c_str()) != 0)
      unlink(m_path.c_str());
    return closed;
  }

 private:
  std::string m_path;
  bool m_withSound;
  int64_t m_creationTime;
  Mp4Writer m_writer;
  CG726ADecoder m_decoder;
  std::vector<int16_t> m_pcm;
};

bool EndsWithMp4(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".mp4") == 0;
}

// The folder a new file at path goes into can take it.
bool FolderWritable(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::unique_ptr<CMergeOutput> OpenMergeOutput(const std::string& path, bool withSound, const SYSTEMTIME& start,
                                              int* result) {
  if (EndsWithMp4(path)) {
    const int64_t creationTime = lumo::UnixFromLocal(lumo::CivilOf(start)).value_or(0);
    if (!FolderWritable(path)) {
      *result = MP4_E_OPEN;
      return nullptr;
    }
    *result = MP4_OK;
    return std::make_unique<CMp4Output>(path, withSound, creationTime);
  }
  AVFILE_WRITEPARAM param{};
  param.start = start;
  const std::string temp = JobTempPath(path);
  int writer = 0;
  *result = AVFILE_FWOpenFile(temp.c_str(), 1, &param, 1, 0, &writer);
  if (*result != AVFILE_OK || writer <= 0) {
    if (*result == AVFILE_OK) *result = AVFILE_E_OPEN;
    return nullptr;
  }
  return std::make_unique<CContainerOutput>(writer, path, temp);
}
