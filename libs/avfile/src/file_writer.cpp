#include "file_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "avfile/avfile.h"

namespace avfile {

namespace {

int WriteError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? AVFILE_E_NOSPACE : AVFILE_E_IO;
}

// Writes the pieces whole at offset: 0, or the errno of the failure (EIO when the
// system took no bytes and gave no reason).
int WriteAt(int fd, iovec* pieces, int count, uint64_t offset) {
  while (count) {
    const ssize_t written = pwritev(fd, pieces, count, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    offset += static_cast<uint64_t>(written);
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
  if (const int error = WriteAt(fd, &piece, 1, 0); error != 0) {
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

int CAvFileWriter::AppendRecord(const RecordHeader& header, const uint8_t* payload) {
  uint8_t bytes[RECORD_HEADER_SIZE];
  EncodeRecord(header, payload, bytes);
  iovec pieces[2] = {{bytes, sizeof bytes}, {const_cast<uint8_t*>(payload), header.length}};
  if (const int error = WriteAt(m_fd, pieces, header.length ? 2 : 1, m_offset); error != 0) {
    // Whatever part of the record reached the file goes again: the file ends with the
    // last record that was reported written. (Should even that fail, a reader takes
    // the part for a frame cut short and ends the recording before it.)
    while (ftruncate(m_fd, static_cast<off_t>(m_offset)) != 0 && errno == EINTR) {
    }
    return Fail(WriteError(error));
  }
  m_offset += RECORD_HEADER_SIZE + header.length;
  ++m_sequence;
  return AVFILE_OK;
}

int CAvFileWriter::Write(const AVFILE_FRAME& frame) {
  if (m_error) return m_error;
  const bool position = frame.type == AVFILE_FRAME_POSITION;
  if (frame.type < AVFILE_FRAME_VIDEO_KEY || frame.type > AVFILE_FRAME_POSITION || frame.channel < 0 ||
      frame.channel >= CHANNELS || (position && frame.channel != 0) || frame.length < 0 ||
      static_cast<uint32_t>(frame.length) > (position ? MAX_POSITION_LENGTH : MAX_FRAME_LENGTH) ||
      (frame.length > 0 && !frame.data))
    return AVFILE_E_ARG;
  const bool key = frame.type == AVFILE_FRAME_VIDEO_KEY;
  // Room for the index and the closing record's numbers stays reserved.
  if (m_sequence >= UINT32_MAX - 2 || (key && m_keys.size() >= MAX_KEY_FRAMES)) return AVFILE_E_LIMIT;
  if (key) {
    try {
      m_keys.reserve(m_keys.size() + 1);  // so that the entry of a written frame cannot fail
    } catch (const std::bad_alloc&) {
      return AVFILE_E_MEMORY;
    }
  }
  RecordHeader header;
  header.type = static_cast<uint8_t>(frame.type);
  header.channel = static_cast<uint8_t>(frame.channel);
  header.length = static_cast<uint32_t>(frame.length);
  header.sequence = m_sequence;
  header.pts = frame.pts;
  const uint64_t offset = m_offset;
  if (const int result = AppendRecord(header, frame.data); result != AVFILE_OK) return result;
  if (key) m_keys.push_back(KeyEntry{offset, frame.pts, static_cast<uint32_t>(frame.channel)});
  if (!position) m_stats.Add(header.type, header.channel, header.pts);  // positions leave the figures alone
  return AVFILE_OK;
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
