/*
 * Appends picture and sound chunks to a stream the caller owns, and counts what it appends for the
 * AVI header. Begin comes first: it resets the counts and the timeline, whose zero is the first
 * record written afterwards. Sound passes through the gap check before its own chunk, so silence
 * and recorded PCM share one chunk writer and one byte count.
 */
#include "jobs/avi_chunk_writer.h"

#include <algorithm>
#include <vector>

#include "jobs/avi_layout.h"
#include "jobs/file_io.h"

namespace {

constexpr int kPcmBytesPerSecond = 16000;
constexpr int64_t kAudioGapToleranceUs = 100000;  // later sound than this is a gap
constexpr size_t kSilenceChunkBytes = 204800;
constexpr uint32_t kSoundId = Fourcc("01wb");

}  // namespace

void AviChunkWriter::Begin(FILE* file) {
  m_file = file;
  m_videoChunks = m_audioBytes = 0;
  m_firstRecordUs = -1;
}

int AviChunkWriter::WritePicture(uint32_t id, int64_t timeUs, const uint8_t* data, size_t length) {
  NoteTime(timeUs);
  return WriteChunk(id, data, length);
}

int AviChunkWriter::WriteSound(int64_t timeUs, const uint8_t* pcm, size_t length) {
  NoteTime(timeUs);
  const int written = FillAudioGap(timeUs) && WriteChunk(kSoundId, pcm, length);
  m_audioBytes += static_cast<int64_t>(length);
  return written;
}

int AviChunkWriter::WriteChunk(uint32_t id, const uint8_t* data, size_t length) {
  uint8_t header[kAviChunkHeaderBytes];
  PutLe32(header, id);
  PutLe32(header + 4, static_cast<uint32_t>(length));
  static const uint8_t kPad = 0;
  // RIFF keeps chunks at even offsets; the pad byte is not counted in the length.
  if (!WriteAll(m_file, header, sizeof header) || !WriteAll(m_file, data, length) ||
      ((length & 1) && !WriteAll(m_file, &kPad, 1)))
    return 0;
  if (id != kSoundId) ++m_videoChunks;
  return 1;
}

int AviChunkWriter::FillAudioGap(int64_t timeUs) {
  // The sound written so far is the clock: with the first record at 5 s and 32000 bytes out, the
  // next sound is due at 7 s.
  const int64_t expectedUs = m_firstRecordUs + m_audioBytes * 1000000 / kPcmBytesPerSecond;
  if (timeUs - expectedUs <= kAudioGapToleranceUs) return 1;
  // Sound 250 ms late needs 4000 bytes; clearing the lowest bit keeps whole 16-bit samples.
  int64_t gap = (timeUs - expectedUs) * kPcmBytesPerSecond / 1000000 & ~int64_t{1};
  static const std::vector<uint8_t> silence(kSilenceChunkBytes, 0);
  while (gap > 0) {
    const size_t bytes = static_cast<size_t>(std::min<int64_t>(gap, kSilenceChunkBytes));
    if (!WriteChunk(kSoundId, silence.data(), bytes)) return 0;
    m_audioBytes += static_cast<int64_t>(bytes);
    gap -= static_cast<int64_t>(bytes);
  }
  return 1;
}
