#pragma once

// The header object of an ASF file as this library sees it: the file properties, the
// streams and the recorders' own attributes. ParseAsfHeader reads it from the bytes
// of a file's header object; BuildAsfHeader writes it (the same fields give the same
// number of bytes, so a writer can rewrite its header in place when it finishes).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asf_guid.h"

enum class AsfStreamType { Video, Audio, Binary, Other };

struct AsfStreamInfo {
  int number = 0;  // ASF stream number 1..127
  AsfStreamType type = AsfStreamType::Other;
  // Video: BITMAPINFOHEADER's compression and size, and the codec data after it.
  uint32_t fourcc = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> codecData;
  uint64_t timePerFrame = 0;  // 100 ns units, from the extended stream properties; 0 unknown
  // Audio: WAVEFORMATEX; voiceFrames when its sub-format is ours.
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  bool voiceFrames = false;
  uint32_t voiceCodec = 0;
  // Binary: the format description.
  std::vector<uint8_t> formatData;
};

// File properties flags.
constexpr uint32_t kAsfFlagBroadcast = 1;
constexpr uint32_t kAsfFlagSeekable = 2;

struct AsfHeaderInfo {
  AsfGuid fileId;
  uint64_t fileSize = 0;
  uint64_t creationTime = 0;  // 100 ns units since 1601-01-01 UTC
  uint64_t dataPackets = 0;
  uint64_t playDuration = 0;  // 100 ns units, preroll included
  uint64_t sendDuration = 0;  // 100 ns units
  uint64_t prerollMs = 0;
  uint32_t flags = 0;
  uint32_t packetSize = 0;
  uint32_t maxBitrate = 0;
  std::vector<AsfStreamInfo> streams;
  // The recorders' fields (docs/asf-recordings.md).
  std::optional<std::vector<uint8_t>> recordingTime;  // the six signed bytes
  std::optional<uint32_t> videoStandard;
};

// Attribute names of the recorders' fields in the extended content description.
inline constexpr char kRecordingTimeAttribute[] = "Lumo/RecordingTime";
inline constexpr char kVideoStandardAttribute[] = "Lumo/VideoStandard";

// data/size: the whole header object. Returns ASF_OK or ASF_ERR_FORMAT /
// ASF_ERR_UNSUPPORTED.
int ParseAsfHeader(const uint8_t* data, size_t size, AsfHeaderInfo& out);

std::vector<uint8_t> BuildAsfHeader(const AsfHeaderInfo& info);

// The data object's header (50 bytes) that follows the header object.
constexpr size_t kDataObjectHeaderBytes = 50;
std::vector<uint8_t> BuildDataObjectHeader(const AsfGuid& fileId, uint64_t objectSize, uint64_t packets);
