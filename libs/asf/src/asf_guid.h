#pragma once

// The ASF object and type GUIDs this library reads and writes, in the byte order of
// the file (the first three fields little-endian).

#include <array>
#include <cstdint>
#include <cstring>

struct AsfGuid {
  std::array<uint8_t, 16> bytes{};

  static constexpr AsfGuid Make(uint32_t d1, uint16_t d2, uint16_t d3, uint64_t d4) {
    AsfGuid g;
    for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<uint8_t>(d1 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[4 + i] = static_cast<uint8_t>(d2 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[6 + i] = static_cast<uint8_t>(d3 >> (8 * i));
    for (int i = 0; i < 8; ++i) g.bytes[8 + i] = static_cast<uint8_t>(d4 >> (8 * (7 - i)));
    return g;
  }
  bool Matches(const uint8_t* p) const { return std::memcmp(p, bytes.data(), 16) == 0; }
  bool operator==(const AsfGuid&) const = default;
};

namespace asf_guid {

// Top-level objects.
constexpr AsfGuid kHeader = AsfGuid::Make(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr AsfGuid kData = AsfGuid::Make(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr AsfGuid kSimpleIndex = AsfGuid::Make(0x33000890, 0xE5B1, 0x11CF, 0x89F400A0C90349CB);

// Objects inside the header.
constexpr AsfGuid kFileProperties = AsfGuid::Make(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365);
constexpr AsfGuid kStreamProperties = AsfGuid::Make(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365);
constexpr AsfGuid kHeaderExtension = AsfGuid::Make(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365);
constexpr AsfGuid kHeaderExtensionReserved = AsfGuid::Make(0xABD3D211, 0xA9BA, 0x11CF, 0x8EE600C00C205365);
constexpr AsfGuid kExtendedContentDescription =
    AsfGuid::Make(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850);
// Inside the header extension.
constexpr AsfGuid kExtendedStreamProperties = AsfGuid::Make(0x14E6A5CB, 0xC672, 0x4332, 0x8399A96952065B5A);

// Stream types and error correction.
constexpr AsfGuid kAudioMedia = AsfGuid::Make(0xF8699E40, 0x5B4D, 0x11CF, 0xA8FD00805F5C442B);
constexpr AsfGuid kVideoMedia = AsfGuid::Make(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8FD00805F5C442B);
constexpr AsfGuid kCommandMedia = AsfGuid::Make(0x59DACFC0, 0x59E6, 0x11D0, 0xA3AC00A0C90348F6);
constexpr AsfGuid kBinaryMedia = AsfGuid::Make(0x3AFB65E2, 0x47EF, 0x40F2, 0xAC2C70A90D71D343);
constexpr AsfGuid kNoErrorCorrection = AsfGuid::Make(0x20FB5700, 0x5B55, 0x11CF, 0xA8FD00805F5C442B);

// Our own: the audio sub-format of HiSilicon voice frames (its first field carries
// the voice codec's type number) and the major type of the position data stream.
constexpr AsfGuid kVoiceFrameSubFormat = AsfGuid::Make(0x00000000, 0x4C75, 0x4D6F, 0x9A56F0C3E1D2B4A7);
constexpr AsfGuid kPositionDataType = AsfGuid::Make(0x6C756D6F, 0x504F, 0x5331, 0x8B3D5E2A7C9F1046);

}  // namespace asf_guid
