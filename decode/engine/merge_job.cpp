#include "engine/merge_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "avfile/avfile.h"
#include "engine/h265.h"
#include "engine/hw26x_decoder.h"
#include "export/file_io.h"
#include "export/mp4_writer.h"
#include "lumo/lumo_decode.h"
#include "platform/date_time.h"
#include "platform/job_files.h"

namespace {

constexpr int PENDING_AUDIO = 8;
constexpr int PENDING_ENCODED = 9;
constexpr int STATUS_PAST_SPAN = -2;
constexpr int64_t SILENT_CHANNEL_US = 1000000;  // a channel without frames this long is not waited for
constexpr float PROGRESS_RUNNING_MAX = 99.9f;  // 100 only once the output is closed

// An encoded picture that begins with a sequence parameter set starts a group.
bool BeginsWithSequenceParameterSet(const uint8_t* data, int size) {
  static const uint8_t prefix[] = {0x00, 0x00, 0x00, 0x01, 0x67};
  return size >= 5 && std::memcmp(data, prefix, sizeof prefix) == 0;
}

// The recording's local time the output begins at: its start plus the span's (the
// calendar arithmetic in UTC, so that a change of daylight saving time moves nothing);
// all zero when the recording's start is not known.
SYSTEMTIME StartOfSpan(const SYSTEMTIME& start, uint64_t offsetUs) {
  const std::optional<int64_t> seconds = lumo::UnixFromCivil(lumo::CivilOf(start));
  if (!seconds) return SYSTEMTIME{};
  return lumo::SystemTimeOf(lumo::CivilFromUnix(*seconds + static_cast<int64_t>(offsetUs / 1000000)));
}

// The JOB_* code of a writer's failure.
int FailureOfWrite(int result) {
  if (result == AVFILE_E_NOSPACE) return JOB_DISK_FULL;
  return JobFailureOfErrno(errno);
}

// The two decoder classes share no base class, only these getters. The planes are pointers into
// the decoder, not copies.
template <class Decoder>
MergePicture PictureOf(const Decoder& decoder) {
  MergePicture picture;
  for (int plane = 0; plane < 3; ++plane) {
    picture.planes[plane] = decoder.PicturePlane(plane);
    picture.strides[plane] = decoder.PictureStride(plane);
  }
  picture.width = decoder.PictureWidth();
  picture.height = decoder.PictureHeight();
  return picture;
}

}  // namespace

// One channel's decoder: H.264 for codec numbers up to 10, else H.265.
class CMergeJob::ChannelDecoder {
 public:
  // A decoder that could not be set up returns 0 from every Decode, so its channel adds no picture
  // and the job goes on.
  explicit ChannelDecoder(bool h265) {
    if (h265) {
      m_h265 = std::make_unique<CH265>();
      m_h265->Create();
    } else {
      m_h264 = std::make_unique<CHW26XDecoder>();
      m_h264->Open(0, 0, nullptr, 0, 0);
    }
  }
  // True with the picture (valid until the next call) when one came out.
  bool Decode(const std::vector<uint8_t>& unit, MergePicture* picture) {
    const int length = static_cast<int>(unit.size());
    if (m_h265) {
      if (m_h265->Decode(unit.data(), length) != 1) return false;
      *picture = PictureOf(*m_h265);
    } else {
      if (m_h264->Decode(unit.data(), length) != 1) return false;
      *picture = PictureOf(*m_h264);
    }
    return true;
  }

 private:
  std::unique_ptr<CHW26XDecoder> m_h264;
  std::unique_ptr<CH265> m_h265;
};

CMergeJob::CMergeJob() = default;
CMergeJob::~CMergeJob() { Stop(); }

int CMergeJob::Start(const char* destPath, const char* sourcePath, int mask, int audioChannel, uint64_t start,
                     uint64_t end) {
  Stop();
  mergeDst = destPath ? destPath : "";
  mergeSrc = sourcePath ? sourcePath : "";
  mergeMask = mask;
  mergeAudioChannel = audioChannel;
  mergeStart = start;
  mergeEnd = end;
  picturesOut = 0;
  skippedRound = false;
  firstVideoPts = lastVideoPts = mergeFirstPts = -1;
  mergeStop = 0;
  mergeProgress = 0;
  mergeThread = CreateThreadFunction([this] { return Run(); });
  if (!mergeThread) mergeProgress = -1;
  return 1;
}

void CMergeJob::Stop() {
  if (!mergeThread) return;
  // Run looks at the flag once per pass, so the wait below lasts until the current pass and Finish
  // are done.
  mergeStop = 1;
  WaitForSingleObject(mergeThread, INFINITE);
  CloseHandle(mergeThread);
  mergeThread = nullptr;
}

DWORD CMergeJob::Run() {
  failure = 0;
  if (!Open()) {
    Finish(false);
    mergeProgress = static_cast<float>(failure != 0 ? failure : JOB_FAILED);
    return 0;
  }
  int readStatus = 0;
  bool completed = false;
  while (!mergeStop && failure == 0) {
    if (readStatus == 0) readStatus = ReadStep();
    if (readStatus < 0 && readStatus != STATUS_PAST_SPAN) {
      std::printf("AVFILE_FEReadFrame failed, ret=%d.\n", readStatus);
      failure = JOB_SOURCE_DAMAGED;
      break;
    }
    const bool sourceEnded = readStatus != 0;
    const bool composed = ComposeStep(sourceEnded);
    if (skippedRound) continue;  // pictures before the span: decoded, not shown
    const int produced = EncodeStep(composed, sourceEnded && !composed);
    if (produced < 0 || !WriteStep()) {
      if (failure == 0) failure = JOB_FAILED;
      break;
    }
    if (sourceEnded && !composed && produced == 0) {
      completed = true;
      break;
    }
    UpdateProgress();
  }
  if (completed && picturesOut == 0) {
    std::printf("merge: the source holds no pictures in the span.\n");
    failure = JOB_NO_PICTURES;
  }
  if (!completed && failure == 0) failure = JOB_STOPPED;
  Finish(completed && failure == 0);
  if (failure != 0) mergeProgress = static_cast<float>(failure);
  return 0;
}

bool CMergeJob::Open() {
  pending.clear();
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    lastChannelPts[channel] = -1;
    channelStarted[channel] = false;
    decoders[channel].reset();
  }
  mosaic = std::make_unique<CMergeMosaic>();
  encoder = std::make_unique<CH264Encode>();
  encoderReady = false;
  mosaicTimes.clear();
  mosaicTimesBase = 0;
  packetsOut = 0;

  if ((mergeMask & 0x0F) == 0) {
    std::printf("merge: no channel 0..3 chosen (mask %d).\n", mergeMask);
    return false;
  }
  if (mergeEnd != 0 && mergeEnd <= mergeStart) {
    std::printf("merge: the span ends before it begins.\n");
    return false;
  }
  uint8_t zero[256] = {};
  int result = AVFILE_FEOpenFile(mergeSrc.c_str(), mergeMask, zero, 1, 0, &mergeReader);
  if (result != AVFILE_OK) {
    std::printf("AVFILE_FEOpenFile failed, ret=%d.\n", result);
    mergeReader = 0;
    failure = JOB_SOURCE_DAMAGED;
    return false;
  }
  result = AVFILE_FEGetFileInfo(mergeReader, &mergeInfo);
  if (result != AVFILE_OK) {
    std::printf("AVFILE_FEGetFileInfo failed, ret=%d.\n", result);
    failure = JOB_SOURCE_DAMAGED;
    return false;
  }
  RemoveLeftoverTemps(FolderOf(mergeDst));  // of merges that were interrupted
  const bool withSound = mergeAudioChannel >= 0 && mergeAudioChannel < 8;
  mergeOutput = OpenMergeOutput(mergeDst, withSound, StartOfSpan(mergeInfo.start, mergeStart), &result);
  if (!mergeOutput) {
    std::printf("merge: the output %s cannot be created, ret=%d.\n", mergeDst.c_str(), result);
    failure = FailureOfWrite(result);
    return false;
  }
  // The span begins at the key frame at or before its start; the pictures before the
  // start only prepare the decoders.
  AVFILE_FRAME frame{}, frame2{};
  if (AVFILE_FEReadFrame(mergeReader, &frame, &frame2) == AVFILE_OK) {
    mergeFirstPts = static_cast<int64_t>(frame.pts);
    const uint64_t seekPts = static_cast<uint64_t>(mergeFirstPts) + mergeStart;
    AVFILE_FESeekIFrame(mergeReader, static_cast<uint32_t>(seekPts), static_cast<uint32_t>(seekPts >> 32));
  }
  return true;
}

int CMergeJob::ReadStep() {
  AVFILE_FRAME frames[2] = {};
  const int result = AVFILE_FEReadFrame(mergeReader, &frames[0], &frames[1]);
  if (result != AVFILE_OK) return result;
  for (const AVFILE_FRAME& frame : frames) {
    if (frame.type == AVFILE_FRAME_NONE) continue;
    if (mergeFirstPts < 0) mergeFirstPts = static_cast<int64_t>(frame.pts);
    if (mergeEnd != 0 && static_cast<int64_t>(frame.pts) - mergeFirstPts >= static_cast<int64_t>(mergeEnd))
      return STATUS_PAST_SPAN;
    TakeFrame(frame);
  }
  return 0;
}

void CMergeJob::TakeFrame(const AVFILE_FRAME& frame) {
  const bool hasPayload = frame.length > 0 && frame.data;
  auto copy = [&](int type) {
    PendingFrame record;
    record.pts = frame.pts;
    record.type = type;
    record.payload.assign(frame.data, frame.data + frame.length);
    return record;
  };
  if (frame.type == AVFILE_FRAME_AUDIO) {
    const bool inSpan = static_cast<int64_t>(frame.pts) - mergeFirstPts >= static_cast<int64_t>(mergeStart);
    if (frame.channel == mergeAudioChannel && hasPayload && inSpan) pending[PENDING_AUDIO].push_back(copy(frame.type));
    return;
  }
  const int channel = frame.channel;
  if (channel < 0 || channel >= CMergeMosaic::SLOTS || !(mergeMask >> channel & 1)) return;
  const int64_t pts = static_cast<int64_t>(frame.pts);
  if (firstVideoPts < 0) firstVideoPts = pts;
  lastVideoPts = std::max(lastVideoPts, pts);
  lastChannelPts[channel] = pts;
  if (!hasPayload) return;
  if (frame.type == AVFILE_FRAME_VIDEO_KEY) channelStarted[channel] = true;
  if (!channelStarted[channel]) return;  // nothing decodes before the channel's first key frame
  pending[channel].push_back(copy(frame.type));
}

// Tells whether the round may go ahead as far as this channel is concerned: it has a frame
// waiting, or none is to be expected from it.
bool CMergeJob::ChannelReady(int channel, bool sourceEnded) const {
  if (const auto found = pending.find(channel); found != pending.end() && !found->second.empty()) return true;
  if (sourceEnded || !(mergeInfo.channelMask >> channel & 1)) return true;
  // A channel whose frames stopped keeps its last picture instead of holding up the others.
  const int64_t since = lastChannelPts[channel] >= 0 ? lastChannelPts[channel] : firstVideoPts;
  // With the channel's last frame at 4.0 s and the newest of any channel at 5.2 s, the gap of 1.2
  // s ends the wait. A channel not seen yet is measured from the first video frame.
  return since >= 0 && lastVideoPts - since > SILENT_CHANNEL_US;
}

bool CMergeJob::ComposeStep(bool sourceEnded) {
  skippedRound = false;
  bool anyWaiting = false;
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    if (!(mergeMask >> channel & 1)) continue;
    if (!ChannelReady(channel, sourceEnded)) return false;
    const auto found = pending.find(channel);
    anyWaiting |= found != pending.end() && !found->second.empty();
  }
  if (!anyWaiting) return false;

  // Decode the oldest frame of every channel that has one, the channels side by side
  // (each helper thread touches only its own channel's decoder, frame and picture);
  // the pictures of this round fix the quadrant size when it is not yet known.
  PendingFrame frames[CMergeMosaic::SLOTS];
  bool taken[CMergeMosaic::SLOTS] = {};
  MergePicture pictures[CMergeMosaic::SLOTS];
  bool decoded[CMergeMosaic::SLOTS] = {};
  int64_t roundPts = -1;
  const bool h265 = mergeInfo.codec > 10;
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    const auto found = pending.find(channel);
    if (!(mergeMask >> channel & 1) || found == pending.end() || found->second.empty()) continue;
    frames[channel] = std::move(found->second.front());
    found->second.pop_front();
    taken[channel] = true;
    const int64_t pts = static_cast<int64_t>(frames[channel].pts);
    roundPts = roundPts < 0 ? pts : std::min(roundPts, pts);
    if (!decoders[channel]) decoders[channel] = std::make_unique<ChannelDecoder>(h265);
  }
  auto decode = [&](int channel) { decoded[channel] = decoders[channel]->Decode(frames[channel].payload, &pictures[channel]); };
  std::vector<std::thread> helpers;
  int last = -1;  // the job's thread decodes one channel itself
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    if (!taken[channel]) continue;
    if (last >= 0) helpers.emplace_back(decode, last);
    last = channel;
  }
  decode(last);
  for (std::thread& helper : helpers) helper.join();
  if (!mosaic->HasSize()) {
    int width = 0, height = 0;
    for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel)
      if (decoded[channel]) {
        width = std::max(width, pictures[channel].width);
        height = std::max(height, pictures[channel].height);
      }
    if (width == 0 || !mosaic->SetQuadrantSize(width, height)) return false;
  }
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel)
    if (decoded[channel]) mosaic->Place(channel, pictures[channel]);
  mosaicPts = static_cast<uint64_t>(roundPts);
  if (roundPts - mergeFirstPts < static_cast<int64_t>(mergeStart)) {
    skippedRound = true;
    return false;
  }
  return true;
}

// Returns 1 when the encoder moved on, 0 when there was nothing to do and -1 on failure. At most
// one picture is in the encoder's hands at a time.
int CMergeJob::EncodeStep(bool composed, bool flush) {
  // The picture handed over last round has been encoding meanwhile: take its packet
  // once the next picture is ready, or at the end.
  if (encoding.valid()) {
    // The source goes on but no new picture is ready: leave the encoder running rather than wait
    // for it.
    if (!composed && !flush) return 0;
    const EncodeResult done = encoding.get();
    // Only -1 is a failure; another non-zero result means this call gave no packet, as when the
    // encoder is still holding pictures back.
    if (done.result == -1 || (done.result == 0 && !TakePacket(done.size))) return -1;
    if (!composed) return 1;  // the caller comes again to flush
  } else if (!composed) {
    if (!flush || !encoderReady) return 0;
    int size = 0;
    // A null picture asks for one held-back packet per call, until -2 says that none is left.
    const int result = encoder->Encode(encoded.data(), &size, nullptr);
    if (result == -2) return 0;
    return result == 0 && TakePacket(size) ? 1 : -1;
  }
  if (!encoderReady) {
    // B frames make decoding and display order differ, so they are allowed only when the output
    // can store both times.
    const int maxBFrames = mergeOutput->TakesReorderedPictures() ? H264_ENCODE_MAX_B_FRAMES : 0;
    if (encoder->Open(mosaic->Width(), mosaic->Height(), maxBFrames) != 0) return -1;
    const int begun = mergeOutput->Begin(mosaic->Width(), mosaic->Height());
    if (begun != 0) {
      std::printf("merge: the output refused the mosaic, ret=%d.\n", begun);
      return -1;
    }
    encoderReady = true;
    encoded.resize(static_cast<size_t>(encoder->OutputCapacity()));
  }
  // The encoder takes its own copy, so that the next round may compose meanwhile.
  mosaicTimes.push_back(mosaicPts);
  // Three bytes for every two pixels, as in 4:2:0: 1920 x 1080 takes 3110400.
  const size_t bytes = static_cast<size_t>(mosaic->Width()) * mosaic->Height() * 3 / 2;
  encoderInput.assign(mosaic->Data(), mosaic->Data() + bytes);
  // Until get or wait returns, the encoder, encoded and encoderInput belong to this task; the
  // job's thread must not touch them.
  encoding = std::async(std::launch::async, [this] {
    EncodeResult done;
    done.result = encoder->Encode(encoded.data(), &done.size, encoderInput.data());
    return done;
  });
  return 1;
}

bool CMergeJob::TakePacket(int size) {
  if (size <= 0 || size > static_cast<int>(encoded.size())) return false;
  // Packets come in decoding order: the n-th packet is decoded at the n-th picture's
  // time and shown at its own picture's time.
  auto timeOf = [&](int64_t picture) {
    // Picture numbers count from the start of the job while old times are dropped from the front:
    // with a base of 10, picture 12 is at index 2. A number outside the queue gets the newest
    // time.
    const int64_t at = picture - mosaicTimesBase;
    return at >= 0 && at < static_cast<int64_t>(mosaicTimes.size()) ? mosaicTimes[static_cast<size_t>(at)]
                                                                      : mosaicTimes.back();
  };
  PendingFrame record;
  record.pts = timeOf(packetsOut++);
  record.presentPts = timeOf(encoder->PacketPicture());
  record.type = BeginsWithSequenceParameterSet(encoded.data(), size) ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
  record.payload.assign(encoded.begin(), encoded.begin() + size);
  pending[PENDING_ENCODED].push_back(std::move(record));
  // Pictures still to be timed lie a few (the encoder's delay) behind the packets.
  constexpr int64_t KEPT_TIMES = 64;
  // Both conditions matter: times are dropped only while more than 64 are held and the oldest is
  // more than 64 packets behind. With 70 times, base 0 and 65 packets out, one is dropped.
  while (static_cast<int64_t>(mosaicTimes.size()) > KEPT_TIMES && mosaicTimesBase + KEPT_TIMES < packetsOut) {
    mosaicTimes.pop_front();
    ++mosaicTimesBase;
  }
  return true;
}

bool CMergeJob::WriteStep() {
  auto report = [this](int result) {
    if (result != 0) {
      std::printf("merge: writing the output failed, ret=%d.\n", result);
      if (failure == 0) failure = FailureOfWrite(result);
    }
    return result == 0;
  };
  std::deque<PendingFrame>& video = pending[PENDING_ENCODED];
  for (; !video.empty(); video.pop_front()) {
    const PendingFrame& frame = video.front();
    if (!report(mergeOutput->WriteVideo(frame.pts, frame.presentPts, frame.payload.data(),
                                        static_cast<int>(frame.payload.size()),
                                        frame.type == AVFILE_FRAME_VIDEO_KEY)))
      return false;
    ++picturesOut;
  }
  // The sound waits for the first picture written, which begins the output.
  if (picturesOut == 0) return true;
  std::deque<PendingFrame>& audio = pending[PENDING_AUDIO];
  for (; !audio.empty(); audio.pop_front()) {
    const PendingFrame& frame = audio.front();
    if (!report(mergeOutput->WriteAudio(frame.pts, frame.payload.data(), static_cast<int>(frame.payload.size()))))
      return false;
  }
  return true;
}

void CMergeJob::UpdateProgress() {
  if (firstVideoPts < 0) return;
  const double span = mergeEnd != 0 ? static_cast<double>(mergeEnd - mergeStart)
                                    : mergeInfo.durationMs * 1000.0 - static_cast<double>(mergeStart);
  // Without an end the span comes from the recorded duration, which may be missing or shorter than
  // the start; then the progress stays as it was.
  if (span <= 0) return;
  const double percent = static_cast<double>(lastVideoPts - firstVideoPts) * 100.0 / span;
  // For a span of 60 s, 30 s of video read gives 50. The clamp is needed because reading can run
  // past the span.
  mergeProgress = static_cast<float>(std::clamp(percent, 0.0, static_cast<double>(PROGRESS_RUNNING_MAX)));
}

void CMergeJob::Finish(bool completed) {
  if (encoding.valid()) encoding.wait();  // a stop leaves the picture in hand unwritten
  int closed = 0;
  if (mergeOutput) {
    // A stop keeps what was merged, marked partial; a failure keeps nothing complete-looking.
    const CMergeOutput::Keep keep = completed                  ? CMergeOutput::Keep::Complete
                                    : failure == JOB_NO_PICTURES ? CMergeOutput::Keep::Nothing
                                                                 : CMergeOutput::Keep::Partial;
    closed = mergeOutput->Close(keep);
    if (closed != 0) {
      std::printf("merge: closing the output failed, ret=%d.\n", closed);
      if (failure == 0) failure = FailureOfWrite(closed);
    }
    mergeOutput.reset();
  }
  if (mergeReader > 0) AVFILE_FECloseFile(mergeReader);
  mergeReader = 0;
  pending.clear();
  encoder.reset();
  encoderReady = false;
  for (auto& decoder : decoders) decoder.reset();
  mosaic.reset();
  mosaicTimes.clear();
  if (closed == 0 && completed) mergeProgress = 100;
}

