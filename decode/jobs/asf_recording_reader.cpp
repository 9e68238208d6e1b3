/*
 * Reads an ASF file frame by frame and puts a 16-byte header with a time stamp before each
 * payload. Open reads ahead to the first picture to fix the zero point of the stamps, rewinds, and
 * then derives the duration, start, end and channel. ReadFrame and ReadVideoFrame choose frames
 * differently but share Deliver and AtEnd, which keep the position fields current.
 */
#include "jobs/asf_recording_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/byte_writer.h"
#include "platform/date_time.h"
#include "platform/sys.h"

namespace {

// Deliver writes these codes little-endian, so 0x63643030 becomes the bytes 30 30 64 63, which
// read as "00dc".
constexpr uint32_t kCodeVideoKey = 0x63643030;    // "00dc"
constexpr uint32_t kCodeVideo = 0x63643130;       // "01dc"
constexpr uint32_t kCodeAudio = 0x62773130;       // "01wb"
constexpr uint32_t kCodeBinary = 0x63643939;      // "99dc"
constexpr int kProbeFramesWithoutVideo = 100;

// The decimal number in text[pos, pos + width); 0 when the field does not fit. Reading
// stops at the first character that is not a digit.
int DecimalField(std::string_view text, size_t pos, size_t width) {
  if (pos + width > text.size()) return 0;
  int value = 0;
  // "7-" gives 7 and "ab" gives 0; the callers check the range afterwards.
  for (size_t i = pos; i < pos + width && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

std::string_view FileName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last folder only: "a/2024-05-17/x" gives "2024-05-17". A path without a separator gives an
// empty name, and DeriveTimes then takes the date from the file's own fields.
std::string_view FolderName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view{} : FileName(path.substr(0, slash));
}

}  // namespace

AsfRecordingReader::~AsfRecordingReader() { Close(); }

void AsfRecordingReader::Close() {
  if (m_reader) ASF_DestroyReader(m_reader);
  m_reader = nullptr;
  m_isOpen = 0;
}

int AsfRecordingReader::Open(const char* filePath, int* kind, int* channelOut) {
  Close();
  if (!filePath || std::strlen(filePath) < 4) return 0;
  if (ASF_CreateReader(&m_reader, filePath) != ASF_OK) {
    m_reader = nullptr;
    return 0;
  }
  if (ASF_ReadFileInfo(m_reader, &m_fileInfo) != ASF_OK) {
    Close();
    return 0;
  }
  // Cleared before the probe because Deliver sets the first time just once; a reader opened again
  // would otherwise keep the previous file's zero point.
  m_endOfFile = 0;
  m_firstTime = 0;
  m_firstTimeSet = false;
  std::vector<uint8_t> probe(kFrameBufferBytes);
  int length = 0;
  // Goes on past each run of 100 other frames until a picture or the end. A file without pictures
  // still opens, with m_firstTime left at 0.
  while (ReadVideoFrame(probe.data(), &length, probe.size()) == 2) {
  }
  Rewind();
  std::snprintf(m_path, sizeof m_path, "%s", filePath);
  // Needs both m_path and the m_firstTime found by the probe.
  DeriveTimes();
  if (channelOut) *channelOut = m_channel;
  m_isOpen = 1;
  if (kind) *kind = 1;
  return 1;
}

void AsfRecordingReader::DeriveTimes() {
  const ASF_FILEINFO& f = m_fileInfo;
  // The first frame's time is taken off the stated duration. With 10 minutes and a first frame at
  // 5001 ms, m_firstTime is 5000000 and the result is 600 + 2 - 5 = 597 seconds.
  const int64_t seconds = (static_cast<int64_t>(f.durationHours) * 60 + f.durationMinutes) * 60 + f.durationSeconds +
                          2 - m_firstTime / 1000000;
  m_zeroDuration = seconds <= 0 ? 1 : 0;
  m_durationSec = seconds <= 0 ? 0 : static_cast<int>(std::min<int64_t>(seconds, INT32_MAX));

  const ASF_AUDIO_PARAMS& a = f.audioParams;
  const std::string_view folder = FolderName(m_path);
  // Only the length and the two dashes are tested here; "2024-13-05" passes, and its month is then
  // replaced by 1 below.
  if (folder.size() >= 10 && folder[4] == '-' && folder[7] == '-') {
    m_startYear = DecimalField(folder, 0, 4);
    m_startMonth = DecimalField(folder, 5, 2);
    m_startDay = DecimalField(folder, 8, 2);
  } else {
    m_startYear = 2000 + a.infoYear;
    m_startMonth = a.infoMonth;
    m_startDay = a.infoDay;
  }
  if (m_startYear < 1970 || m_startYear > 2036) m_startYear = 2000;
  if (m_startMonth < 1 || m_startMonth > 12) m_startMonth = 1;
  // Comes after the year and month checks, as DaysInMonth needs valid ones. 30 February becomes
  // the 1st.
  if (m_startDay < 1 || m_startDay > lumo::DaysInMonth(m_startYear, m_startMonth)) m_startDay = 1;

  // The recorders name a file F<hhmmss>_<..><channel>...; 17 or 19 characters.
  const std::string_view name = FileName(m_path);
  if ((name.size() == 17 || name.size() == 19) && name[0] == 'F') {
    m_startHour = DecimalField(name, 1, 2);
    m_startMinute = DecimalField(name, 3, 2);
    m_startSecond = DecimalField(name, 5, 2);
    m_channel = DecimalField(name, 10, 1);
  } else {
    m_startHour = a.infoHour;
    m_startMinute = a.infoMinute;
    m_startSecond = a.infoSecond;
    m_channel = 1;
  }
  if (m_startHour < 0 || m_startHour > 23) m_startHour = 0;
  if (m_startMinute < 0 || m_startMinute > 59) m_startMinute = 0;
  if (m_startSecond < 0 || m_startSecond > 59) m_startSecond = 0;
  // Also catches a name whose channel character is not a digit, which DecimalField reads as 0.
  if (m_channel < 1 || m_channel > 4) m_channel = 1;

  // The fields were made valid above; the end is counted in UTC, so no summer time moves it.
  const int64_t start =
      lumo::UnixFromCivil({m_startYear, m_startMonth, m_startDay, m_startHour, m_startMinute, m_startSecond}).value_or(0);
  // Going through seconds carries over midnight: a start at 23:59:50 with 20 seconds ends at
  // 00:00:10 on the next day.
  const lumo::CivilTime t = lumo::CivilFromUnix(start + m_durationSec);
  const int values[8] = {t.year, t.month, t.day, t.hour, t.minute, t.second, 0, 0};
  std::memcpy(m_endTime, values, sizeof m_endTime);
}

// Any read result other than ASF_OK leads here, so an error ends the reading just as the end of
// the file does. Without a reader, m_endOfFile stays as it was.
int AsfRecordingReader::AtEnd(int* length, bool readFailed) {
  m_positionMs = m_durationSec;
  m_positionMs64 = m_durationSec;
  if (length) *length = 0;
  if (readFailed) m_endOfFile = 1;
  return 0;
}

uint32_t AsfRecordingReader::CodeFor(const ASF_FRAME& frame) const {
  if (frame.stream == m_fileInfo.videoStream) return frame.kind == ASF_KIND_KEY_FRAME ? kCodeVideoKey : kCodeVideo;
  if (frame.stream == m_fileInfo.audioStream) return kCodeAudio;
  if (frame.stream == m_fileInfo.binaryStream) return kCodeBinary;
  return 0;
}

int AsfRecordingReader::Deliver(ASF_FRAME& frame, uint8_t* buffer, int* length, size_t capacity) {
  if (!m_firstTimeSet) {
    // The 1 ms taken off gives the first picture a stamp of 1000 microseconds instead of 0. Sound
    // that lies before that picture can get a negative stamp, which is why the stamp is signed.
    m_firstTime = (frame.timeMs - 1) * 1000;
    m_firstTimeSet = true;
  }
  const int64_t stamp = frame.timeMs * 1000 - m_firstTime;
  m_positionMs = static_cast<int>(stamp / 1000);
  m_positionMs64 = stamp / 1000;
  m_positionSec = stamp / 1000000;
  const size_t payload = static_cast<size_t>(frame.length);
  char line[96];
  // Capacity is compared with the header size first, as the unsigned subtraction would wrap below
  // 16. A negative frame length turns into a huge payload and is passed over too.
  if (!buffer || capacity < kFrameHeaderBytes || payload > capacity - kFrameHeaderBytes) {
    // A frame larger than the caller's buffer is passed over, never cut.
    std::snprintf(line, sizeof line, "asf frame of %zu bytes does not fit %zu, skipped\r\n", payload, capacity);
    OutputDebugString(line);
    *length = 0;
  } else {
    lumo::LeWriter head(buffer, kFrameHeaderBytes);
    head.U32(CodeFor(frame));
    // The length field counts the 8-byte stamp as well: a payload of 1000 bytes is written as
    // 1008, while *length becomes 1016.
    head.U32(static_cast<uint32_t>(payload + 8));
    head.I64(stamp);
    std::memcpy(buffer + kFrameHeaderBytes, frame.data, payload);
    *length = static_cast<int>(payload + kFrameHeaderBytes);
  }
  std::snprintf(line, sizeof line, "cur  second    %d       total %d   ---\r\n", m_positionMs, m_durationSec);
  OutputDebugString(line);
  // Released only after the payload has been copied, and also when the frame was passed over.
  ASF_FreeFrame(&frame);
  return 1;
}

int AsfRecordingReader::ReadFrame(uint8_t* buffer, int* length, size_t capacity) {
  if (!length) return 0;
  if (!m_reader) return AtEnd(length, false);
  for (;;) {
    ASF_FRAME frame{};
    if (ASF_ReadFrame(m_reader, &frame) != ASF_OK) return AtEnd(length, true);
    // With m_includeBinary at 0, position data is released and reading goes on, so the caller does
    // not see an empty step for it.
    if (!m_includeBinary && m_fileInfo.binaryStream != 0 && frame.stream == m_fileInfo.binaryStream) {
      ASF_FreeFrame(&frame);
      continue;
    }
    return Deliver(frame, buffer, length, capacity);
  }
}

int AsfRecordingReader::ReadVideoFrame(uint8_t* buffer, int* length, size_t capacity) {
  if (!length) return 0;
  if (!m_reader) return AtEnd(length, false);
  // Limits the work of one call. The reader stays where it stopped, so calling again after a 2
  // continues with the next frame.
  for (int passed = 0; passed < kProbeFramesWithoutVideo; ++passed) {
    ASF_FRAME frame{};
    if (ASF_ReadFrame(m_reader, &frame) != ASF_OK) return AtEnd(length, true);
    if (frame.stream == m_fileInfo.videoStream && frame.kind != ASF_KIND_OTHER)
      return Deliver(frame, buffer, length, capacity);
    ASF_FreeFrame(&frame);
  }
  *length = 0;
  return 2;
}

// Keeps m_firstTime, so frames read again get the same stamps as before.
int AsfRecordingReader::Rewind() {
  if (!m_reader) return 0;
  const int result = ASF_SeekFrame(m_reader, 0, 0, 0);
  m_positionSec = 0;
  return result == ASF_OK ? 1 : 0;
}
