/*
 * Merges the chosen channels of a recording into one mosaic video on a worker thread. Each round
 * of Run takes one read from the source, composes a mosaic once the chosen channels are ready,
 * passes it to the encoding stage and writes the packets that came out. The queues in m_pending
 * link these stages, so frames wait there until the next stage can take them. After the source
 * ends, the same loop goes on without reading until the encoder has nothing left. A failure is
 * noted in m_failure and reaches the host through m_progress once Finish has closed everything.
 */
#include "jobs/merge_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "avfile/avfile.h"
#include "decoders/h265.h"
#include "decoders/hw26x_decoder.h"
#include "jobs/file_io.h"
#include "jobs/mp4_writer.h"
#include "lumo/lumo_decode.h"
#include "platform/date_time.h"
#include "platform/job_files.h"

namespace {

// Keys of m_pending beside the video channels' own 0..3; a value in that range would mix these
// records with a channel's frames.
constexpr int PENDING_AUDIO = 8;
constexpr int PENDING_ENCODED = 9;
constexpr int STATUS_PAST_SPAN = -2;
constexpr int64_t SILENT_CHANNEL_US = 1000000;  // a channel without frames this long is not waited for
constexpr float PROGRESS_RUNNING_MAX = 99.9f;  // 100 only once the output is closed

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
  m_destPath = destPath ? destPath : "";
  m_sourcePath = sourcePath ? sourcePath : "";
  m_mask = mask;
  m_audioChannel = audioChannel;
  m_start = start;
  m_end = end;
  m_picturesOut = 0;
  m_skippedRound = false;
  m_firstVideoPts = m_lastVideoPts = m_firstPts = -1;
  // Cleared after the Stop above may have set it; left at 1, the new thread would leave its loop
  // at once.
  m_stop = 0;
  m_progress = 0;
  m_thread = CreateThreadFunction([this] { return Run(); });
  if (!m_thread) m_progress = -1;
  return 1;
}

void CMergeJob::Stop() {
  // The handle stays set after a job has ended by itself, so such a job still goes through the
  // wait, which then returns at once, and has its handle closed.
  if (!m_thread) return;
  // Run looks at this once a round, so the wait lasts until the round in progress and Finish are
  // done.
  m_stop = 1;
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

DWORD CMergeJob::Run() {
  m_failure = 0;
  if (!Open()) {
    Finish(false);
    // Set after Finish, so that a host which sees the code finds the files closed. A refusal that
    // noted no reason, such as an empty mask, becomes JOB_FAILED.
    m_progress = static_cast<float>(m_failure != 0 ? m_failure : JOB_FAILED);
    return 0;
  }
  int readStatus = 0;
  bool completed = false;
  while (!m_stop && m_failure == 0) {
    // The first status other than 0 sticks: reading is over, and later rounds use up what is
    // queued.
    if (readStatus == 0) readStatus = ReadStep();
    if (readStatus < 0 && readStatus != STATUS_PAST_SPAN) {
      std::printf("AVFILE_FEReadFrame failed, ret=%d.\n", readStatus);
      m_failure = JOB_SOURCE_DAMAGED;
      break;
    }
    const bool sourceEnded = readStatus != 0;
    const bool composed = ComposeStep(sourceEnded);
    // Going on to the encoder would matter once the source has ended: with composed false it would
    // be told to flush, and an unopened one answers 0, which ends the job while later frames still
    // wait.
    if (m_skippedRound) continue;  // pictures before the span: decoded, not shown
    const int produced = m_encoder->Step(composed ? m_mosaic.get() : nullptr, m_mosaicPts, sourceEnded && !composed,
                                       *m_output, m_pending[PENDING_ENCODED]);
    if (produced < 0 || !WriteStep()) {
      if (m_failure == 0) m_failure = JOB_FAILED;
      break;
    }
    // A result of 0 while flushing means the encoder is drained, and WriteStep has by then written
    // its last packets.
    if (sourceEnded && !composed && produced == 0) {
      completed = true;
      break;
    }
    UpdateProgress();
  }
  if (completed && m_picturesOut == 0) {
    std::printf("merge: the source holds no pictures in the span.\n");
    m_failure = JOB_NO_PICTURES;
  }
  if (!completed && m_failure == 0) m_failure = JOB_STOPPED;
  Finish(completed && m_failure == 0);
  // Closing the output can fail too and set m_failure, so it is read again after Finish.
  if (m_failure != 0) m_progress = static_cast<float>(m_failure);
  return 0;
}

bool CMergeJob::Open() {
  m_pending.clear();
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    m_lastChannelPts[channel] = -1;
    m_channelStarted[channel] = false;
    m_decoders[channel].reset();
  }
  m_mosaic = std::make_unique<CMergeMosaic>();
  m_encoder = std::make_unique<MergeEncoder>();

  // Bits above 3 are ignored: mask 0x12 selects channel 1, mask 0x10 selects none.
  if ((m_mask & 0x0F) == 0) {
    std::printf("merge: no channel 0..3 chosen (mask %d).\n", m_mask);
    return false;
  }
  if (m_end != 0 && m_end <= m_start) {
    std::printf("merge: the span ends before it begins.\n");
    return false;
  }
  uint8_t zero[256] = {};
  int result = AVFILE_FEOpenFile(m_sourcePath.c_str(), m_mask, zero, 1, 0, &m_reader);
  if (result != AVFILE_OK) {
    std::printf("AVFILE_FEOpenFile failed, ret=%d.\n", result);
    m_reader = 0;
    m_failure = JOB_SOURCE_DAMAGED;
    return false;
  }
  result = AVFILE_FEGetFileInfo(m_reader, &m_sourceInfo);
  if (result != AVFILE_OK) {
    std::printf("AVFILE_FEGetFileInfo failed, ret=%d.\n", result);
    m_failure = JOB_SOURCE_DAMAGED;
    return false;
  }
  RemoveLeftoverTemps(FolderOf(m_destPath));  // of merges that were interrupted
  const bool withSound = m_audioChannel >= 0 && m_audioChannel < 8;
  // Created here but begun by MergeEncoder::Step, once the mosaic's size is known.
  m_output = OpenMergeOutput(m_destPath, withSound, StartOfSpan(m_sourceInfo.start, m_start), &result);
  if (!m_output) {
    std::printf("merge: the output %s cannot be created, ret=%d.\n", m_destPath.c_str(), result);
    m_failure = FailureOfWrite(result);
    return false;
  }
  // The span begins at the key frame at or before its start; the pictures before the
  // start only prepare the decoders.
  AVFILE_FRAME frame{}, frame2{};
  // This read fixes time zero and uses up the frame, so the seek is made even when m_start is 0.
  // With a first time stamp of 4,000,000,000 and m_start 1,000,000,000 the target is
  // 5,000,000,000, passed as low word 705,032,704 and high word 1.
  if (AVFILE_FEReadFrame(m_reader, &frame, &frame2) == AVFILE_OK) {
    m_firstPts = static_cast<int64_t>(frame.pts);
    const uint64_t seekPts = static_cast<uint64_t>(m_firstPts) + m_start;
    AVFILE_FESeekIFrame(m_reader, static_cast<uint32_t>(seekPts), static_cast<uint32_t>(seekPts >> 32));
  }
  return true;
}

int CMergeJob::ReadStep() {
  AVFILE_FRAME frames[2] = {};
  const int result = AVFILE_FEReadFrame(m_reader, &frames[0], &frames[1]);
  if (result != AVFILE_OK) return result;
  for (const AVFILE_FRAME& frame : frames) {
    if (frame.type == AVFILE_FRAME_NONE) continue;
    if (m_firstPts < 0) m_firstPts = static_cast<int64_t>(frame.pts);
    // The end is exclusive: with m_end 10,000,000 a frame 9,999,999 after the first is taken, and
    // one at 10,000,000 ends the reading, whichever channel it belongs to.
    if (m_end != 0 && static_cast<int64_t>(frame.pts) - m_firstPts >= static_cast<int64_t>(m_end))
      return STATUS_PAST_SPAN;
    TakeFrame(frame);
  }
  return 0;
}

void CMergeJob::TakeFrame(const AVFILE_FRAME& frame) {
  const bool hasPayload = frame.length > 0 && frame.data;
  auto copy = [&](int type) {
    MergeFrame record;
    record.pts = frame.pts;
    record.type = type;
    record.payload.assign(frame.data, frame.data + frame.length);
    return record;
  };
  if (frame.type == AVFILE_FRAME_AUDIO) {
    // Sound before the span is dropped here, while pictures are kept because the decoders need
    // them.
    const bool inSpan = static_cast<int64_t>(frame.pts) - m_firstPts >= static_cast<int64_t>(m_start);
    if (frame.channel == m_audioChannel && hasPayload && inSpan) m_pending[PENDING_AUDIO].push_back(copy(frame.type));
    return;
  }
  const int channel = frame.channel;
  if (channel < 0 || channel >= CMergeMosaic::SLOTS || !(m_mask >> channel & 1)) return;
  const int64_t pts = static_cast<int64_t>(frame.pts);
  if (m_firstVideoPts < 0) m_firstVideoPts = pts;
  m_lastVideoPts = std::max(m_lastVideoPts, pts);
  // Noted before the checks below, so frames without data or ahead of the key frame still mark the
  // channel as alive.
  m_lastChannelPts[channel] = pts;
  if (!hasPayload) return;
  if (frame.type == AVFILE_FRAME_VIDEO_KEY) m_channelStarted[channel] = true;
  if (!m_channelStarted[channel]) return;  // nothing decodes before the channel's first key frame
  m_pending[channel].push_back(copy(frame.type));
}

bool CMergeJob::ChannelReady(int channel, bool sourceEnded) const {
  if (const auto found = m_pending.find(channel); found != m_pending.end() && !found->second.empty()) return true;
  if (sourceEnded || !(m_sourceInfo.channelMask >> channel & 1)) return true;
  // A channel whose frames stopped keeps its last picture instead of holding up the others.
  const int64_t since = m_lastChannelPts[channel] >= 0 ? m_lastChannelPts[channel] : m_firstVideoPts;
  // With the newest video at 7,500,000 and this channel's at 6,400,000, the gap of 1,100,000 is
  // over the limit and the round goes on without it. A channel that has sent nothing is measured
  // from the first video frame.
  return since >= 0 && m_lastVideoPts - since > SILENT_CHANNEL_US;
}

bool CMergeJob::ComposeStep(bool sourceEnded) {
  m_skippedRound = false;
  bool anyWaiting = false;
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    if (!(m_mask >> channel & 1)) continue;
    // No frame is taken until every chosen channel has passed; returning after some were popped
    // would lose them.
    if (!ChannelReady(channel, sourceEnded)) return false;
    const auto found = m_pending.find(channel);
    anyWaiting |= found != m_pending.end() && !found->second.empty();
  }
  // Guards decode(last) below: with no frame waiting, last would stay -1.
  if (!anyWaiting) return false;

  // Decode the oldest frame of every channel that has one, the channels side by side
  // (each helper thread touches only its own channel's decoder, frame and picture);
  // the pictures of this round fix the quadrant size when it is not yet known.
  MergeFrame frames[CMergeMosaic::SLOTS];
  bool taken[CMergeMosaic::SLOTS] = {};
  MergePicture pictures[CMergeMosaic::SLOTS];
  bool decoded[CMergeMosaic::SLOTS] = {};
  int64_t roundPts = -1;
  const bool h265 = m_sourceInfo.codec > 10;
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    const auto found = m_pending.find(channel);
    if (!(m_mask >> channel & 1) || found == m_pending.end() || found->second.empty()) continue;
    frames[channel] = std::move(found->second.front());
    found->second.pop_front();
    taken[channel] = true;
    const int64_t pts = static_cast<int64_t>(frames[channel].pts);
    // The mosaic bears the time of its oldest frame: frames at 42,000 and 40,000 give 40,000.
    roundPts = roundPts < 0 ? pts : std::min(roundPts, pts);
    if (!m_decoders[channel]) m_decoders[channel] = std::make_unique<ChannelDecoder>(h265);
  }
  auto decode = [&](int channel) { decoded[channel] = m_decoders[channel]->Decode(frames[channel].payload, &pictures[channel]); };
  std::vector<std::thread> helpers;
  int last = -1;  // the job's thread decodes one channel itself
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel) {
    if (!taken[channel]) continue;
    // Hands over the previous channel each time, so the last one is left for this thread: channels
    // 0, 1 and 3 give helpers for 0 and 1, and a single channel starts none.
    if (last >= 0) helpers.emplace_back(decode, last);
    last = channel;
  }
  decode(last);
  // The helpers write into the local arrays, so they must be joined before these are read or go
  // out of scope.
  for (std::thread& helper : helpers) helper.join();
  if (!m_mosaic->HasSize()) {
    int width = 0, height = 0;
    for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel)
      if (decoded[channel]) {
        // Width and height are maximised apart: 1280 x 720 with 960 x 960 gives 1280 x 960.
        width = std::max(width, pictures[channel].width);
        height = std::max(height, pictures[channel].height);
      }
    if (width == 0 || !m_mosaic->SetQuadrantSize(width, height)) return false;
  }
  // A channel that gave no picture keeps its pixels from earlier rounds. Pictures before the span
  // are placed as well, so the first mosaic shown can already hold them.
  for (int channel = 0; channel < CMergeMosaic::SLOTS; ++channel)
    if (decoded[channel]) m_mosaic->Place(channel, pictures[channel]);
  m_mosaicPts = static_cast<uint64_t>(roundPts);
  if (roundPts - m_firstPts < static_cast<int64_t>(m_start)) {
    m_skippedRound = true;
    return false;
  }
  return true;
}

bool CMergeJob::WriteStep() {
  auto report = [this](int result) {
    if (result != 0) {
      std::printf("merge: writing the output failed, ret=%d.\n", result);
      if (m_failure == 0) m_failure = FailureOfWrite(result);
    }
    return result == 0;
  };
  // References into a std::map survive insertions, so creating the audio queue below leaves this
  // one valid.
  std::deque<MergeFrame>& video = m_pending[PENDING_ENCODED];
  for (; !video.empty(); video.pop_front()) {
    const MergeFrame& frame = video.front();
    if (!report(m_output->WriteVideo(frame.pts, frame.presentPts, frame.payload.data(),
                                        static_cast<int>(frame.payload.size()),
                                        frame.type == AVFILE_FRAME_VIDEO_KEY)))
      return false;
    ++m_picturesOut;
  }
  // The sound waits for the first picture written, which begins the output.
  if (m_picturesOut == 0) return true;
  std::deque<MergeFrame>& audio = m_pending[PENDING_AUDIO];
  for (; !audio.empty(); audio.pop_front()) {
    const MergeFrame& frame = audio.front();
    if (!report(m_output->WriteAudio(frame.pts, frame.payload.data(), static_cast<int>(frame.payload.size()))))
      return false;
  }
  return true;
}

void CMergeJob::UpdateProgress() {
  if (m_firstVideoPts < 0) return;
  const double span = m_end != 0 ? static_cast<double>(m_end - m_start)
                                    : m_sourceInfo.durationMs * 1000.0 - static_cast<double>(m_start);
  if (span <= 0) return;
  const double percent = static_cast<double>(m_lastVideoPts - m_firstVideoPts) * 100.0 / span;
  // With a span of 20,000,000 and video read from 9,000,000 to 14,000,000 percent is 25. Pictures
  // read ahead of the span count too, so it can pass 100 and is clamped.
  m_progress = static_cast<float>(std::clamp(percent, 0.0, static_cast<double>(PROGRESS_RUNNING_MAX)));
}

void CMergeJob::Finish(bool completed) {
  if (m_encoder) m_encoder->Abandon();  // a stop leaves the picture in hand unwritten
  int closed = 0;
  if (m_output) {
    // A stop keeps what was merged, marked partial; a failure keeps nothing complete-looking.
    const CMergeOutput::Keep keep = completed                  ? CMergeOutput::Keep::Complete
                                    : m_failure == JOB_NO_PICTURES ? CMergeOutput::Keep::Nothing
                                                                 : CMergeOutput::Keep::Partial;
    closed = m_output->Close(keep);
    if (closed != 0) {
      std::printf("merge: closing the output failed, ret=%d.\n", closed);
      if (m_failure == 0) m_failure = FailureOfWrite(closed);
    }
    m_output.reset();
  }
  if (m_reader > 0) AVFILE_FECloseFile(m_reader);
  m_reader = 0;
  m_pending.clear();
  m_encoder.reset();
  for (auto& decoder : m_decoders) decoder.reset();
  m_mosaic.reset();
  // Comes last, so that a host which sees 100 finds the output closed. If closing failed, Run
  // stores the failure code instead.
  if (closed == 0 && completed) m_progress = 100;
}
