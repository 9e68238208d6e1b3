#pragma once

// A container file of eight (or fewer) identical channels of one stream at 25
// pictures a second, for the benchmarks' simulated units and players.

#include <string>
#include <vector>

#include "avfile/avfile.h"
#include "fixtures/access_unit.h"

// Writes units as channels 0 to channels - 1 of path; true when the file was closed whole.
inline bool WriteEightChannelRecording(const std::vector<lumo_fixtures::AccessUnit>& units, const std::string& path,
                                       int channels = 8) {
  if (units.empty()) return false;
  AVFILE_Initialize();
  int writer = 0;
  if (AVFILE_FWOpenFile(path.c_str(), (1 << channels) - 1, nullptr, 0, 0, &writer) != AVFILE_OK) return false;
  for (size_t i = 0; i < units.size(); ++i)
    for (int channel = 0; channel < channels; ++channel) {
      AVFILE_FRAME frame{};
      frame.pts = 1000000 + i * 40000;
      frame.data = const_cast<uint8_t*>(units[i].bytes.data());
      frame.length = static_cast<int32_t>(units[i].bytes.size());
      frame.type = units[i].key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      frame.channel = channel;
      AVFILE_FWWriteFrame(writer, &frame);
    }
  const bool closed = AVFILE_FECloseFile(writer) == AVFILE_OK;
  AVFILE_UnInitialize();
  return closed;
}
