#pragma once

// CAsfWriter: writes one ASF file. The header goes out when writing begins (marked as
// unfinished, so that a file cut short by a power loss still reads); frames are cut
// into payloads of fixed-size data packets as they come, and the packet a frame ends
// in is written (padded) before the call returns, so a frame reported written is in
// the file. Finishing writes the simple index of the video key frames and rewrites the
// header with the final counts. The first failure of a write sticks (every later call
// fails) and cuts the file back to its last whole packet. Used by one thread at a time
// (the handle's owner).

#include <memory>
#include <vector>

#include "asf/asf.h"
#include "asf_header.h"

class CAsfWriter {
 public:
  ~CAsfWriter();
  CAsfWriter(const CAsfWriter&) = delete;
  CAsfWriter& operator=(const CAsfWriter&) = delete;

  static int Create(const char* path, std::unique_ptr<CAsfWriter>& out);

  int AddVideo(int* handle, const ASF_VIDEO_PARAMS& params);
  int AddAudio(int* handle, const ASF_AUDIO_PARAMS& params);
  int AddBinary(int* handle, const void* formatData, int formatBytes);
  int SetCreationTime(int64_t unixSeconds);
  int Begin();
  int Write(int handle, int64_t timeMs, const void* data, int size, int keyFrame);
  int End();

 private:
  CAsfWriter() = default;

  enum class State { Declaring, Writing, Ended, Failed };
  struct StreamState {
    int number = 0;
    AsfStreamType type = AsfStreamType::Other;
    uint8_t nextObject = 0;
    bool haveTime = false;
    int64_t lastTimeMs = 0;
    int64_t frameGapMs = 0;  // the latest gap between two frames, taken as a frame's length
  };
  struct KeyFrame {
    int64_t timeMs;
    uint32_t packet;
    uint32_t packets;
  };

  int AddStream(AsfStreamInfo stream, int* handle);
  StreamState* StreamFor(int handle);
  int Fail(int error);
  uint64_t PacketOffset(uint64_t packet) const;
  // Finishes m_packet's header for its payloads so far (the rest padding) and adds it
  // to the packets waiting to be written.
  void StagePacket();
  // Writes the waiting packets and the open packet, padded, at their places in one
  // write (the open packet stays open).
  bool WriteOpenPacket();
  void WritePayload(const StreamState& s, bool keyFrame, uint32_t offset, uint32_t objectSize,
                    uint32_t presentationMs, const uint8_t* data, uint32_t length);
  // Closes the open packet (it waits to be written).
  void FlushPacket();
  bool WriteIndex();
  bool WriteHeader();

  int m_fd = -1;
  uint64_t m_goodBytes = 0;  // the file's bytes that were written whole (what a failure keeps)
  State m_state = State::Declaring;
  AsfHeaderInfo m_header;
  int64_t m_creationUnixSeconds = 0;  // SetCreationTime's; 0: from the recording time
  std::vector<StreamState> m_streams;
  size_t m_headerBytes = 0;

  std::vector<uint8_t> m_packet;
  size_t m_packetUsed = 0;  // 0: no packet open
  int m_packetPayloads = 0;
  uint32_t m_packetSendMs = 0;
  uint32_t m_lastSendMs = 0;
  uint64_t m_packets = 0;
  // The packets a frame filled and not yet written, from packet number m_stagedFirst
  // on: a frame's packets go out in one write, not one each.
  std::vector<uint8_t> m_staged;
  uint64_t m_stagedFirst = 0;

  int64_t m_latestMs = 0;  // the latest frame time written
  int64_t m_endMs = 0;     // end of the timeline, set when writing ends
  std::vector<KeyFrame> m_keyFrames;
  std::vector<uint64_t> m_bytesPerSecond;  // data bytes by send second, for the peak bit rate
};
