#include "file_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <new>

#include "avfile/avfile.h"

namespace avfile {

namespace {

int WriteError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? AVFILE_E_NOSPACE : AVFILE_E_IO;
}

// Records a system call takes at most: each is a header piece and a payload piece.
constexpr int kBatchRecords = IOV_MAX / 2;

// Writes the pieces whole at offset: 0, or the errno of the failure (EIO when the
// system took no bytes and gave no reason). done: the bytes that reached the file.
int WriteAt(int fd, iovec* pieces, int count, uint64_t offset, uint64_t& done) {
  done = 0;
  while (count) {
    const ssize_t written = pwritev(fd, pieces, std::min(count, IOV_MAX), static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    done += static_cast<uint64_t>(written);
    for (size_t left = static_cast<size_t>(written); left;) {
      const size_t taken = std::min(left, pieces->iov_len);
      pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + taken;
      pieces->iov_len -= taken;
      left -= taken;
      if (!pieces->iov_len) {
        ++pieces;
        --count;
      }
    }
    while (count && !pieces->iov_len) {
      ++pieces;
      --count;
    }
  }
  return 0;
}

}  // namespace

CAvFileWriter::CAvFileWriter(int fd) : m_fd(fd) {}

CAvFileWriter::~CAvFileWriter() {
  if (m_fd >= 0) close(m_fd);
}

int CAvFileWriter::Create(const char* path, const FileHeader& header, std::unique_ptr<CAvFileWriter>& writer) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? AVFILE_E_NOSPACE : AVFILE_E_OPEN;
  std::unique_ptr<CAvFileWriter> created(new (std::nothrow) CAvFileWriter(fd));
  if (!created) {
    close(fd);
    unlink(path);
    return AVFILE_E_MEMORY;
  }
  // The header goes to disk at once: a path that takes no bytes fails here, not later,
  // and leaves no file that could pass for a recording.
  uint8_t bytes[FILE_HEADER_SIZE];
  EncodeFileHeader(header, bytes);
  iovec piece{bytes, sizeof bytes};
  uint64_t done = 0;
  if (const int error = WriteAt(fd, &piece, 1, 0, done); error != 0) {
    created.reset();
    unlink(path);
    return WriteError(error);
  }
  created->m_offset = FILE_HEADER_SIZE;
  writer = std::move(created);
  return AVFILE_OK;
}

int CAvFileWriter::Fail(int code) {
  if (!m_error) m_error = code;
  return m_error;
}

int CAvFileWriter::CutBack(int error) {
  // Whatever part of a record reached the file goes again: the file ends with the last
  // record that was reported written. (Should even that fail, a reader takes the part
  // for a frame cut short and ends the recording before it.)
  while (ftruncate(m_fd, static_cast<off_t>(m_offset)) != 0 && errno == EINTR) {
  }
  return Fail(WriteError(error));
}

void CAvFileWriter::WriteBack() {
  // The disk starts on what has gathered while the writing goes on, so that the sync
  // of the close finds little left: a file written a frame at a time otherwise takes
  // about twice as long to sync as one written in large pieces.
  if (m_offset - m_writebackFrom < kWritebackBytes) return;
  sync_file_range(m_fd, static_cast<off_t>(m_writebackFrom), static_cast<off_t>(m_offset - m_writebackFrom),
                  SYNC_FILE_RANGE_WRITE);
  m_writebackFrom = m_offset;
}

int CAvFileWriter::AppendRecord(const RecordHeader& header, const uint8_t* payload) {
  uint8_t bytes[RECORD_HEADER_SIZE];
  EncodeRecord(header, payload, bytes);
  iovec pieces[2] = {{bytes, sizeof bytes}, {const_cast<uint8_t*>(payload), header.length}};
  uint64_t done = 0;
  if (const int error = WriteAt(m_fd, pieces, header.length ? 2 : 1, m_offset, done); error != 0)
    return CutBack(error);
  m_offset += RECORD_HEADER_SIZE + header.length;
  ++m_sequence;
  WriteBack();
  return AVFILE_OK;
}

int CAvFileWriter::Refusal(const AVFILE_FRAME& frame, uint32_t sequence, size_t keys) {
  const bool position = frame.type == AVFILE_FRAME_POSITION;
  if (frame.type < AVFILE_FRAME_VIDEO_KEY || frame.type > AVFILE_FRAME_POSITION || frame.channel < 0 ||
      frame.channel >= CHANNELS || (position && frame.channel != 0) || frame.length < 0 ||
      static_cast<uint32_t>(frame.length) > (position ? MAX_POSITION_LENGTH : MAX_FRAME_LENGTH) ||
      (frame.length > 0 && !frame.data))
    return AVFILE_E_ARG;
  // Room for the index and the closing record's numbers stays reserved.
  if (sequence >= UINT32_MAX - 2 || (frame.type == AVFILE_FRAME_VIDEO_KEY && keys >= MAX_KEY_FRAMES))
    return AVFILE_E_LIMIT;
  return AVFILE_OK;
}

int CAvFileWriter::Write(const AVFILE_FRAME* frames, int count, int& written) {
  written = 0;
  if (m_error) return m_error;
  while (written < count)
    if (const int result = WriteBatch(frames + written, std::min(count - written, kBatchRecords), written);
        result != AVFILE_OK)
      return result;
  return AVFILE_OK;
}

int CAvFileWriter::WriteBatch(const AVFILE_FRAME* frames, int count, int& written) {
  // The frames up to the first one refused go; the refusal is the result after them.
  int taken = 0, refusal = AVFILE_OK;
  size_t keys = m_keys.size();
  for (; taken < count; ++taken) {
    if ((refusal = Refusal(frames[taken], m_sequence + static_cast<uint32_t>(taken), keys)) != AVFILE_OK) break;
    if (frames[taken].type == AVFILE_FRAME_VIDEO_KEY) ++keys;
  }
  try {
    m_keys.reserve(keys);  // so that the entry of a written frame cannot fail
  } catch (const std::bad_alloc&) {
    return AVFILE_E_MEMORY;
  }
  uint8_t headers[kBatchRecords][RECORD_HEADER_SIZE];
  iovec pieces[2 * kBatchRecords];
  int pieceCount = 0;
  for (int i = 0; i < taken; ++i) {
    const AVFILE_FRAME& frame = frames[i];
    RecordHeader header;
    header.type = static_cast<uint8_t>(frame.type);
    header.channel = static_cast<uint8_t>(frame.channel);
    header.length = static_cast<uint32_t>(frame.length);
    header.sequence = m_sequence + static_cast<uint32_t>(i);
    header.pts = frame.pts;
    EncodeRecord(header, frame.data, headers[i]);
    pieces[pieceCount++] = iovec{headers[i], RECORD_HEADER_SIZE};
    if (header.length) pieces[pieceCount++] = iovec{frame.data, header.length};
  }
  uint64_t done = 0;
  const int error = WriteAt(m_fd, pieces, pieceCount, m_offset, done);
  // The records wholly in the file count as written, also when the write stopped short.
  for (int i = 0; i < taken; ++i) {
    const AVFILE_FRAME& frame = frames[i];
    const uint64_t size = RECORD_HEADER_SIZE + static_cast<uint64_t>(frame.length);
    if (done < size) break;
    done -= size;
    if (frame.type == AVFILE_FRAME_VIDEO_KEY)
      m_keys.push_back(KeyEntry{m_offset, frame.pts, static_cast<uint32_t>(frame.channel)});
    if (frame.type != AVFILE_FRAME_POSITION)  // positions leave the figures alone
      m_stats.Add(static_cast<uint8_t>(frame.type), static_cast<uint8_t>(frame.channel), frame.pts);
    m_offset += size;
    ++m_sequence;
    ++written;
  }
  if (error != 0) return CutBack(error);
  WriteBack();
  return refusal;
}

int CAvFileWriter::Close() {
  if (!m_error) {
    std::vector<uint8_t> index;
    try {
      index.resize(m_keys.size() * INDEX_ENTRY_SIZE);
    } catch (const std::bad_alloc&) {
      Fail(AVFILE_E_MEMORY);
    }
    if (!m_error) {
      for (size_t i = 0; i < m_keys.size(); ++i) EncodeKeyEntry(m_keys[i], index.data() + i * INDEX_ENTRY_SIZE);
      EndRecord end;
      end.indexOffset = m_offset;
      end.keyCount = static_cast<uint32_t>(m_keys.size());
      end.frameCount = m_stats.Frames();
      end.firstPts = m_stats.FirstPts();
      end.endPts = m_stats.EndPts();
      end.durationMs = m_stats.DurationMs();
      end.channelMask = m_stats.ChannelMask();
      uint8_t endBytes[END_PAYLOAD_SIZE];
      EncodeEndRecord(end, endBytes);
      RecordHeader header;
      header.type = RECORD_INDEX;
      header.length = static_cast<uint32_t>(index.size());
      header.sequence = m_sequence;
      if (AppendRecord(header, index.data()) == AVFILE_OK) {
        header.type = RECORD_END;
        header.length = END_PAYLOAD_SIZE;  // the sequence stays the frame count, as the index's
        if (AppendRecord(header, endBytes) != AVFILE_OK) {
          // An index without its closing record would be scanned anyway: the frames end the file.
          while (ftruncate(m_fd, static_cast<off_t>(end.indexOffset)) != 0 && errno == EINTR) {
          }
        } else if (fdatasync(m_fd) != 0 && errno != EINVAL) {  // EINVAL: a device that cannot sync
          Fail(WriteError(errno));
        }
      }
    }
  }
  if (close(m_fd) != 0 && errno != EINTR) Fail(WriteError(errno));
  m_fd = -1;
  return m_error;
}

}  // namespace avfile
