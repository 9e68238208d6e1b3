#include "jobs/merge_encoder.h"

#include <cstdio>
#include <cstring>

#include "avfile/avfile_records.h"

namespace {

// An encoded picture that begins with a sequence parameter set starts a group.
bool BeginsWithSequenceParameterSet(const uint8_t* data, int size) {
  static const uint8_t prefix[] = {0x00, 0x00, 0x00, 0x01, 0x67};
  return size >= 5 && std::memcmp(data, prefix, sizeof prefix) == 0;
}

}  // namespace

MergeEncoder::MergeEncoder() : m_encoder(std::make_unique<CH264Encode>()) {}

MergeEncoder::~MergeEncoder() { Abandon(); }

void MergeEncoder::Abandon() {
  if (m_encoding.valid()) m_encoding.wait();
}

int MergeEncoder::Step(const CMergeMosaic* composed, uint64_t pts, bool flush, CMergeOutput& output,
                       std::deque<MergeFrame>& packets) {
  // The picture handed over last round has been encoding meanwhile: take its packet
  // once the next picture is ready, or at the end.
  if (m_encoding.valid()) {
    if (!composed && !flush) return 0;
    const EncodeResult done = m_encoding.get();
    if (done.result == -1 || (done.result == 0 && !TakePacket(done.size, packets))) return -1;
    if (!composed) return 1;  // the caller comes again to flush
  } else if (!composed) {
    if (!flush || !m_ready) return 0;
    int size = 0;
    const int result = m_encoder->Encode(m_encoded.data(), &size, nullptr);
    if (result == -2) return 0;
    return result == 0 && TakePacket(size, packets) ? 1 : -1;
  }
  if (!m_ready) {
    const int maxBFrames = output.TakesReorderedPictures() ? H264_ENCODE_MAX_B_FRAMES : 0;
    if (m_encoder->Open(composed->Width(), composed->Height(), maxBFrames) != 0) return -1;
    const int begun = output.Begin(composed->Width(), composed->Height());
    if (begun != 0) {
      std::printf("merge: the output refused the mosaic, ret=%d.\n", begun);
      return -1;
    }
    m_ready = true;
    m_encoded.resize(static_cast<size_t>(m_encoder->OutputCapacity()));
  }
  // The encoder takes its own copy, so that the next round may compose meanwhile.
  m_times.push_back(pts);
  const size_t bytes = static_cast<size_t>(composed->Width()) * composed->Height() * 3 / 2;
  m_input.assign(composed->Data(), composed->Data() + bytes);
  m_encoding = std::async(std::launch::async, [this] {
    EncodeResult done;
    done.result = m_encoder->Encode(m_encoded.data(), &done.size, m_input.data());
    return done;
  });
  return 1;
}

bool MergeEncoder::TakePacket(int size, std::deque<MergeFrame>& packets) {
  if (size <= 0 || size > static_cast<int>(m_encoded.size())) return false;
  // Packets come in decoding order: the n-th packet is decoded at the n-th picture's
  // time and shown at its own picture's time.
  auto timeOf = [&](int64_t picture) {
    const int64_t at = picture - m_timesBase;
    return at >= 0 && at < static_cast<int64_t>(m_times.size()) ? m_times[static_cast<size_t>(at)] : m_times.back();
  };
  MergeFrame record;
  record.pts = timeOf(m_packetsOut++);
  record.presentPts = timeOf(m_encoder->PacketPicture());
  record.type = BeginsWithSequenceParameterSet(m_encoded.data(), size) ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
  record.payload.assign(m_encoded.begin(), m_encoded.begin() + size);
  packets.push_back(std::move(record));
  // Pictures still to be timed lie a few (the encoder's delay) behind the packets.
  constexpr int64_t KEPT_TIMES = 64;
  while (static_cast<int64_t>(m_times.size()) > KEPT_TIMES && m_timesBase + KEPT_TIMES < m_packetsOut) {
    m_times.pop_front();
    ++m_timesBase;
  }
  return true;
}
