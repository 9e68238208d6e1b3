#pragma once

// CAviFileAsf: the export job over a recording: the stream description from the source
// (an ASF recording's own parameters, else the recorders' file naming; a container's
// from its frames), the cut's frames as scan records, and the voice frames decoded to PCM.

#include <memory>

#include "jobs/avi_file.h"
#include "jobs/voice_transcoder.h"

// What the recorders' naming says of a recording without stream parameters: the
// characters at L-10, L-9 and L-6 of a path of length L are the standard ('N' or 'P'),
// the resolution code ('1'..'4') and the frame-rate code ('1'..'9', 'A'..'U' for
// 10..30). false when they are not such characters.
bool StreamParamsFromName(const std::string& path, int* standard, int* resolution, int* fps);
// The picture size of a standard and resolution code (704 x 480 when unknown).
void PictureSizeForCodes(int standard, int resolution, int* width, int* height);

class CAviFileAsf : public CAviFile {
 public:
  CAviFileAsf() = default;
  ~CAviFileAsf() override;

  int OpenSource() override;
  // Each output's scan decodes its sound with a fresh decoder.
  int ScanSource() override;
  int AdjustHeader(AviHeader& header) override;
  int FramePrefix() const override { return 8; }
  int AudioPrefix() const override { return 8; }
  int TranscodeAudio(const uint8_t* data, int length, std::vector<int16_t>& pcm) override;
  int ReadMore() override;

  int m_width = 0;  // from the source's parameters; 0 when they give none
  int m_height = 0;

 private:
  std::unique_ptr<CVoiceTranscoder> m_voice;
};
