#pragma once

// Where the merge job writes its mosaic: a recorder container file (one video channel,
// H.264, and the sound carried over), which Lumo plays, or, for a path ending in
// ".mp4", an MP4 file that any player plays (the sound as AAC). Either is written
// under a temporary name beside the path and appears under the path only once closed
// complete; a stopped merge keeps what it wrote under the partial name (PartialPath),
// and a failed one leaves nothing. Every call reports the failure of the write it made;
// after a failure the output only wants closing. Used by the merge thread alone.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

class CMergeOutput {
 public:
  virtual ~CMergeOutput() = default;
  // False when the output keeps one time per picture and so cannot take B-frames.
  virtual bool TakesReorderedPictures() const = 0;
  // Once the mosaic's size is known, before its first frame: 0 or a negative code.
  virtual int Begin(int width, int height) = 0;
  // One encoded picture: decodeUs rises from frame to frame in the order given,
  // presentUs is when it is shown (they differ around B-frames).
  virtual int WriteVideo(uint64_t decodeUs, uint64_t presentUs, const uint8_t* data, int size, bool key) = 0;
  // One HiSilicon voice frame of the sound channel.
  virtual int WriteAudio(uint64_t ptsUs, const uint8_t* voiceFrame, int size) = 0;
  enum class Keep { Complete, Partial, Nothing };
  // Finishes the file and puts it under its name (Complete), under the partial name
  // (Partial), or removes it (Nothing): 0, or the first failure of anything written
  // (also one met before; nothing is kept then).
  virtual int Close(Keep keep) = 0;
};

// Creates the output at path; withSound: the source's sound is carried over.
// start: the recording's time of the output's start (local time; wYear 0 unknown).
// Null on failure, with the writer's code in *result.
std::unique_ptr<CMergeOutput> OpenMergeOutput(const std::string& path, bool withSound, const SYSTEMTIME& start,
                                              int* result);
