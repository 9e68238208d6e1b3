#pragma once

// AviChunkWriter: the movie chunks of an AVI export, written to the scan file as the
// cut's records come: each chunk padded to an even length (RIFF), the sound kept in
// step with the pictures by silence where the recording has none, and what was
// written counted for the header. The export job's thread only.

#include <cstdint>
#include <cstdio>

class AviChunkWriter {
 public:
  // A new scan into file (not owned): nothing counted yet.
  void Begin(FILE* file);
  // A picture chunk (any id but "01wb") of the record at timeUs: 1, or 0 when writing failed.
  int WritePicture(uint32_t id, int64_t timeUs, const uint8_t* data, size_t length);
  // PCM of the record at timeUs, after the silence that keeps it in step: 1 or 0.
  int WriteSound(int64_t timeUs, const uint8_t* pcm, size_t length);

  int64_t VideoChunks() const { return m_videoChunks; }
  int64_t AudioBytes() const { return m_audioBytes; }

 private:
  int WriteChunk(uint32_t id, const uint8_t* data, size_t length);
  // The silence before sound at timeUs that comes later than the sound so far reaches.
  int FillAudioGap(int64_t timeUs);
  // The timeline starts at the first record, picture or sound.
  void NoteTime(int64_t timeUs) {
    if (m_firstRecordUs < 0) m_firstRecordUs = timeUs;
  }

  FILE* m_file = nullptr;
  int64_t m_videoChunks = 0;
  int64_t m_audioBytes = 0;
  int64_t m_firstRecordUs = -1;
};
