#pragma once

// Where the merge job writes its mosaic: a recorder container file (one video channel,
// H.264, and the sound carried over), which Lumo plays. Every call reports the failure
// of the write it made; after a failure the output only wants closing.
// Used by the merge thread alone.

#include <cstdint>
#include <memory>
#include <string>

class CMergeOutput {
 public:
  virtual ~CMergeOutput() = default;
  // Once the mosaic's size is known, before its first frame: 0 or a negative code.
  virtual int Begin(int width, int height) = 0;
  // One encoded picture: decodeUs rises from frame to frame in the order given,
  // presentUs is when it is shown (they differ around B-frames).
  virtual int WriteVideo(uint64_t decodeUs, uint64_t presentUs, const uint8_t* data, int size, bool key) = 0;
  // One HiSilicon voice frame of the sound channel.
  virtual int WriteAudio(uint64_t ptsUs, const uint8_t* voiceFrame, int size) = 0;
  // Finishes the file: 0, or the first failure of anything written (also one met before).
  virtual int Close() = 0;
};

// Creates the output file at path. Null on failure, with the library's code in *result.
std::unique_ptr<CMergeOutput> OpenMergeOutput(const std::string& path, int* result);
