#pragma once

// Mp4Writer: an MP4 file (libavformat) from H.264 or H.265 access units copied as they
// are (Annex B byte stream, no re-encoding) and, optionally, 16-bit PCM sound encoded
// to AAC. Where the AAC encoder is missing the sound stays PCM and the file is a MOV
// (QuickTime) file instead, since MP4 cannot carry PCM: ContainerExtension says which.
//
// The file is written under a temporary name beside the target (JobTempPath(path)) and
// renamed to path only by a Close that succeeded, so a failed or abandoned output never
// poses as a complete one. Results: 0 or a negative MP4_E_* code; after the first
// failure every later call returns it. One writer is used by one thread at a time.

#include <cstdint>
#include <string>

constexpr int MP4_OK = 0;
constexpr int MP4_E_ARG = -1;     // a bad parameter, a null pointer
constexpr int MP4_E_OPEN = -2;    // the file cannot be created
constexpr int MP4_E_CODEC = -3;   // libavformat/libavcodec refused the streams or the encoder
constexpr int MP4_E_IO = -4;      // a write failed (a full disk, an input/output error)
constexpr int MP4_E_STATE = -5;   // a call out of order (writing before Open or after Close)
constexpr int MP4_E_MEMORY = -6;  // memory ran out

struct Mp4VideoParams {
  int codec = 1;  // 1 H.264, 11 H.265 (the container files' codec numbers)
  int width = 0;
  int height = 0;
  int fps = 25;   // nominal frames per second: the last picture's duration, the track's rate
};

struct Mp4AudioParams {
  int sampleRate = 8000;
  int channels = 1;       // samples are interleaved when 2
  bool forcePcm = false;  // keep PCM in MOV even where AAC is available
};

class Mp4Writer {
 public:
  Mp4Writer();
  ~Mp4Writer();  // abandons an output that was not closed: its temporary file is deleted
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // The extension an output with these audio parameters gets (".mp4", or ".mov" when
  // the sound must stay PCM). Callers name their file with it before Open.
  static const char* ContainerExtension(const Mp4AudioParams* audio);

  // Prepares path. audio null: a file without sound. creationTimeUnixSeconds goes into
  // the creation_time metadata (UTC), and as this computer's local time with its offset
  // from UTC into the date metadata (0: neither).
  int Open(const char* path, const Mp4VideoParams& video, const Mp4AudioParams* audio,
           int64_t creationTimeUnixSeconds);
  // One access unit, in decoding order. Times are microseconds on one clock for picture
  // and sound; the file's timeline begins at the first key frame, and pictures before it
  // are dropped (they cannot be decoded). Within a group of pictures (a key frame and
  // those up to the next) the times are shown in the stream's own picture order, so
  // reordered pictures (B-frames) get their presentation times and composition offsets
  // whether the times came in decoding or in presentation order.
  int WriteVideo(int64_t ptsMicroseconds, const uint8_t* annexB, int size, bool keyFrame);
  // sampleCount samples (all channels together) starting at ptsMicroseconds. Sound before
  // the first key frame is dropped; a gap in the times is filled with silence, so sound
  // stays in step with the picture.
  int WriteAudio(int64_t ptsMicroseconds, const int16_t* samples, int sampleCount);
  // Flushes the encoder, writes the index and renames the file into place (to path, or
  // to finalPath when given, a name in the same folder): 0, or the first failure of
  // this or any earlier call (the output is then deleted).
  int Close(const char* finalPath = nullptr);

  bool AudioIsAac() const;   // after Open: the sound is AAC (else PCM in MOV, or none)
  int64_t VideoFrames() const;  // pictures written

 private:
  struct State;
  State* m_state;
};
