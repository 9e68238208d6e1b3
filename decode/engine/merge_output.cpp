/*
 * Passes the mosaic's pictures and sound to one AVFILE writer, keeping the first failure as the
 * state that later calls answer with.
 */
#include "engine/merge_output.h"

#include "avfile/avfile.h"

namespace {

// The recorders' container file: the mosaic as channel 0 (declared mask 1), its sound
// as channel 0's audio.
class CContainerOutput : public CMergeOutput {
 public:
  explicit CContainerOutput(int writer) : m_writer(writer) {}
  ~CContainerOutput() override { Close(); }

  int Begin(int, int) override { return m_failure; }
  int WriteVideo(uint64_t decodeUs, uint64_t, const uint8_t* data, int size, bool key) override {
    return Write(key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, decodeUs, data, size);
  }
  int WriteAudio(uint64_t ptsUs, const uint8_t* voiceFrame, int size) override {
    return Write(AVFILE_FRAME_AUDIO, ptsUs, voiceFrame, size);
  }
  // May run twice, by the caller and then the destructor: the zeroed handle skips the second close
  // and the same result comes back.
  int Close() override {
    if (m_writer > 0) {
      const int closed = AVFILE_FECloseFile(m_writer);
      m_writer = 0;
      // A close error counts only when no write failed before it, so the earliest cause is
      // reported.
      if (m_failure == AVFILE_OK) m_failure = closed;
    }
    return m_failure;
  }

 private:
  int Write(int type, uint64_t pts, const uint8_t* data, int size) {
    // After a failed write no further frame reaches the writer.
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
  int m_failure = AVFILE_OK;
};

}  // namespace

std::unique_ptr<CMergeOutput> OpenMergeOutput(const std::string& path, int* result) {
  uint8_t zero[256] = {};
  int writer = 0;
  *result = AVFILE_FWOpenFile(path.c_str(), 1, zero, 1, 0, &writer);
  if (*result != AVFILE_OK || writer <= 0) {
    // Success without a positive handle becomes an open error, so null never comes with AVFILE_OK.
    if (*result == AVFILE_OK) *result = AVFILE_E_OPEN;
    return nullptr;
  }
  return std::make_unique<CContainerOutput>(writer);
}
