/*
 * Runs an export on its own thread: Init checks the source and clamps the span, Start fixes the
 * names and creates the thread, and RunJob exports one output per channel until one fails. ASF and
 * MP4 frames go straight from the cut to a sink. AVI goes through temporaries: scan, header,
 * index, then assembly over the scanned file and a rename to the final name. The stop flags are
 * polled between records and stages, and the first failure noted is the one posted at the end.
 */
#include "jobs/avi_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "jobs/asf_export_sink.h"
#include "jobs/file_io.h"
#include "jobs/mp4_export_sink.h"
#include "jobs/mp4_writer.h"
#include "lumo/lumo_decode.h"
#include "platform/byte_order.h"
#include "platform/job_files.h"

namespace {

constexpr size_t kScanBufferBytes = 1024000;
constexpr size_t kFileBufferBytes = 1 << 20;  // the temporary files' stdio buffers

// Only the three characters after the channel digit decide: 00dc becomes 00db, 01dc becomes 00dc,
// and 99dc gives 0, which the scan skips.
uint32_t ChunkIdForTag(uint32_t tag) {
  const uint32_t type = tag >> 8;  // the first character is a channel digit
  if (type == (Fourcc("x0dc") >> 8)) return Fourcc("00db");
  if (type == (Fourcc("x1dc") >> 8)) return Fourcc("00dc");
  if (type == (Fourcc("x1wb") >> 8)) return Fourcc("01wb");
  return 0;
}

}  // namespace

// 5000 ms of a 20000 ms span gives 22 when the cut is everything and 7 when the AVI stage follows.
// A span of zero or less gives 0 instead of a division by zero.
int64_t CutProgress(int64_t elapsedMs, int64_t spanMs, bool aviFollows) {
  if (spanMs <= 0) return 0;
  const int64_t scale = aviFollows ? 30 : 90;
  return std::clamp<int64_t>(std::max<int64_t>(elapsedMs, 0) * scale / spanMs, 0, scale);
}

CAviFile::CAviFile() = default;

CAviFile::~CAviFile() {
  RequestStop();
  Join();
}

bool CAviFile::Stopped() const { return m_stopRequested; }

// The stop flag is read first, the reverse of the order in which RequestStop sets them, so a stop
// that is seen brings its keep flag with it.
bool CAviFile::Discarding() const { return m_stopRequested && !m_keepPartial; }

void CAviFile::RequestStop(bool keep) {
  if (keep) m_keepPartial = true;  // seen by the job before the stop itself
  m_stopRequested = true;
}

// Must run before the step that gives the output its final name, since CutAsf and Assemble use
// m_outputPath there. The temporary names stay as FormNames made them.
void CAviFile::NamePartial() {
  m_outputPath = PartialPath(m_outputPath);
  m_outputPaths[m_currentOutput] = m_outputPath;
}

// The cleared handle makes a second call return at once, so Start and the destructor can both call
// it.
void CAviFile::Join() {
  if (!m_thread) return;
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

void CAviFile::PostProgress(int64_t percent) {
  // The second of two outputs at 50 percent posts (100 + 50) / 2 = 75. An empty channel list
  // counts as one output, which keeps the divisor above zero.
  const int64_t outputs = std::max<int64_t>(1, static_cast<int64_t>(m_channels.size()));
  // Never 0 while the job runs: the backup dialog takes 0 for "not started" and would start it again.
  const int64_t value =
      std::max<int64_t>(1, (static_cast<int64_t>(m_currentOutput) * 100 + std::clamp<int64_t>(percent, 0, 100)) / outputs);
  if (value == m_lastPosted) return;
  m_lastPosted = value;
  if (m_notifyWindow) PostMessage(m_notifyWindow, m_notifyMessage, 0, static_cast<LPARAM>(value));
}

// The code travels in WPARAM, which is 0 in progress messages; LPARAM is 100, as at a normal end.
void CAviFile::PostFailure(int code) {
  m_lastPosted = 100;
  if (m_notifyWindow) PostMessage(m_notifyWindow, m_notifyMessage, static_cast<WPARAM>(static_cast<intptr_t>(code)), 100);
}

// Later calls leave the first code in place, so a caller may report a general failure after a
// specific one.
bool CAviFile::NoteFailure(int code) {
  if (m_failure == 0) m_failure = code;
  return false;
}

// Call it before anything else can change errno.
bool CAviFile::NoteWriteFailure() { return NoteFailure(JobFailureOfErrno(errno)); }

int CAviFile::Refuse(int code, uint32_t fourcc) {
  m_refusal = {code, fourcc};
  return 0;
}

int CAviFile::Init(const char* path, int* outputCountOut) {
  m_refusal = {};
  if (!path) return Refuse(JOB_NOT_A_RECORDING);
  m_sourcePath = path;
  // OpenSource fills m_channels and may note its own refusal; that one is kept, and a failure
  // without one becomes JOB_SOURCE_DAMAGED.
  if (!OpenSource()) return m_refusal.code != 0 ? 0 : Refuse(JOB_SOURCE_DAMAGED);
  m_outputCount = static_cast<int>(m_channels.size());
  if (outputCountOut) *outputCountOut = m_outputCount;
  const size_t slash = m_sourcePath.find_last_of("/\\");
  m_baseName = m_sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
  // The last four characters are taken as the extension: clip.asf becomes clip. With a shorter
  // name the subtraction below would wrap around.
  if (m_baseName.size() < 4) return Refuse(JOB_NOT_A_RECORDING);
  m_baseName.resize(m_baseName.size() - 4);
  // An end at or past the recording's, such as the default INT64_MAX, is remembered as running to
  // the end and then clamped to the duration.
  m_toTheEnd = m_endMs >= m_sourceInfo.durationMs;
  m_endMs = std::min(m_endMs, m_sourceInfo.durationMs);
  return m_endMs > m_startMs ? 1 : Refuse(JOB_EMPTY_SPAN);  // an empty span has nothing to export
}

// Start calls this for every channel to list the output paths, and RunJob again before each output
// with the same tick, so both form the same path. Channel 0 of several is named _ch1; a single
// channel gets no suffix.
void CAviFile::FormNames(size_t output, int tick) {
  std::string stem = m_destFolder + "/" + m_baseName + std::to_string(tick);
  if (m_channels.size() > 1) stem += "_ch" + std::to_string(m_channels[output] + 1);
  const Mp4AudioParams audio;
  const char* ext = m_kind == ExportKind::Avi                                ? ".avi"
                    : m_kind == ExportKind::Asf || m_kind == ExportKind::AsfVoice ? ".asf"
                                                                           : Mp4Writer::ContainerExtension(m_noAudio ? nullptr : &audio);
  m_outputPath = stem + ext;
  // Every file of the job is a temporary of the output's until the output is complete.
  for (std::string* temp : {&m_headerTemp, &m_moviTemp, &m_indexTemp, &m_scanTemp, &m_partTemp}) *temp = JobTempPath(m_outputPath);
}

int CAviFile::Start(const char* folder, HWND window, UINT message) {
  if (m_running) return Refuse(JOB_FAILED);
  // A job that ended by itself still has its thread handle; this releases it before a new one is
  // stored.
  Join();
  if (!folder || !*folder) return Refuse(JOB_NO_FOLDER);
  m_destFolder = folder;
  while (m_destFolder.size() > 1 && (m_destFolder.back() == '/' || m_destFolder.back() == '\\')) m_destFolder.pop_back();
  struct stat st {};
  if (stat(m_destFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Refuse(JOB_NO_FOLDER);
  m_notifyWindow = window;
  m_notifyMessage = message;
  RemoveLeftoverTemps(m_destFolder);  // of exports that were interrupted
  m_failure = 0;
  m_tick = static_cast<int>(GetTickCount());
  m_outputPaths.clear();
  for (size_t i = 0; i < m_channels.size(); ++i) {
    FormNames(i, m_tick);
    m_outputPaths.push_back(m_outputPath);
  }
  // Cleared before the thread exists: a reset after that could wipe out a stop already requested.
  m_stopRequested = false;
  m_keepPartial = false;
  // Set here as well as in RunJob, so a second Start is refused even before the new thread first
  // runs.
  m_running = 1;
  m_thread = CreateThreadFunction([this] { return static_cast<DWORD>(RunJob()); });
  if (!m_thread) m_running = 0;
  return m_thread ? 1 : Refuse(JOB_FAILED);
}

int CAviFile::RunJob() {
  m_running = 1;
  bool ok = true;
  // The first failure ends the loop; outputs finished before it stay.
  for (size_t i = 0; i < m_channels.size() && ok; ++i) {
    m_currentOutput = i;
    FormNames(i, m_tick);
    ok = Stopped() ? NoteFailure(JOB_STOPPED) : ExportOne(i) == 1;
  }
  // Not running any more once the caller hears the end, so that a stop after it finds no job.
  m_running = 0;
  if (!ok) {
    PostFailure(m_failure != 0 ? m_failure : JOB_FAILED);
  } else {
    m_currentOutput = m_channels.size() - 1;
    PostProgress(100);
  }
  return ok ? 0 : 1;
}

int CAviFile::ExportOne(size_t output) {
  std::unique_ptr<CExportSource> source = CreateExportSource(m_channels[output]);
  if (!source->Open(m_sourcePath)) return NoteFailure(JOB_SOURCE_DAMAGED);
  CSpanCut span(*source, m_startMs, m_endMs, m_toTheEnd);
  if (!span.Begin()) return NoteFailure(JOB_SOURCE_DAMAGED);
  PostProgress(1);
  if (m_aviOutput) {
    // The span lives on this stack frame, so the pointer is cleared as soon as the AVI stage
    // returns.
    m_cut = &span;
    const int converted = ConvertToAvi();
    m_cut = nullptr;
    return converted;
  }
  std::unique_ptr<CExportSink> sink;
  if (m_kind == ExportKind::Mp4)
    sink = std::make_unique<CMp4ExportSink>();
  else
    sink = std::make_unique<CAsfExportSink>(m_kind == ExportKind::AsfVoice);
  // A sink destroyed unfinished (a failure, a stop) deletes what it wrote.
  if (sink->Open(m_outputPath, source->Info()) != 0) return NoteWriteFailure();
  return CutAsf(span, *sink);
}

// Moves frames one at a time from the cut to the sink. A kept partial output is finished like a
// whole one yet returns 0 with JOB_KEPT_PARTIAL, which also stops RunJob from going on to the next
// channel.
int CAviFile::CutAsf(CSpanCut& span, CExportSink& sink) {
  ExportFrame frame;
  int64_t timeMs = 0;
  bool cutShort = false;
  for (;;) {
    if (Stopped()) {
      // Kept only with a picture: an output without one is no recording.
      if (Discarding() || !span.SawPicture()) return NoteFailure(JOB_STOPPED);
      cutShort = true;
      break;
    }
    const int result = span.Next(&frame, &timeMs);
    if (result < 0) return NoteFailure(JOB_SOURCE_DAMAGED);
    if (result == 0) break;
    if (sink.Write(frame, timeMs) != 0) return NoteWriteFailure();
    PostProgress(CutProgress(span.ElapsedMs(), span.SpanMs(), false));
  }
  if (!span.SawPicture()) return NoteFailure(JOB_NO_PICTURES);
  if (cutShort) NamePartial();
  if (sink.Finish(m_outputPath) != 0) return NoteWriteFailure();
  return cutShort ? NoteFailure(JOB_KEPT_PARTIAL) : 1;
}

// Turns the source records that ReadMore appends to m_buffer into AVI chunks in the scan file,
// behind room for the header. The file becomes the movie data only if the reads, the writes and
// the close succeeded; on a discard it is left for ConvertToAvi to delete.
int CAviFile::ScanSource() {
  m_progressNow = 0;
  m_progressTotal = 1;
  m_readFailed = false;
  if (!m_cut) return 0;
  std::vector<char> scanBuffer(kFileBufferBytes);  // outlives the stream
  FILE* scan = std::fopen(m_scanTemp.c_str(), "w+b");
  if (!scan) return 0;
  // A chunk is a header and a picture: gathered into large writes, not two system
  // calls a chunk.
  std::setvbuf(scan, scanBuffer.data(), _IOFBF, scanBuffer.size());
  // Room for the header: the movie data becomes the output where it lies.
  static const AviHeader kRoom{};
  bool ok = WriteAll(scan, kRoom.data(), kRoom.size());
  m_buffer.assign(kScanBufferBytes, 0);
  m_readPos = m_fillLength = 0;
  m_chunks.Begin(scan);
  std::vector<int16_t> pcm;
  m_scanCutShort = false;
  // The stop test is stored before ReadMore runs, so a cut that simply ends leaves m_scanCutShort
  // false.
  while (ok && !(m_scanCutShort = Stopped()) && ReadMore()) {
    PostProgress(m_progressNow * 30 / std::max<int64_t>(1, m_progressTotal) + 30);
    while (ok && m_readPos < m_fillLength && !Stopped()) {
      // Records start at multiples of 8: one of 8 + 21 bytes at 0 ends at 29, and the next begins
      // at 32.
      m_readPos = (m_readPos + 7) & ~size_t{7};
      if (m_readPos + kAviChunkHeaderBytes > m_fillLength) break;
      const uint8_t* record = m_buffer.data() + m_readPos;
      const uint32_t tag = GetLe32(record);
      const size_t length = GetLe32(record + 4);
      if (m_readPos + kAviChunkHeaderBytes + length > m_fillLength) break;  // ReadMore keeps records whole
      const uint32_t id = ChunkIdForTag(tag);
      const int prefix = id == Fourcc("00db") ? KeyFramePrefix() : id == Fourcc("00dc") ? FramePrefix() : AudioPrefix();
      // The length check keeps the subtraction below from wrapping. Records without a chunk id are
      // stepped over.
      if (id != 0 && static_cast<size_t>(prefix) <= length) {
        const uint8_t* payload = record + kAviChunkHeaderBytes + prefix;
        const size_t payloadBytes = length - static_cast<size_t>(prefix);
        int64_t timeUs = 0;
        // A prefix of at least 8 bytes starts with the record's time in microseconds; with a
        // shorter one the time stays 0.
        if (prefix >= 8) timeUs = static_cast<int64_t>(lumo::Load64<lumo::ByteOrder::Little>(record + kAviChunkHeaderBytes));
        if (id == Fourcc("01wb")) {
          pcm.clear();
          TranscodeAudio(payload, static_cast<int>(payloadBytes), pcm);
          ok = m_chunks.WriteSound(timeUs, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
        } else {
          ok = m_chunks.WritePicture(id, timeUs, payload, payloadBytes);
        }
      }
      m_readPos += kAviChunkHeaderBytes + length;
    }
    if (m_readPos >= m_fillLength) m_readPos = m_fillLength = 0;
  }
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  // The close stands first in the expression so that it happens after a failed write too, and its
  // own failure counts.
  ok = CloseChecked(scan) && ok && !m_readFailed;
  if (!ok || Discarding()) return ok ? 1 : 0;
  PostProgress(35);
  // Chunks are kept whole (padded to even offsets), so the scanned file is the movie data.
  if (std::rename(m_scanTemp.c_str(), m_moviTemp.c_str()) != 0) return 0;
  PostProgress(60);
  return 1;
}

// Assemble patches the sizes and counts later, once the files are joined.
int CAviFile::WriteHeader() {
  AviHeader header = BaseAviHeader(m_noAudio == 0);
  AdjustHeader(header);
  FILE* file = std::fopen(m_headerTemp.c_str(), "wb");
  if (!file) return 0;
  const bool written = WriteAll(file, header.data(), header.size());
  return CloseChecked(file) && written ? 1 : 0;
}

// Walks the movie file from chunk to chunk by the stored lengths and writes one entry for each.
// The idx1 length goes out as 0 and is patched after the last entry, when the count is known.
int CAviFile::WriteIndex() {
  std::vector<char> moviBuffer(kFileBufferBytes);  // outlives the stream
  FILE* movi = std::fopen(m_moviTemp.c_str(), "rb");
  FILE* index = movi ? std::fopen(m_indexTemp.c_str(), "wb") : nullptr;
  bool ok = movi && index;
  // The chunk headers come one after another: a seek within the buffer reads nothing.
  if (ok) std::setvbuf(movi, moviBuffer.data(), _IOFBF, moviBuffer.size());
  const int64_t size = ok ? FileSize(movi) : -1;
  ok = ok && size >= 0;
  uint8_t head[8] = {};
  PutLe32(head, Fourcc("idx1"));
  ok = ok && WriteAll(index, head, sizeof head);
  int64_t offset = kAviHeaderBytes;  // the movie data follows the header's room
  uint32_t entries = 0;
  while (ok && offset + kAviChunkHeaderBytes <= size) {
    uint8_t chunk[kAviChunkHeaderBytes];
    ok = fseeko(movi, offset, SEEK_SET) == 0 && ReadExact(movi, chunk, sizeof chunk);
    if (!ok) break;
    const uint32_t length = GetLe32(chunk + 4);
    // Positions are counted from the end of the header's room, so the first chunk passes 0.
    const AviIndexEntry e = IndexEntryFor(GetLe32(chunk), static_cast<uint32_t>(offset - kAviHeaderBytes), length);
    uint8_t entry[kAviIndexEntryBytes];
    PutLe32(entry, e.id);
    PutLe32(entry + 4, e.flags);
    PutLe32(entry + 8, e.offset);
    PutLe32(entry + 12, e.length);
    ok = WriteAll(index, entry, sizeof entry);
    ++entries;
    // A 5-byte chunk takes 8 + 5 + 1 bytes with its pad.
    offset += kAviChunkHeaderBytes + length + (length & 1);
  }
  ok = ok && PatchU32(index, 4, entries * kAviIndexEntryBytes);
  if (movi) std::fclose(movi);
  ok = CloseChecked(index) && ok;
  return ok ? 1 : 0;
}

int CAviFile::OpenOutput() {
  if (std::rename(m_moviTemp.c_str(), m_partTemp.c_str()) != 0) return 0;
  // The r+b mode keeps the movie data in place; a w mode would empty the file.
  m_outputFile = std::fopen(m_partTemp.c_str(), "r+b");
  return m_outputFile ? 1 : 0;
}

int CAviFile::Assemble() {
  bool ok = m_outputFile != nullptr;
  // Measured before the index is appended, as the size fields below need the movie data alone.
  const int64_t moviBytes = ok ? FileSize(m_outputFile) - kAviHeaderBytes : -1;
  ok = ok && moviBytes >= 0;
  FILE* header = ok ? std::fopen(m_headerTemp.c_str(), "rb") : nullptr;
  ok = ok && header && fseeko(m_outputFile, 0, SEEK_SET) == 0 && CopyRest(header, m_outputFile);
  if (header) std::fclose(header);
  FILE* index = ok ? std::fopen(m_indexTemp.c_str(), "rb") : nullptr;
  const int64_t indexBytes = FileSize(index);
  ok = ok && index && fseeko(m_outputFile, 0, SEEK_END) == 0 && CopyRest(index, m_outputFile);
  if (index) std::fclose(index);
  // A RIFF size leaves out the 8 bytes of id and size, hence the - 8; the movi list counts its
  // 4-byte type, hence the + 4. The sound length is in 16-bit samples, so 32000 bytes give 16000.
  ok = ok && PatchU32(m_outputFile, kAviRiffSizeOffset, static_cast<uint32_t>(kAviHeaderBytes + moviBytes + indexBytes - 8)) &&
       PatchU32(m_outputFile, kAviMoviSizeOffset, static_cast<uint32_t>(moviBytes + 4)) &&
       PatchU32(m_outputFile, kAviTotalFramesOffset, static_cast<uint32_t>(m_chunks.VideoChunks())) &&
       PatchU32(m_outputFile, kAviVideoLengthOffset, static_cast<uint32_t>(m_chunks.VideoChunks())) &&
       (m_noAudio != 0 || PatchU32(m_outputFile, kAviAudioLengthOffset, static_cast<uint32_t>(m_chunks.AudioBytes() / 2)));
  ok = CloseChecked(m_outputFile) && ok;
  m_outputFile = nullptr;
  // Renamed only after all writes and the close succeeded, so the final name does not appear on a
  // half-written file.
  ok = ok && std::rename(m_partTemp.c_str(), m_outputPath.c_str()) == 0;
  DeleteTemporaries();
  return ok ? 1 : 0;
}

// Tries every temporary name whatever stage was reached, and serves the failure path as well as
// the normal end of Assemble.
void CAviFile::DeleteTemporaries() {
  if (m_outputFile) std::fclose(m_outputFile);
  m_outputFile = nullptr;
  for (const std::string* path : {&m_scanTemp, &m_indexTemp, &m_moviTemp, &m_headerTemp, &m_partTemp}) RemoveFile(*path);
}

// Runs the stages in the order their files depend on each other: the index is read off the movie
// file under its own name, and OpenOutput then renames that file.
int CAviFile::ConvertToAvi() {
  PostProgress(30);
  bool ok = ScanSource() == 1;
  // A failed read means a damaged source; other scan failures take their reason from errno.
  if (!ok) m_readFailed ? NoteFailure(JOB_SOURCE_DAMAGED) : NoteWriteFailure();
  // A scan cut short by a stop that keeps: what it scanned becomes the partial output.
  if (ok && !Discarding() && m_chunks.VideoChunks() == 0) ok = NoteFailure(m_scanCutShort ? JOB_STOPPED : JOB_NO_PICTURES);
  if (ok && !Discarding()) {
    if (m_scanCutShort) NamePartial();
    PostProgress(80);
    ok = WriteHeader() == 1;
    PostProgress(85);
    ok = ok && WriteIndex() == 1;
    PostProgress(90);
    ok = ok && OpenOutput() == 1;
    PostProgress(95);
    // The last look for a discarding stop before the output gets its final name.
    ok = ok && !Discarding() && Assemble() == 1;
    if (!ok && !Discarding()) NoteWriteFailure();
  }
  if (Discarding())
    ok = NoteFailure(JOB_STOPPED);
  else if (ok && m_scanCutShort)
    ok = NoteFailure(JOB_KEPT_PARTIAL);  // complete under its partial name
  if (!ok) DeleteTemporaries();
  return ok ? 1 : 0;
}
