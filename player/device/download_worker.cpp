/*
 * Writes the frames of a unit's recording to a file on a thread of its own. Push copies each frame
 * into a bounded queue; Run swaps the queue out, and WriteBatch turns it into records, drops what
 * lies outside the asked span and hands the rest to the AVFILE library in one call. The file grows
 * under a temporary name until Keep renames it or Discard deletes it. The owner calls Start, then
 * Push, then Finish or Abandon, then Keep or Discard. m_lock guards the queue, the spare buffers,
 * the stop and failure flags and the paths; the writer and the time stamps belong to the thread
 * until it is joined.
 */
#include "device/download_worker.h"

#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "avfile/avfile.h"
#include "platform/byte_order.h"
#include "platform/job_files.h"
#include "platform/sys.h"

namespace {

// The longest a small queue waits; reaching kWakeBytes starts a batch sooner.
constexpr auto kBatchInterval = std::chrono::milliseconds(1000);
constexpr int32_t kMaxFrameBytes = 409600;
constexpr size_t kPlaybackInfoBytes = 60;  // up to the codec at byte 56
constexpr int kNameTries = 1000;           // tick values tried for a name no file has yet
// The pictures cover the span when they reach this close to its ends: the recording's
// times are whole seconds, its pictures fall between them.
constexpr uint64_t kCoverSlackUs = 1000000;

void InitialiseLibrary() {
  // A local static is initialised once, even when two workers are made at the same moment.
  static const int initialised = AVFILE_Initialize();  // the player is one user while it runs
  (void)initialised;
}

uint32_t Read32(const uint8_t* bytes, size_t offset) { return lumo::Load32<lumo::ByteOrder::Little>(bytes + offset); }

// A local time moved on by a number of microseconds. The calendar arithmetic runs in
// UTC, so a change of daylight saving time in between moves nothing.
SYSTEMTIME AddMicros(const SYSTEMTIME& start, uint64_t micros) {
  // 10:59:59.500 moved on by 1500000 microseconds gives 11:00:01.000; a fraction below a
  // millisecond is dropped.
  const QDateTime moved =
      QDateTime(QDate(start.wYear, start.wMonth, start.wDay),
                QTime(start.wHour, start.wMinute, start.wSecond, start.wMilliseconds), Qt::UTC)
          .addMSecs(static_cast<qint64>(micros / 1000));
  const QDate date = moved.date();
  const QTime time = moved.time();
  // Qt numbers Sunday 7 and SYSTEMTIME numbers it 0, hence the % 7; Monday to Saturday stay 1 to
  // 6.
  return SYSTEMTIME{static_cast<WORD>(date.year()),     static_cast<WORD>(date.month()),
                    static_cast<WORD>(date.dayOfWeek() % 7), static_cast<WORD>(date.day()),
                    static_cast<WORD>(time.hour()),     static_cast<WORD>(time.minute()),
                    static_cast<WORD>(time.second()),   static_cast<WORD>(time.msec())};
}

// The stream information's start, when its fields are a real date and time; else
// false, with the fields as given in *given.
bool ReadRecordingStart(const uint8_t* info, SYSTEMTIME& start, std::string* given) {
  // Six little-endian 32-bit values from the unit, taken as unsigned. One too large for an int
  // turns negative in the casts below, which QDate and QTime reject.
  const uint32_t year = Read32(info, 0), month = Read32(info, 4), day = Read32(info, 8), hour = Read32(info, 12),
                 minute = Read32(info, 16), second = Read32(info, 20);
  if (year < 1970 || year > 9999 || !QDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)).isValid() ||
      !QTime(static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second)).isValid()) {
    // Six numbers of at most ten digits and five separators make 65 characters, so even nonsense
    // values fit.
    char text[96];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    *given = text;
    return false;
  }
  // The day of the week stays 0 here; AddMicros does not read it and works out its own.
  start = SYSTEMTIME{static_cast<WORD>(year),   static_cast<WORD>(month),  0, static_cast<WORD>(day),
                     static_cast<WORD>(hour),   static_cast<WORD>(minute), static_cast<WORD>(second), 0};
  return true;
}

}  // namespace

DownloadWorker::DownloadWorker(HWND notify, const RecordFileInfo& record, std::string folder, int32_t beginMs,
                               int32_t endMs)
    : m_notify(notify), m_record(record), m_folder(std::move(folder)), m_beginMs(beginMs), m_endMs(endMs) {
  InitialiseLibrary();
}

// The thread is joined and the writer closed before the file is renamed. A worker destroyed
// without Keep or Discard leaves what it wrote under the partial name.
DownloadWorker::~DownloadWorker() {
  Abandon();
  if (!m_kept) Keep(false);
}

bool DownloadWorker::Start() {
  // One worker serves one download: m_stop stays set after Finish or Abandon.
  if (m_thread.joinable()) return false;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::string DownloadWorker::OutputPath(const std::string& folder, const char* recordName, DWORD tick) {
  // The name field may be full with no terminating zero, so the length is bounded by its size.
  const size_t length = strnlen(recordName, sizeof(RecordFileInfo::fileName));
  std::string name(recordName, length);
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  // The name is the unit's: only a safe set of characters reaches the file system (no
  // control characters, terminal escapes or bidirectional marks).
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "D%08u", static_cast<unsigned>(tick));
  // Tick 1234 and the name "/rec/ch 1.mp4" give folder/D00001234ch_1.mp4.
  return folder + "/" + stamp + name;
}

void DownloadWorker::Push(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                          uint32_t ptsHigh) {
  if (!data || length < 0 || length > kMaxFrameBytes) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // TakeBuffer locks m_lock itself, so it has to run before the lock below. The frame is also
  // copied outside the lock, where it does not hold up the thread.
  QueuedFrame frame{channel, TakeBuffer(), type, ptsLow, ptsHigh};
  frame.data.assign(bytes, bytes + length);
  std::unique_lock<std::mutex> lock(m_lock);
  // Holds the caller back while the disk is slower than the network. A stop or a failure ends the
  // wait too, and the frame is then dropped.
  m_drained.wait(lock, [this] { return m_stop || m_failed || m_queuedBytes < kMaxQueuedBytes; });
  if (m_stop || m_failed) return;
  m_queuedBytes += frame.data.size();
  m_queue.push_back(std::move(frame));
  // Smaller amounts do not wake the thread; its timed wait picks them up.
  if (m_queuedBytes >= kWakeBytes) m_queued.notify_one();
}

std::vector<uint8_t> DownloadWorker::TakeBuffer() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_spare.empty()) return {};
  std::vector<uint8_t> buffer = std::move(m_spare.back());
  m_spare.pop_back();
  // Spare memory is counted by capacity, not size, here and in Recycle: the old content still in
  // the buffer does not matter, as Push assigns over it.
  m_spareBytes -= buffer.capacity();
  return buffer;
}

void DownloadWorker::Recycle(std::deque<QueuedFrame>& batch) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (QueuedFrame& frame : batch) {
      // Buffers beyond the limit stay in the batch and are freed by the clear below, after the
      // lock is released.
      if (m_spareBytes + frame.data.capacity() > kMaxSpareBytes) break;
      m_spareBytes += frame.data.capacity();
      m_spare.push_back(std::move(frame.data));
    }
  }
  batch.clear();
}

void DownloadWorker::Run() {
  for (;;) {
    std::deque<QueuedFrame> batch;
    bool stopping = false;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_queued.wait_for(lock, kBatchInterval, [this] { return m_stop || m_queuedBytes >= kWakeBytes; });
      stopping = m_stop;
      // After Abandon the batch stays empty and EndThread clears the queue; after Finish this last
      // batch is still written.
      if (!stopping || m_writeQueued) {
        // The swap keeps the lock short: Push can fill the emptied queue while this batch goes to
        // disk.
        batch.swap(m_queue);
        m_queuedBytes = 0;
      }
    }
    m_drained.notify_all();
    if (!WriteBatch(batch)) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so that a Push waiting for room sees it and gives up; nothing would
        // drain the queue after this thread ends.
        m_failed = true;
        m_queue.clear();
        m_queuedBytes = 0;
      }
      m_drained.notify_all();
      // A bad recording date has already set m_failure in AddRecord and keeps its own code; the
      // others are derived from the library's result.
      if (m_failure == 0)
        m_failure = m_writeResult == AVFILE_E_NOSPACE ? kDownloadDiskFull
                    : m_writeResult == AVFILE_E_OPEN  ? kDownloadNotWritable
                                                      : kDownloadWriteFailed;
      Post(kMsgDownloadFailed, static_cast<WPARAM>(static_cast<intptr_t>(m_failure)));
      return;
    }
    // Checked after writing, so the batch taken along with the stop is not lost.
    if (stopping) return;
    Recycle(batch);
  }
}

bool DownloadWorker::WriteBatch(const std::deque<QueuedFrame>& batch) {
  // The records point into the batch's buffers, so the batch must outlive the write; Run recycles
  // it only afterwards.
  m_records.clear();
  bool opened = true;
  for (const QueuedFrame& frame : batch)
    if (!(opened = AddRecord(frame))) break;  // what came before is written still
  if (m_records.empty()) return opened;
  int written = 0;
  const int result = AVFILE_FWWriteFrames(m_writer, m_records.data(), static_cast<int>(m_records.size()), &written);
  // Frames the library took before an error still count, so progress and CoversSpan match what is
  // in the file.
  for (int i = 0; i < written; ++i)
    if (m_records[static_cast<size_t>(i)].type != AVFILE_FRAME_AUDIO) CountWritten(m_records[static_cast<size_t>(i)].pts);
  if (result != AVFILE_OK) {
    m_writeResult = result;
    return false;
  }
  return opened;
}

// False ends the whole download; a frame that is merely skipped returns true.
bool DownloadWorker::AddRecord(const QueuedFrame& frame) {
  const uint64_t pts = uint64_t{frame.ptsHigh} << 32 | frame.ptsLow;
  const uint8_t* data = frame.data.data();
  int32_t kind = 0;
  switch (frame.type) {
    case VANLINK_FRAME_PLAYBACK_INFO:
      // The recording's start and codec, for the file's own; the frame is not written.
      if (!m_haveInfo && frame.data.size() >= kPlaybackInfoBytes) {
        if (!ReadRecordingStart(data, m_recordingStart, &m_badDate)) {
          m_failure = kDownloadBadDate;  // a file dated "now" would tell a lie
          return false;
        }
        // The time stamp that belongs to the recording's start; offsets into the recording are
        // measured from it.
        m_infoPts = uint64_t{Read32(data, 28)} << 32 | Read32(data, 24);
        const uint32_t codec = Read32(data, 56);
        m_h265 = codec == 3 || codec == 4;
        m_haveInfo = true;
        if (m_endMs > m_beginMs) FixSpan(m_infoPts + static_cast<uint64_t>(m_beginMs) * 1000);
      }
      return true;
    case VANLINK_FRAME_STREAM_HEADER:
      // Only a header that comes before the file is open has an effect, as the codec is fixed when
      // the file is opened.
      if (m_writer) return true;
      if (frame.data.size() >= 8) m_h265 = Read32(data, 4) == 3 || Read32(data, 4) == 4;
      return OpenOutput(frame);
    case VANLINK_FRAME_VIDEO_KEY: kind = AVFILE_FRAME_VIDEO_KEY; break;
    case VANLINK_FRAME_VIDEO: kind = AVFILE_FRAME_VIDEO; break;
    case VANLINK_FRAME_AUDIO: kind = AVFILE_FRAME_AUDIO; break;
    case VANLINK_FRAME_POSITION: kind = AVFILE_FRAME_POSITION; break;
    default: return true;
  }
  if (frame.channel < 0 || frame.channel > 7) return true;  // no channel a file can hold
  if (kind == AVFILE_FRAME_POSITION && (frame.data.empty() || frame.data.size() > AVFILE_MAX_POSITION_BYTES)) return true;
  const bool picture = kind == AVFILE_FRAME_VIDEO_KEY || kind == AVFILE_FRAME_VIDEO;
  // Without stream information the span is counted from the first picture instead.
  if (!m_haveSpan && picture && m_endMs > m_beginMs) FixSpan(pts);
  // Nothing past the span's end; sound and positions from its begin (the pictures from
  // the key frame before it, which the unit sends first so that they decode).
  if (m_haveSpan && (pts > m_spanEndPts || (!picture && pts < m_spanBeginPts))) return true;
  // The file is opened by the first frame that gets this far, so frames that are all skipped leave
  // no empty file.
  if (!m_writer && !OpenOutput(frame)) return false;
  AVFILE_FRAME record{};
  record.pts = pts;
  record.data = const_cast<uint8_t*>(data);
  record.length = static_cast<int32_t>(frame.data.size());
  record.type = kind;
  record.channel = kind == AVFILE_FRAME_POSITION ? 0 : frame.channel;
  m_records.push_back(record);
  return true;
}

// Milliseconds become microseconds. With information at 5000000, a begin of 10000 ms and an end of
// 40000 ms, the span runs from 15000000 to 45000000. Callers check that the end lies after the
// begin.
void DownloadWorker::FixSpan(uint64_t beginPts) {
  m_haveSpan = true;
  m_spanBeginPts = beginPts;
  m_spanEndPts = beginPts + static_cast<uint64_t>(m_endMs - m_beginMs) * 1000;
}

void DownloadWorker::CountWritten(uint64_t pts) {
  // Progress counts video time only, in whole percent of the span; 100 is the owner's
  // to say, once the download is complete.
  if (m_firstPts == 0) m_firstPts = pts;
  if (pts > m_lastPts) m_lastPts = pts;
  const uint64_t from = m_haveSpan ? m_spanBeginPts : m_firstPts;
  const uint64_t span = m_haveSpan ? m_spanEndPts - m_spanBeginPts : 0;
  // In a span from 15000000 to 45000000 a last stamp of 30000000 gives 50. Pictures sent ahead of
  // the span's begin give 0, where the unsigned subtraction would wrap.
  const int64_t percent =
      span > 0 && m_lastPts > from ? std::min<int64_t>(99, static_cast<int64_t>((m_lastPts - from) * 100 / span)) : 0;
  if (percent != m_postedSeconds) {
    // Holds the percentage last posted, so that the window gets a message only when it changes.
    m_postedSeconds = percent;
    Post(kMsgDownloadProgress, static_cast<WPARAM>(percent));
  }
}

bool DownloadWorker::OpenOutput(const QueuedFrame& first) {
  // A name no file has yet: an older download is never overwritten.
  DWORD tick = GetTickCount();
  std::string path = OutputPath(m_folder, m_record.fileName, tick);
  for (int tries = 1; tries < kNameTries && access(path.c_str(), F_OK) == 0; ++tries)
    path = OutputPath(m_folder, m_record.fileName, ++tick);
  AVFILE_WRITEPARAM param{};  // a zero start: now
  const uint64_t pts = uint64_t{first.ptsHigh} << 32 | first.ptsLow;
  // The file starts at the recording's start plus the first frame's distance from it: stamps
  // 5000000 and 15000000 put it 10 seconds later. An earlier frame counts as no distance.
  if (m_haveInfo && first.type != VANLINK_FRAME_STREAM_HEADER)
    param.start = AddMicros(m_recordingStart, pts > m_infoPts ? pts - m_infoPts : 0);
  RemoveLeftoverTemps(m_folder);  // of downloads that were interrupted
  const std::string temp = JobTempPath(path);
  // The low eight bits of the mask match the channels 0 to 7 that AddRecord lets through.
  const int opened = AVFILE_FWOpenFile(temp.c_str(), static_cast<int>(m_record.channelMask & 0xFF), &param, 1,
                                       m_h265 ? 1 : 0, &m_writer);
  if (opened != AVFILE_OK || m_writer <= 0) {
    // Zero means no open file to AddRecord and CloseWriter, so a failed handle must not stay here.
    m_writer = 0;
    m_writeResult = opened != AVFILE_OK ? opened : AVFILE_E_OPEN;
    return false;
  }
  // The paths are set only once the file exists; until then Keep and Discard find no temporary
  // file to act on.
  std::lock_guard<std::mutex> guard(m_lock);
  m_path = path;
  m_tempPath = temp;
  return true;
}

void DownloadWorker::Post(UINT message, WPARAM wParam) {
  if (m_notify) PostMessage(m_notify, message, wParam, 0);
}

// Safe to repeat, but not from the worker's own thread, which cannot join itself. The join happens
// without m_lock, because Run needs it to finish.
void DownloadWorker::EndThread(bool writeQueued) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
    m_writeQueued = writeQueued;
  }
  m_queued.notify_all();
  m_drained.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> guard(m_lock);
  m_queue.clear();
  m_queuedBytes = 0;
}

void DownloadWorker::CloseWriter() {
  if (!m_writer) return;
  const int closed = AVFILE_FECloseFile(m_writer);
  // The first error is kept: a full disk met while writing is not replaced by the error of
  // closing.
  if (closed != AVFILE_OK && m_writeResult == 0) m_writeResult = closed;
  m_writer = 0;
}

int DownloadWorker::Finish() {
  EndThread(true);
  CloseWriter();
  // A bad recording date does not show in this result; Failure() carries it.
  return m_writeResult;
}

// Frames still queued are dropped, but those already written stay in the temporary file for Keep
// or Discard.
void DownloadWorker::Abandon() {
  EndThread(false);
  CloseWriter();
}

std::string DownloadWorker::Keep(bool complete) {
  // Set even if the rename fails, so the destructor does not try again. An empty result means that
  // no file was opened or that the rename failed.
  m_kept = true;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_tempPath.empty()) return {};
  const std::string kept = complete ? m_path : PartialPath(m_path);
  if (std::rename(m_tempPath.c_str(), kept.c_str()) != 0) return {};
  m_tempPath.clear();
  m_path = kept;
  return kept;
}

void DownloadWorker::Discard() {
  m_kept = true;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
  m_tempPath.clear();
}

std::string DownloadWorker::Path() const {
  // The thread sets the path when it opens the file, so it is copied under the lock; before that
  // it is empty.
  std::lock_guard<std::mutex> guard(m_lock);
  return m_path;
}

bool DownloadWorker::Failed() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_failed;
}

int DownloadWorker::Failure() const { return m_failure; }

// Reads the thread's time stamps without a lock, as SecondsWritten does, so both belong after
// Finish or Abandon.
bool DownloadWorker::CoversSpan() const {
  if (m_firstPts == 0) return false;
  if (!m_haveSpan) return true;  // no span was given: whatever came is the download
  // A span from 15000000 to 45000000 is covered by a first stamp up to 16000000 and a last one
  // from 44000000. The slack is added on both sides because subtracting it from a small unsigned
  // stamp would wrap.
  return m_firstPts <= m_spanBeginPts + kCoverSlackUs && m_lastPts + kCoverSlackUs >= m_spanEndPts;
}

double DownloadWorker::SecondsWritten() const {
  return m_lastPts > m_firstPts ? static_cast<double>(m_lastPts - m_firstPts) / 1e6 : 0.0;
}

// Zero when no span was given.
double DownloadWorker::SecondsAsked() const { return m_endMs > m_beginMs ? (m_endMs - m_beginMs) / 1000.0 : 0.0; }
