#pragma once

// CAsfReader: one open ASF file. It reads the header once, then the data packets in
// order, putting media objects back together from their payloads, and seeks through
// the simple index (or by scanning packets when the file has none). Used by one
// thread at a time (the handle's owner); it holds no state shared with other readers.

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "asf/asf.h"
#include "asf_header.h"
#include "asf_packet.h"

class CAsfReader {
 public:
  ~CAsfReader();
  CAsfReader(const CAsfReader&) = delete;
  CAsfReader& operator=(const CAsfReader&) = delete;

  // ASF_OK with *out set, or the error.
  static int Open(const char* path, std::unique_ptr<CAsfReader>& out);

  void FillFileInfo(ASF_FILEINFO& info) const;
  int ReadFrame(ASF_FRAME& frame);
  int Seek(int stream, int64_t timeMs);

 private:
  CAsfReader() = default;

  // A media object being put together from its payloads.
  struct Partial {
    bool active = false;
    uint32_t objectNumber = 0;
    uint32_t presentationMs = 0;
    bool keyFrame = false;
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
  };
  // Where a seek leaves the reader: a packet and a payload in it.
  struct Place {
    int64_t packet = 0;
    size_t payload = 0;
  };

  int ReadHeader();
  void ReadIndex(int64_t from);
  void DeriveDuration();
  // Loads and parses one packet into m_payloads; false at the end of the readable
  // packets. A damaged packet yields no payloads.
  bool LoadPacket(int64_t index);
  int Emit(const uint8_t* data, uint32_t length, uint32_t presentationMs, bool keyFrame, int stream,
           uint32_t objectNumber, ASF_FRAME& frame);
  const AsfStreamInfo* Stream(int number) const;
  bool IsSeekPoint(const AsfPayload& p, int target) const;
  // The last seek point of target at or before presentationMs, scanning the packets
  // from `from` up to `until`; false when the first one found lies later. *first: it
  // was the first seek point met in the scan.
  bool FindSeekPoint(int64_t from, int64_t until, int target, int64_t presentationMs, Place& place, bool& first);
  void PlaceAt(const Place& place);
  void ResetObjects();

  std::vector<char> m_fileBuffer;  // m_file's buffer: it outlives the stream
  FILE* m_file = nullptr;
  int64_t m_fileBytes = 0;
  int64_t m_filePos = 0;  // where the next fread starts, to seek only when needed
  AsfHeaderInfo m_header;
  int64_t m_dataStart = 0;  // the first packet
  int64_t m_packetCount = 0;
  int64_t m_durationMs = 0;
  bool m_recovered = false;
  int m_videoNumber = 0;  // ASF number of the first video stream, 0 when none
  bool m_prependParameterSets = false;
  // The simple index: packet number per interval.
  int64_t m_indexIntervalMs = 0;
  std::vector<uint32_t> m_index;

  std::vector<uint8_t> m_packet;
  std::vector<AsfPayload> m_payloads;  // of the loaded packet, pointing into m_packet
  int64_t m_loadedPacket = -1;
  size_t m_nextPayload = 0;
  int64_t m_nextPacket = 0;
  std::array<Partial, 128> m_objects;
};
