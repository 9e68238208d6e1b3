#include "file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "avfile/avfile.h"

namespace avfile {

namespace {

int WriteError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? AVFILE_E_NOSPACE : AVFILE_E_IO;
}

}  // namespace

CAvFileWriter::CAvFileWriter(int fd) : m_fd(fd), m_buffer(new (std::nothrow) uint8_t[BUFFER_SIZE]) {}

CAvFileWriter::~CAvFileWriter() {
  if (m_fd >= 0) close(m_fd);
}

int CAvFileWriter::Create(const char* path, const FileHeader& header, std::unique_ptr<CAvFileWriter>& writer) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? AVFILE_E_NOSPACE : AVFILE_E_OPEN;
  std::unique_ptr<CAvFileWriter> created(new (std::nothrow) CAvFileWriter(fd));
  if (!created || !created->m_buffer) {
    close(fd);
    return AVFILE_E_MEMORY;
  }
  // The header goes to disk at once: a path that takes no bytes fails here, not later.
  uint8_t bytes[FILE_HEADER_SIZE];
  EncodeFileHeader(header, bytes);
  if (const int result = created->WriteOut(bytes, sizeof bytes); result != AVFILE_OK) return result;
  created->m_offset = FILE_HEADER_SIZE;
  writer = std::move(created);
  return AVFILE_OK;
}

int CAvFileWriter::Fail(int code) {
  if (!m_error) m_error = code;
  return m_error;
}

int CAvFileWriter::WriteOut(const uint8_t* data, size_t length) {
  while (length) {
    const ssize_t written = write(m_fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(WriteError(errno));
    if (written == 0) return Fail(AVFILE_E_IO);
    data += written;
    length -= static_cast<size_t>(written);
  }
  return AVFILE_OK;
}

int CAvFileWriter::Flush() {
  const size_t fill = m_fill;
  m_fill = 0;
  return WriteOut(m_buffer.get(), fill);
}

int CAvFileWriter::AppendRecord(const RecordHeader& header, const uint8_t* payload) {
  const size_t size = RECORD_HEADER_SIZE + header.length;
  if (m_fill + size > BUFFER_SIZE) {
    if (const int result = Flush(); result != AVFILE_OK) return result;
  }
  if (size > BUFFER_SIZE) {  // the index of a long recording goes out directly
    uint8_t bytes[RECORD_HEADER_SIZE];
    EncodeRecord(header, payload, bytes);
    if (const int result = WriteOut(bytes, sizeof bytes); result != AVFILE_OK) return result;
    if (const int result = WriteOut(payload, header.length); result != AVFILE_OK) return result;
  } else {
    EncodeRecord(header, payload, m_buffer.get() + m_fill);
    if (header.length) std::memcpy(m_buffer.get() + m_fill + RECORD_HEADER_SIZE, payload, header.length);
    m_fill += size;
  }
  m_offset += size;
  ++m_sequence;
  return AVFILE_OK;
}

int CAvFileWriter::Write(const AVFILE_FRAME& frame) {
  if (frame.type < AVFILE_FRAME_VIDEO_KEY || frame.type > AVFILE_FRAME_AUDIO || frame.channel < 0 ||
      frame.channel >= CHANNELS || frame.length < 0 || static_cast<uint32_t>(frame.length) > MAX_FRAME_LENGTH ||
      (frame.length > 0 && !frame.data))
    return AVFILE_E_ARG;
  if (m_error) return m_error;
  const bool key = frame.type == AVFILE_FRAME_VIDEO_KEY;
  // Room for the index and the closing record's numbers stays reserved.
  if (m_sequence >= UINT32_MAX - 2 || (key && m_keys.size() >= MAX_KEY_FRAMES)) return AVFILE_E_LIMIT;
  if (key) {
    try {
      m_keys.push_back(KeyEntry{m_offset, frame.pts, static_cast<uint32_t>(frame.channel)});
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
  if (const int result = AppendRecord(header, frame.data); result != AVFILE_OK) return result;
  m_stats.Add(header.type, header.channel, header.pts);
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
        if (AppendRecord(header, endBytes) == AVFILE_OK && Flush() == AVFILE_OK && fdatasync(m_fd) != 0 &&
            errno != EINVAL)  // EINVAL: a device that cannot sync (nothing to wait for)
          Fail(WriteError(errno));
      }
    }
  }
  if (close(m_fd) != 0 && errno != EINTR) Fail(WriteError(errno));
  m_fd = -1;
  return m_error;
}

}  // namespace avfile
