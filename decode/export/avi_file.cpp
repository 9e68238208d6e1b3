/*
 * Exports a span of a recording to one file per channel, on a job thread. Init opens the source
 * and fixes the span, Start checks the folder and launches RunJob, and RunJob handles the channels
 * in turn through ExportOne. ASF and MP4 outputs go frame by frame into a sink; AVI is built in
 * stages from temporary files. The caller hears of progress and the end by window messages, while
 * the stop flags, polled between steps, carry requests the other way. The first failure ends the
 * whole job.
 */
#include "export/avi_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "export/asf_export_sink.h"
#include "export/file_io.h"
#include "export/mp4_export_sink.h"
#include "export/mp4_writer.h"
#include "lumo/lumo_decode.h"
#include "platform/byte_order.h"
#include "platform/job_files.h"

namespace {

constexpr size_t kScanBufferBytes = 1024000;
constexpr size_t kFileBufferBytes = 1 << 20;  // the temporary files' stdio buffers
constexpr int kPcmBytesPerSecond = 16000;
constexpr int64_t kAudioGapToleranceUs = 100000;  // later sound than this is a gap
constexpr size_t kSilenceChunkBytes = 204800;

// Dropping the low byte ignores the channel digit, so "00dc" and "30dc" both become "00db", and
// "31wb" becomes "01wb". An unknown tag gives 0, which the scan skips.
uint32_t ChunkIdForTag(uint32_t tag) {
  const uint32_t type = tag >> 8;  // the first character is a channel digit
  if (type == (Fourcc("x0dc") >> 8)) return Fourcc("00db");
  if (type == (Fourcc("x1dc") >> 8)) return Fourcc("00dc");
  if (type == (Fourcc("x1wb") >> 8)) return Fourcc("01wb");
  return 0;
}

}  // namespace

// The cut fills 30 percent of the bar when AVI stages follow, else 90. For 5000 ms of a 20000 ms
// span that is 7 or 22, rounded down; a time past the span stays at the full share.
int64_t CutProgress(int64_t elapsedMs, int64_t spanMs, bool aviFollows) {
  if (spanMs <= 0) return 0;
  const int64_t scale = aviFollows ? 30 : 90;
  return std::clamp<int64_t>(std::max<int64_t>(elapsedMs, 0) * scale / spanMs, 0, scale);
}

CAviFile::CAviFile() = default;

// The thread works on this object's members, so it has to end before they are destroyed.
CAviFile::~CAviFile() {
  RequestStop();
  Join();
}

bool CAviFile::Stopped() const { return stopRequested; }

bool CAviFile::Discarding() const { return stopRequested && !keepPartial; }

void CAviFile::RequestStop(bool keep) {
  if (keep) keepPartial = true;  // seen by the job before the stop itself
  stopRequested = true;
}

// Only the final name changes: the temporary names were formed from the earlier outputPath and
// stay valid. It has to run before the step that gives the output its final name.
void CAviFile::NamePartial() {
  outputPath = PartialPath(outputPath);
  outputPaths[m_currentOutput] = outputPath;
}

void CAviFile::Join() {
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
}

// Spreads one output's percentage over the whole job: the second of two outputs at 50 gives (100 +
// 50) / 2 = 75. A value equal to the last one is not posted again.
void CAviFile::PostProgress(int64_t percent) {
  const int64_t outputs = std::max<int64_t>(1, static_cast<int64_t>(channels.size()));
  // Never 0 while the job runs: the backup dialog takes 0 for "not started" and would start it again.
  const int64_t value =
      std::max<int64_t>(1, (static_cast<int64_t>(m_currentOutput) * 100 + std::clamp<int64_t>(percent, 0, 100)) / outputs);
  if (value == m_lastPosted) return;
  m_lastPosted = value;
  if (notifyWindow) PostMessage(notifyWindow, notifyMessage, 0, static_cast<LPARAM>(value));
}

// The failure code travels in wParam, which is 0 in progress messages, and the 100 beside it marks
// the end of the job.
void CAviFile::PostFailure(int code) {
  m_lastPosted = 100;
  if (notifyWindow) PostMessage(notifyWindow, notifyMessage, static_cast<WPARAM>(static_cast<intptr_t>(code)), 100);
}

// The first failure wins, so a stop noted during clean-up does not replace the real cause. The
// false result lets callers return it directly as their own failure, also where they return int.
bool CAviFile::NoteFailure(int code) {
  if (failure == 0) failure = code;
  return false;
}

bool CAviFile::NoteWriteFailure() { return NoteFailure(JobFailureOfErrno(errno)); }

int CAviFile::Refuse(int code, uint32_t fourcc) {
  refusal = {code, fourcc};
  return 0;
}

// Cuts the last four characters off the file name, so "cam1.asf" gives "cam1". An end past the
// recording is pulled back: 9999 on an 8000 ms recording becomes 8000 with toTheEnd set.
int CAviFile::Init(const char* path, int* outputCountOut) {
  refusal = {};
  if (!path) return Refuse(JOB_NOT_A_RECORDING);
  sourcePath = path;
  if (!OpenSource()) return refusal.code != 0 ? 0 : Refuse(JOB_SOURCE_DAMAGED);
  outputCount = static_cast<int>(channels.size());
  if (outputCountOut) *outputCountOut = outputCount;
  const size_t slash = sourcePath.find_last_of("/\\");
  baseName = sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
  if (baseName.size() < 4) return Refuse(JOB_NOT_A_RECORDING);
  baseName.resize(baseName.size() - 4);
  toTheEnd = endMs >= sourceInfo.durationMs;
  endMs = std::min(endMs, sourceInfo.durationMs);
  return endMs > startMs ? 1 : Refuse(JOB_EMPTY_SPAN);  // an empty span has nothing to export
}

// Folder "/out", base "cam1", tick 500 and channel index 2 of several give "/out/cam1500_ch3" and
// the extension. The temporary names are single members, so they hold one output's names at a time
// and RunJob forms them again for each output; the tick kept from Start makes both rounds agree.
void CAviFile::FormNames(size_t output, int tick) {
  std::string stem = destFolder + "/" + baseName + std::to_string(tick);
  if (channels.size() > 1) stem += "_ch" + std::to_string(channels[output] + 1);
  const Mp4AudioParams audio;
  const char* ext = kind == ExportKind::Avi                                ? ".avi"
                    : kind == ExportKind::Asf || kind == ExportKind::AsfVoice ? ".asf"
                                                                           : Mp4Writer::ContainerExtension(noAudio ? nullptr : &audio);
  outputPath = stem + ext;
  // Every file of the job is a temporary of the output's until the output is complete.
  for (std::string* temp : {&headerTemp, &moviTemp, &indexTemp, &scanTemp, &partTemp}) *temp = JobTempPath(outputPath);
}

int CAviFile::Start(const char* folder, HWND window, UINT message) {
  if (running) return Refuse(JOB_FAILED);
  // An earlier job has ended by itself here, but its thread handle is still open and would be lost
  // when the new one is stored.
  Join();
  if (!folder || !*folder) return Refuse(JOB_NO_FOLDER);
  destFolder = folder;
  while (destFolder.size() > 1 && (destFolder.back() == '/' || destFolder.back() == '\\')) destFolder.pop_back();
  struct stat st {};
  if (stat(destFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Refuse(JOB_NO_FOLDER);
  notifyWindow = window;
  notifyMessage = message;
  RemoveLeftoverTemps(destFolder);  // of exports that were interrupted
  failure = 0;
  m_tick = static_cast<int>(GetTickCount());
  outputPaths.clear();
  for (size_t i = 0; i < channels.size(); ++i) {
    FormNames(i, m_tick);
    outputPaths.push_back(outputPath);
  }
  // Cleared before the thread exists: a stop left over from the last job would end the new one
  // before its first output, and clearing later could lose a new request.
  stopRequested = false;
  keepPartial = false;
  running = 1;
  thread = CreateThreadFunction([this] { return static_cast<DWORD>(RunJob()); });
  if (!thread) running = 0;
  return thread ? 1 : Refuse(JOB_FAILED);
}

// The outputs are made in order, and those completed before a failure stay. A kept partial also
// leaves by the failure path, so the caller gets JOB_KEPT_PARTIAL as the code and no further
// channel is started.
int CAviFile::RunJob() {
  running = 1;
  bool ok = true;
  for (size_t i = 0; i < channels.size() && ok; ++i) {
    m_currentOutput = i;
    FormNames(i, m_tick);
    ok = Stopped() ? NoteFailure(JOB_STOPPED) : ExportOne(i) == 1;
  }
  // Not running any more once the caller hears the end, so that a stop after it finds no job.
  running = 0;
  if (!ok) {
    PostFailure(failure != 0 ? failure : JOB_FAILED);
  } else {
    // Counted from the last output, 100 percent is the whole job: with three outputs, (200 + 100)
    // / 3 = 100.
    m_currentOutput = channels.size() - 1;
    PostProgress(100);
  }
  return ok ? 0 : 1;
}

int CAviFile::ExportOne(size_t output) {
  std::unique_ptr<CExportSource> source = CreateExportSource(channels[output]);
  if (!source->Open(sourcePath)) return NoteFailure(JOB_SOURCE_DAMAGED);
  CSpanCut span(*source, startMs, endMs, toTheEnd);
  if (!span.Begin()) return NoteFailure(JOB_SOURCE_DAMAGED);
  PostProgress(1);
  if (aviOutput) {
    // The conversion reaches the span through this member, which points at a local object and so
    // must be cleared before returning.
    cut = &span;
    const int converted = ConvertToAvi();
    cut = nullptr;
    return converted;
  }
  std::unique_ptr<CExportSink> sink;
  if (kind == ExportKind::Mp4)
    sink = std::make_unique<CMp4ExportSink>();
  else
    sink = std::make_unique<CAsfExportSink>(kind == ExportKind::AsfVoice);
  // A sink destroyed unfinished (a failure, a stop) deletes what it wrote.
  if (sink->Open(outputPath, source->Info()) != 0) return NoteWriteFailure();
  return CutAsf(span, *sink);
}

// Moves frames from the span to the sink until Next returns 0 for the end or a negative value for
// damage. A stop that keeps still finishes the file, under its partial name, yet returns 0 so that
// RunJob ends there.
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
  if (sink.Finish(outputPath) != 0) return NoteWriteFailure();
  return cutShort ? NoteFailure(JOB_KEPT_PARTIAL) : 1;
}

// Five bytes of data take 14 in the file: 8 of header, 5 of data and 1 of padding, with 5 as the
// stored length. WriteIndex steps through the file by the same sum. Every id but "01wb" counts as
// a video frame for the header.
int CAviFile::WriteChunk(FILE* file, uint32_t id, const uint8_t* data, size_t length) {
  uint8_t header[kAviChunkHeaderBytes];
  PutLe32(header, id);
  PutLe32(header + 4, static_cast<uint32_t>(length));
  static const uint8_t kPad = 0;
  // RIFF keeps chunks at even offsets; the pad byte is not counted in the length.
  if (!WriteAll(file, header, sizeof header) || !WriteAll(file, data, length) ||
      ((length & 1) && !WriteAll(file, &kPad, 1)))
    return 0;
  ++chunkCount;
  if (id != Fourcc("01wb")) ++videoChunks;
  return 1;
}

// Sound in an AVI has no time stamps, so missing sound must be filled with silence to keep later
// sound in place. With 16000 bytes written since the first record, the next is due at 1 s; one
// stamped 1.5 s after it gets 8000 bytes of silence first. The mask keeps the count even, so no
// 16-bit sample is split.
int CAviFile::FillAudioGap(FILE* file, int64_t timeUs) {
  const int64_t expectedUs = m_firstRecordUs + audioBytes * 1000000 / kPcmBytesPerSecond;
  if (timeUs - expectedUs <= kAudioGapToleranceUs) return 1;
  int64_t gap = (timeUs - expectedUs) * kPcmBytesPerSecond / 1000000 & ~int64_t{1};
  static const std::vector<uint8_t> silence(kSilenceChunkBytes, 0);
  while (gap > 0) {
    const size_t bytes = static_cast<size_t>(std::min<int64_t>(gap, kSilenceChunkBytes));
    if (!WriteChunk(file, Fourcc("01wb"), silence.data(), bytes)) return 0;
    audioBytes += static_cast<int64_t>(bytes);
    gap -= static_cast<int64_t>(bytes);
  }
  return 1;
}

// Turns the source's records into AVI chunks behind an empty space for the header, and counts
// frames and sound bytes for Assemble. It returns 1 without renaming when the job is being
// discarded, so callers must check Discarding before using moviTemp.
int CAviFile::ScanSource() {
  progressNow = 0;
  progressTotal = 1;
  readFailed = false;
  if (!cut) return 0;
  std::vector<char> scanBuffer(kFileBufferBytes);  // outlives the stream
  FILE* scan = std::fopen(scanTemp.c_str(), "w+b");
  if (!scan) return 0;
  // A chunk is a header and a picture: gathered into large writes, not two system
  // calls a chunk.
  std::setvbuf(scan, scanBuffer.data(), _IOFBF, scanBuffer.size());
  // Room for the header: the movie data becomes the output where it lies.
  static const AviHeader kRoom{};
  bool ok = WriteAll(scan, kRoom.data(), kRoom.size());
  buffer.assign(kScanBufferBytes, 0);
  readPos = fillLength = 0;
  chunkCount = videoChunks = audioBytes = 0;
  m_firstRecordUs = -1;
  std::vector<int16_t> pcm;
  scanCutShort = false;
  // The flag is set only by this check. The inner loop's own check merely leaves early, and the
  // stop is then recorded here.
  while (ok && !(scanCutShort = Stopped()) && ReadMore()) {
    PostProgress(progressNow * 30 / std::max<int64_t>(1, progressTotal) + 30);
    while (ok && readPos < fillLength && !Stopped()) {
      // Records start at multiples of 8 in the buffer: a position of 21 moves on to 24.
      readPos = (readPos + 7) & ~size_t{7};
      if (readPos + kAviChunkHeaderBytes > fillLength) break;
      const uint8_t* record = buffer.data() + readPos;
      const uint32_t tag = GetLe32(record);
      const size_t length = GetLe32(record + 4);
      if (readPos + kAviChunkHeaderBytes + length > fillLength) break;  // ReadMore keeps records whole
      const uint32_t id = ChunkIdForTag(tag);
      const int prefix = id == Fourcc("00db") ? KeyFramePrefix() : id == Fourcc("00dc") ? FramePrefix() : AudioPrefix();
      if (id != 0 && static_cast<size_t>(prefix) <= length) {
        const uint8_t* payload = record + kAviChunkHeaderBytes + prefix;
        const size_t payloadBytes = length - static_cast<size_t>(prefix);
        int64_t timeUs = 0;
        // A prefix of at least 8 bytes begins with the record's time in microseconds; with a
        // shorter one the time counts as 0.
        if (prefix >= 8) timeUs = static_cast<int64_t>(lumo::Load64<lumo::ByteOrder::Little>(record + kAviChunkHeaderBytes));
        // The first record of a known kind, picture or sound, sets the zero point, so sound that
        // starts later than the picture gets silence ahead of it.
        if (m_firstRecordUs < 0) m_firstRecordUs = timeUs;
        if (id == Fourcc("01wb")) {
          pcm.clear();
          TranscodeAudio(payload, static_cast<int>(payloadBytes), pcm);
          ok = FillAudioGap(scan, timeUs) &&
               WriteChunk(scan, id, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
          audioBytes += static_cast<int64_t>(pcm.size() * 2);
        } else {
          ok = WriteChunk(scan, id, payload, payloadBytes);
        }
      }
      readPos += kAviChunkHeaderBytes + length;
    }
    if (readPos >= fillLength) readPos = fillLength = 0;
  }
  buffer.clear();
  buffer.shrink_to_fit();
  // The close stands first so that it runs even after a failure; written data may reach the disk
  // only then, so its result counts too.
  ok = CloseChecked(scan) && ok && !readFailed;
  if (!ok || Discarding()) return ok ? 1 : 0;
  PostProgress(35);
  // Chunks are kept whole (padded to even offsets), so the scanned file is the movie data.
  if (std::rename(scanTemp.c_str(), moviTemp.c_str()) != 0) return 0;
  PostProgress(60);
  return 1;
}

int CAviFile::WriteHeader() {
  AviHeader header = BaseAviHeader(noAudio == 0);
  AdjustHeader(header);
  FILE* file = std::fopen(headerTemp.c_str(), "wb");
  if (!file) return 0;
  const bool written = WriteAll(file, header.data(), header.size());
  return CloseChecked(file) && written ? 1 : 0;
}

// Walks the chunk headers of the movie data and writes an index entry for each. The index's size
// field is written as 0 and patched at the end, when the number of entries is known: 3 entries of
// 16 bytes give 48.
int CAviFile::WriteIndex() {
  std::vector<char> moviBuffer(kFileBufferBytes);  // outlives the stream
  FILE* movi = std::fopen(moviTemp.c_str(), "rb");
  FILE* index = movi ? std::fopen(indexTemp.c_str(), "wb") : nullptr;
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
    // The offset passed on is counted from the start of the movie data, without the header's space
    // in front.
    const AviIndexEntry e = IndexEntryFor(GetLe32(chunk), static_cast<uint32_t>(offset - kAviHeaderBytes), length);
    uint8_t entry[kAviIndexEntryBytes];
    PutLe32(entry, e.id);
    PutLe32(entry + 4, e.flags);
    PutLe32(entry + 8, e.offset);
    PutLe32(entry + 12, e.length);
    ok = WriteAll(index, entry, sizeof entry);
    ++entries;
    offset += kAviChunkHeaderBytes + length + (length & 1);
  }
  ok = ok && PatchU32(index, 4, entries * kAviIndexEntryBytes);
  if (movi) std::fclose(movi);
  ok = CloseChecked(index) && ok;
  return ok ? 1 : 0;
}

// Renaming saves copying the movie data, and "r+b" opens it without emptying it, so that the
// header can be written into its space.
int CAviFile::OpenOutput() {
  if (std::rename(moviTemp.c_str(), partTemp.c_str()) != 0) return 0;
  outputFile = std::fopen(partTemp.c_str(), "r+b");
  return outputFile ? 1 : 0;
}

// Puts the header at the front and the index at the end, then patches the sizes and counts the
// header could not know.
int CAviFile::Assemble() {
  bool ok = outputFile != nullptr;
  // Measured before the index is appended, or the index would count as movie data.
  const int64_t moviBytes = ok ? FileSize(outputFile) - kAviHeaderBytes : -1;
  ok = ok && moviBytes >= 0;
  FILE* header = ok ? std::fopen(headerTemp.c_str(), "rb") : nullptr;
  ok = ok && header && fseeko(outputFile, 0, SEEK_SET) == 0 && CopyRest(header, outputFile);
  if (header) std::fclose(header);
  FILE* index = ok ? std::fopen(indexTemp.c_str(), "rb") : nullptr;
  const int64_t indexBytes = FileSize(index);
  ok = ok && index && fseeko(outputFile, 0, SEEK_END) == 0 && CopyRest(index, outputFile);
  if (index) std::fclose(index);
  // The RIFF size leaves out its own first 8 bytes, while the movie size includes the 4-byte list
  // type: 1000 bytes of chunks are stored as 1004. The sound length is in 16-bit samples, hence
  // half the bytes.
  ok = ok && PatchU32(outputFile, kAviRiffSizeOffset, static_cast<uint32_t>(kAviHeaderBytes + moviBytes + indexBytes - 8)) &&
       PatchU32(outputFile, kAviMoviSizeOffset, static_cast<uint32_t>(moviBytes + 4)) &&
       PatchU32(outputFile, kAviTotalFramesOffset, static_cast<uint32_t>(videoChunks)) &&
       PatchU32(outputFile, kAviVideoLengthOffset, static_cast<uint32_t>(videoChunks)) &&
       (noAudio != 0 || PatchU32(outputFile, kAviAudioLengthOffset, static_cast<uint32_t>(audioBytes / 2)));
  ok = CloseChecked(outputFile) && ok;
  outputFile = nullptr;
  // Renamed only after every write and the close succeeded, so an incomplete file does not take
  // the output's name.
  ok = ok && std::rename(partTemp.c_str(), outputPath.c_str()) == 0;
  DeleteTemporaries();
  return ok ? 1 : 0;
}

// Used after success as well as failure. Clearing outputFile keeps a second call from closing it
// twice.
void CAviFile::DeleteTemporaries() {
  if (outputFile) std::fclose(outputFile);
  outputFile = nullptr;
  for (const std::string* path : {&scanTemp, &indexTemp, &moviTemp, &headerTemp, &partTemp}) RemoveFile(*path);
}

int CAviFile::ConvertToAvi() {
  PostProgress(30);
  bool ok = ScanSource() == 1;
  if (!ok) readFailed ? NoteFailure(JOB_SOURCE_DAMAGED) : NoteWriteFailure();
  // A scan cut short by a stop that keeps: what it scanned becomes the partial output.
  if (ok && !Discarding() && videoChunks == 0) ok = NoteFailure(scanCutShort ? JOB_STOPPED : JOB_NO_PICTURES);
  if (ok && !Discarding()) {
    if (scanCutShort) NamePartial();
    PostProgress(80);
    ok = WriteHeader() == 1;
    PostProgress(85);
    // The index is read from moviTemp, so it must be built before OpenOutput renames that file
    // away.
    ok = ok && WriteIndex() == 1;
    PostProgress(90);
    ok = ok && OpenOutput() == 1;
    PostProgress(95);
    ok = ok && !Discarding() && Assemble() == 1;
    if (!ok && !Discarding()) NoteWriteFailure();
  }
  if (Discarding())
    ok = NoteFailure(JOB_STOPPED);
  else if (ok && scanCutShort)
    ok = NoteFailure(JOB_KEPT_PARTIAL);  // complete under its partial name
  if (!ok) DeleteTemporaries();
  return ok ? 1 : 0;
}
