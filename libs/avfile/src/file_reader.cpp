#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "avfile/avfile.h"
#include "crc32c.h"
#include "frame_stats.h"

namespace avfile {

namespace {

constexpr size_t SEARCH_CHUNK = 64 * 1024;  // bytes searched for a record marker at a time

// Loops because pread may deliver fewer bytes than asked for. The offset is passed explicitly, so
// the descriptor's own file position plays no part.
int ReadFully(int fd, uint8_t* out, size_t length, uint64_t offset) {
  while (length) {
    const ssize_t got = pread(fd, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVFILE_E_IO;
    if (got == 0) return AVFILE_E_FORMAT;  // shorter than its own records say
    out += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return AVFILE_OK;
}

}  // namespace

// Takes ownership of fd, which the destructor closes; the window reads through the same
// descriptor.
CAvFileReader::CAvFileReader(int fd, uint64_t size) : m_fd(fd), m_window(fd, size) {}

CAvFileReader::~CAvFileReader() { close(m_fd); }

// The caller's reader is assigned only on success and stays as it was on every failure.
int CAvFileReader::Open(const char* path, const OpenRequest& request, std::unique_ptr<CAvFileReader>& reader) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return AVFILE_E_OPEN;
  struct stat status {};
  // Offsets and st_size have the meaning needed here only for regular files, so pipes, devices and
  // directories are turned away.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return AVFILE_E_OPEN;
  }
  // When the allocation yields null no constructor has run, so fd must be closed by hand below.
  // Once the object exists, its destructor closes fd, also when Load fails.
  std::unique_ptr<CAvFileReader> opened(new (std::nothrow) CAvFileReader(fd, static_cast<uint64_t>(status.st_size)));
  if (!opened) {
    close(fd);
    return AVFILE_E_MEMORY;
  }
  int result;
  // The key vectors grow inside Load and may throw; the exception becomes a result code here.
  try {
    result = opened->Load(request);
  } catch (const std::bad_alloc&) {
    result = AVFILE_E_MEMORY;
  }
  if (result == AVFILE_OK) reader = std::move(opened);
  return result;
}

int CAvFileReader::Load(const OpenRequest& request) {
  m_channels = request.channels;
  m_infoOnly = request.infoOnly;
  m_positions = request.positions;
  int status = AVFILE_OK;
  const uint8_t* bytes = m_window.Get(0, FILE_HEADER_SIZE, status);
  if (!bytes) return status == AVFILE_END ? AVFILE_E_FORMAT : status;
  FileHeader header;
  if (!DecodeFileHeader(bytes, header)) return AVFILE_E_FORMAT;
  m_info.start = header.start;
  m_info.codec = header.codec;
  m_info.version = FORMAT_VERSION;

  bool indexed = false;
  // Success with indexed still false means there is no usable index, and the records are scanned
  // instead. Only real errors and contradictory contents end the open here.
  if (const int result = LoadTrailer(request.infoOnly, indexed); result != AVFILE_OK) return result;
  if (!indexed) {
    if (const int result = Scan(); result != AVFILE_OK) return result;
  }
  // A file without frames still tells which channels it was recorded for.
  if (!m_info.frameCount) m_info.channelMask = header.channelMask;
  // A negative oneChannel asks for no particular channel. With mask 0x05, channel 2 gives 0x05 >>
  // 2 = 1 and passes; channel 1 gives 2, whose lowest bit is 0, and fails.
  if (request.oneChannel >= 0 && !(m_info.channelMask >> request.oneChannel & 1)) return AVFILE_E_NOCHANNEL;
  // Only the indices are sorted: m_keys stays in file order for the searches by offset, while
  // SeekKey needs this order by time. Equal time stamps keep their file order.
  std::sort(m_keysByPts.begin(), m_keysByPts.end(), [this](uint32_t a, uint32_t b) {
    return m_keys[a].pts != m_keys[b].pts ? m_keys[a].pts < m_keys[b].pts : a < b;
  });
  return AVFILE_OK;
}

int CAvFileReader::LoadTrailer(bool infoOnly, bool& found) {
  found = false;
  const uint64_t size = m_window.Size();
  // The smallest closed file holds its header, an index record without entries and the closing
  // record: two record headers and one closing payload.
  if (size < FILE_HEADER_SIZE + 2 * RECORD_HEADER_SIZE + END_PAYLOAD_SIZE) return AVFILE_OK;
  const uint64_t endOffset = size - END_RECORD_SIZE;
  Record record;
  const int state = RecordAt(endOffset, size, record);
  if (state < 0) return state;
  if (state != RECORD_GOOD || record.header.type != RECORD_END) return AVFILE_OK;  // never closed
  const EndRecord end = DecodeEndRecord(record.payload);
  // The closing record is intact: everything it says must hold, or the file is not ours.
  const uint64_t indexBytes = static_cast<uint64_t>(end.keyCount) * INDEX_ENTRY_SIZE;
  // The offset is compared with endOffset before the subtraction, which could otherwise wrap. The
  // index must fill the gap up to the closing record exactly, and every counted frame needs at
  // least a record header's room before the index.
  if (end.indexOffset < FILE_HEADER_SIZE || end.indexOffset > endOffset ||
      endOffset - end.indexOffset != RECORD_HEADER_SIZE + indexBytes || end.keyCount > MAX_KEY_FRAMES ||
      end.keyCount > end.frameCount || end.frameCount > (end.indexOffset - FILE_HEADER_SIZE) / RECORD_HEADER_SIZE ||
      end.channelMask > 0xFF || (end.frameCount && end.endPts < end.firstPts) || (!end.frameCount && end.channelMask))
    return AVFILE_E_FORMAT;

  std::vector<KeyEntry> keys;
  // An open for information alone needs just the totals, so the keys stay empty; reading and
  // seeking refuse that mode.
  if (!infoOnly) {
    const int result = ReadIndex(end, keys);
    if (result == RECORD_BAD) return AVFILE_OK;  // a damaged index: rebuild it
    if (result != AVFILE_OK) return result;
  }
  // Frames end where the index begins, so reading never runs into the index record.
  m_dataEnd = end.indexOffset;
  m_info.flags |= AVFILE_INFO_INDEXED;
  m_info.firstPts = end.firstPts;
  m_info.durationMs = end.durationMs;
  m_info.frameCount = end.frameCount;
  m_info.keyFrameCount = end.keyCount;
  m_info.channelMask = end.channelMask;
  SelectKeys(keys);
  found = true;
  return AVFILE_OK;
}

// Relies on LoadTrailer's checks of end. Returns RECORD_BAD for a damaged index, which leads to a
// rebuild, and AVFILE_E_FORMAT for an intact one that contradicts itself.
int CAvFileReader::ReadIndex(const EndRecord& end, std::vector<KeyEntry>& keys) {
  uint8_t headerBytes[RECORD_HEADER_SIZE];
  if (const int result = ReadFully(m_fd, headerBytes, sizeof headerBytes, end.indexOffset); result != AVFILE_OK)
    return result;
  RecordHeader header;
  if (!DecodeRecordHeader(headerBytes, header) || header.type != RECORD_INDEX ||
      header.length != end.keyCount * INDEX_ENTRY_SIZE)
    return RECORD_BAD;
  // Allocated only after the header's length has matched the limited key count, so a damaged
  // length cannot set the size.
  std::vector<uint8_t> entries(header.length);
  if (const int result = ReadFully(m_fd, entries.data(), entries.size(), end.indexOffset + RECORD_HEADER_SIZE);
      result != AVFILE_OK)
    return result;
  if (!PayloadMatches(header, entries.data())) return RECORD_BAD;
  keys.reserve(end.keyCount);
  uint64_t next = FILE_HEADER_SIZE;  // entries are in file order, each a whole record apart
  for (uint32_t i = 0; i < end.keyCount; ++i) {
    const KeyEntry entry = DecodeKeyEntry(entries.data() + i * INDEX_ENTRY_SIZE);
    // An entry implies at least one frame before the index, hence room for a record header, so the
    // subtraction cannot wrap. Whether a key frame really lies at the offset is tested later, by
    // ReturnKey.
    if (entry.offset < next || entry.offset > end.indexOffset - RECORD_HEADER_SIZE || entry.channel >= CHANNELS ||
        !(end.channelMask >> entry.channel & 1))
      return AVFILE_E_FORMAT;
    next = entry.offset + RECORD_HEADER_SIZE;
    keys.push_back(entry);
  }
  return AVFILE_OK;
}

// Walks every record from the file header on, checking payloads, and gathers the totals and keys
// that an index would have given.
int CAvFileReader::Scan() {
  CFrameStats stats;
  std::vector<KeyEntry> keys;
  const uint64_t size = m_window.Size();
  uint64_t position = FILE_HEADER_SIZE;
  while (position < size) {
    Record record;
    uint64_t at = position;
    const int state = NextRecord(position, size, record, at);
    if (state < 0) return state;
    if (state != RECORD_GOOD) {
      // position is not moved here, so m_dataEnd falls right behind the last intact record.
      m_info.flags |= AVFILE_INFO_TORN;  // the writer stopped inside a frame
      break;
    }
    // NextRecord had to skip bytes. One skipped stretch counts as one region, however many records
    // it once held.
    if (at != position) {
      ++m_info.damagedRegions;
      m_info.flags |= AVFILE_INFO_DAMAGED;
    }
    if (!IsFrameType(record.header.type)) break;  // an index whose closing record was lost
    if (IsMediaType(record.header.type)) stats.Add(record.header.type, record.header.channel, record.header.pts);
    if (record.header.type == AVFILE_FRAME_VIDEO_KEY) {
      if (keys.size() >= MAX_KEY_FRAMES) return AVFILE_E_FORMAT;
      keys.push_back(KeyEntry{at, record.header.pts, record.header.channel});
    }
    // The next record follows without a gap. Since at is never before position, the keys are
    // gathered in ascending file order.
    position = at + RECORD_HEADER_SIZE + record.header.length;
  }
  m_dataEnd = position;
  m_damageFrontier = position;  // every stretch before it is counted already
  m_info.flags |= AVFILE_INFO_REBUILT;
  m_info.firstPts = stats.FirstPts();
  m_info.durationMs = stats.DurationMs();
  m_info.frameCount = stats.Frames();
  m_info.keyFrameCount = stats.KeyFrames();
  m_info.channelMask = stats.ChannelMask();
  SelectKeys(keys);
  return AVFILE_OK;
}

// Keeps the file order of the entries, on which the searches by offset depend. m_keysByPts is only
// numbered 0, 1, 2 and so on here; Load sorts it afterwards.
void CAvFileReader::SelectKeys(std::vector<KeyEntry>& all) {
  m_keys.clear();
  for (const KeyEntry& entry : all)
    if (m_channels >> entry.channel & 1) m_keys.push_back(entry);
  m_keysByPts.resize(m_keys.size());
  for (uint32_t i = 0; i < m_keysByPts.size(); ++i) m_keysByPts[i] = i;
}

bool CAvFileReader::NextOfRun(uint64_t offset, uint64_t limit, Record& record) {
  if (offset != m_runNext || offset >= m_runTo || m_runFill != m_window.Fills()) return false;
  const uint8_t* bytes = m_window.Held(offset, RECORD_HEADER_SIZE);  // held, as the whole run is
  ReadRecordFields(bytes, record.header);
  const uint64_t end = offset + RECORD_HEADER_SIZE + record.header.length;
  if (end > limit) return false;
  record.payload = bytes + RECORD_HEADER_SIZE;
  m_runNext = end;
  return true;
}

int CAvFileReader::RecordAt(uint64_t offset, uint64_t limit, Record& record, bool checkPayload) {
  if (NextOfRun(offset, limit, record)) return RECORD_GOOD;
  if (offset >= limit || limit - offset < RECORD_HEADER_SIZE) return RECORD_TORN;
  int status = AVFILE_OK;
  const uint8_t* bytes = m_window.Get(offset, RECORD_HEADER_SIZE, status);
  if (!bytes) return status == AVFILE_END ? RECORD_TORN : status;
  if (!DecodeRecordHeader(bytes, record.header)) return RECORD_BAD;
  if (record.header.length > limit - offset - RECORD_HEADER_SIZE) return RECORD_TORN;
  if (!checkPayload) return RECORD_GOOD;
  bytes = m_window.Get(offset, RECORD_HEADER_SIZE + record.header.length, status);
  if (!bytes) return status == AVFILE_END ? RECORD_TORN : status;
  if (!CheckedInRun(offset, limit, record.header.length) && !PayloadMatches(record.header, bytes + RECORD_HEADER_SIZE))
    return RECORD_BAD;
  record.payload = bytes + RECORD_HEADER_SIZE;
  return RECORD_GOOD;
}

bool CAvFileReader::CheckedInRun(uint64_t offset, uint64_t limit, uint32_t length) {
  if (m_runFill != m_window.Fills()) CheckRun(offset, limit);
  // Only the run's own records: a header inside one of their payloads was not checked.
  return offset >= m_runFrom && offset + RECORD_HEADER_SIZE + length <= m_runTo && m_run.Begins(offset - m_runFrom);
}

void CAvFileReader::CheckRun(uint64_t from, uint64_t limit) {
  m_runFill = m_window.Fills();
  m_runFrom = m_runTo = m_runNext = from;  // nothing of an earlier run carries over
  // Every byte held from `from` on (below limit) is checksummed once two whole records
  // begin there: that one pass brings them into the cache for the walk over the
  // headers after it, which on bytes straight from the kernel's copy waited on every
  // header.
  size_t held = 0;
  const uint8_t* first = m_window.HeldFrom(from, held);
  held = static_cast<size_t>(std::min<uint64_t>({held, limit - from, CRecordRun::MAX_BYTES}));
  // The whole records among them, up to the first bad header.
  m_run.Clear();
  size_t at = 0;
  RecordHeader header;
  const auto addNext = [&] {
    if (held - at < RECORD_HEADER_SIZE || !DecodeRecordHeader(first + at, header) ||
        header.length > held - at - RECORD_HEADER_SIZE || !m_run.Add(header))
      return false;
    at += RECORD_HEADER_SIZE + header.length;
    return true;
  };
  // One record alone is checked as quickly by itself: the pass waits for a second.
  if (!addNext()) return;
  const size_t firstRecord = at;  // the record asked for, its header decoded already
  if (!addNext()) return;
  // The bytes this window kept from the last are those its run check ended with:
  // their checksum is known.
  const bool carried = m_tail.fill + 1 == m_runFill && m_window.Start() == from && m_tail.from == from &&
                       m_window.Kept() == m_tail.bytes && m_tail.bytes <= held;
  const uint32_t crcOfHeld =
      carried ? Crc32c(m_tail.crc, first + m_tail.bytes, held - m_tail.bytes) : Crc32c(0, first, held);
  while (addNext()) {
  }
  // What follows the run's records: the next window begins with them.
  m_tail = Tail{m_runFill, from + at, held - at, Crc32c(0, first + at, held - at)};
  // A run that fails leaves every record to its own check, which finds the damage.
  if (!m_run.Holds(crcOfHeld, m_tail.crc, m_tail.bytes)) return;
  m_runTo = from + at;
  m_runNext = from + firstRecord;
}

// Finds the first header that decodes and starts in [from, before); its payload is not examined.
// before must not exceed limit, or limit - position could wrap.
int CAvFileReader::FindHeader(uint64_t from, uint64_t before, uint64_t limit, uint64_t& at, RecordHeader& header) {
  for (uint64_t position = from; position < before && limit - position >= RECORD_HEADER_SIZE;) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(limit - position, SEARCH_CHUNK));
    int status = AVFILE_OK;
    const uint8_t* bytes = m_window.Get(position, chunk, status);
    if (!bytes) return status == AVFILE_END ? RECORD_BAD : status;
    const void* marker = memmem(bytes, chunk, RECORD_MARKER_BYTES, sizeof RECORD_MARKER_BYTES);
    if (!marker) {
      // Stepping back by one byte less than the marker keeps a split marker findable without
      // finding a whole one twice. If the marker had 4 bytes, a chunk of 65536 would advance
      // 65533.
      position += chunk - (sizeof RECORD_MARKER_BYTES - 1);  // a marker may straddle the chunks
      continue;
    }
    const uint64_t candidate = position + static_cast<uint64_t>(static_cast<const uint8_t*>(marker) - bytes);
    if (candidate >= before || limit - candidate < RECORD_HEADER_SIZE) break;
    // The marker may sit at the very end of the chunk, so the whole header is requested afresh.
    bytes = m_window.Get(candidate, RECORD_HEADER_SIZE, status);
    if (!bytes) return status == AVFILE_END ? RECORD_BAD : status;
    if (DecodeRecordHeader(bytes, header)) {
      at = candidate;
      return RECORD_GOOD;
    }
    // Moves on by one byte only, because a real marker may begin inside what followed the false
    // one.
    position = candidate + 1;
  }
  return RECORD_BAD;
}

// Gives the record at from, or else the next good one behind it, with its place in at. If none
// follows, the result tells whether the record at from was torn or bad.
int CAvFileReader::NextRecord(uint64_t from, uint64_t limit, Record& record, uint64_t& at, bool checkPayload) {
  int state = RecordAt(from, limit, record, checkPayload);
  if (state == RECORD_GOOD || state < 0) {
    at = from;
    return state;
  }
  const bool tornHere = state == RECORD_TORN;
  // Damage: the next record starts at the next marker that begins a good record. A
  // candidate whose claimed payload holds the header of another candidate is passed
  // for that one without checking its payload: checking every claimed payload would
  // read the same bytes again for each false header inside it. So every byte is
  // searched once and checksummed about once, whatever the file holds.
  uint64_t candidate = 0;
  RecordHeader header;
  state = FindHeader(from + 1, limit, limit, candidate, header);
  while (state == RECORD_GOOD) {
    // Past this test claimedEnd is at most limit, as the search inside the claim requires.
    if (header.length > limit - candidate - RECORD_HEADER_SIZE) {  // claims more than the file holds
      state = FindHeader(candidate + 1, limit, limit, candidate, header);
      continue;
    }
    const uint64_t claimedEnd = candidate + RECORD_HEADER_SIZE + header.length;
    if (checkPayload) {
      uint64_t inside = 0;
      RecordHeader insideHeader;
      // Say a header at 300 claims bytes up to 900 and another decodes at 500: the walk goes on
      // from 500. If none lies inside and the payload fails its check, the search resumes at 900.
      state = FindHeader(candidate + 1, claimedEnd, limit, inside, insideHeader);
      if (state < 0) return state;
      if (state == RECORD_GOOD) {
        candidate = inside;
        header = insideHeader;
        continue;
      }
    }
    state = RecordAt(candidate, limit, record, checkPayload);
    if (state < 0) return state;
    if (state == RECORD_GOOD) {
      at = candidate;
      return RECORD_GOOD;
    }
    state = FindHeader(claimedEnd, limit, limit, candidate, header);  // nothing began inside its claim
  }
  if (state < 0) return state;
  return tornHere ? RECORD_TORN : RECORD_BAD;
}

// m_damageFrontier is the end of the last counted stretch. After damage from 500 to 800, a seek
// back that meets it again passes from = 500, below 800, and adds nothing. After Scan the frontier
// equals m_dataEnd, so reading counts no more.
void CAvFileReader::CountDamage(uint64_t from, uint64_t to) {
  if (from < m_damageFrontier) return;
  ++m_info.damagedRegions;
  m_info.flags |= AVFILE_INFO_DAMAGED;
  m_damageFrontier = to;
}

// Needs a record whose payload was checked, as only then is the pointer set. The frame borrows
// those bytes rather than owning a copy.
void CAvFileReader::Fill(const Record& record, AVFILE_FRAME& frame) const {
  frame = AVFILE_FRAME{};
  frame.pts = record.header.pts;
  frame.data = const_cast<uint8_t*>(record.payload);
  frame.length = static_cast<int32_t>(record.header.length);
  frame.type = record.header.type;
  frame.channel = record.header.channel;
}

int CAvFileReader::ReadFrame(AVFILE_FRAME& frame) {
  if (m_infoOnly) return AVFILE_E_MODE;
  while (m_position < m_dataEnd) {
    Record record;
    uint64_t at = m_position;
    // Frames of channels not read are passed over on their header alone.
    const int state = NextOfRun(m_position, m_dataEnd, record)
                          ? RECORD_GOOD
                          : NextRecord(m_position, m_dataEnd, record, at, m_channels == 0xFF);
    if (state < 0) return state;
    if (state != RECORD_GOOD) CountDamage(m_position, m_dataEnd);  // nothing intact up to the end
    if (state != RECORD_GOOD || !IsFrameType(record.header.type)) {
      m_position = m_dataEnd;
      break;
    }
    if (at != m_position) CountDamage(m_position, at);
    const RecordHeader& header = record.header;
    m_position = at + RECORD_HEADER_SIZE + header.length;
    const uint8_t bit = static_cast<uint8_t>(1u << header.channel);
    // Positions go to the opens that ask for them; kinds this reader does not know, to none.
    if (header.type == RECORD_POSITION ? !m_positions : !IsMediaType(header.type) || !(m_channels & bit)) continue;
    if (header.type == AVFILE_FRAME_VIDEO && (m_needKey & bit)) continue;
    if (header.type == AVFILE_FRAME_VIDEO_KEY) m_needKey &= static_cast<uint8_t>(~bit);
    if (m_channels != 0xFF && RecordAt(at, m_dataEnd, record) != RECORD_GOOD) {
      CountDamage(at, m_position);  // a frame of a channel read whose payload is damaged
      continue;
    }
    m_anchor = at;
    Fill(record, frame);
    return AVFILE_OK;
  }
  return AVFILE_END;
}

int CAvFileReader::ReturnKey(size_t keyIndex, AVFILE_FRAME& frame, int step) {
  // Walks the index from keyIndex by step (+1 or -1) to the first key frame that is intact.
  for (size_t i = keyIndex; i < m_keys.size(); i += static_cast<size_t>(step)) {
    // The entry is only a hint: the record there must be intact, a key frame and of the same
    // channel, or the walk goes on to the next entry.
    const KeyEntry& entry = m_keys[i];
    Record record;
    const int state = RecordAt(entry.offset, m_dataEnd, record);
    if (state < 0) return state;
    if (state != RECORD_GOOD || record.header.type != AVFILE_FRAME_VIDEO_KEY || record.header.channel != entry.channel)
      continue;
    // Reading goes on behind this key frame, while the anchor stays on it so that BackwardKey
    // finds the one before.
    m_position = entry.offset + RECORD_HEADER_SIZE + record.header.length;
    m_anchor = entry.offset;
    // The other channels still have to wait for key frames of their own. For channel 2 the mask is
    // 0xFF & ~0x04 = 0xFB.
    m_needKey = static_cast<uint8_t>(0xFF & ~(1u << entry.channel));
    Fill(record, frame);
    return AVFILE_OK;
  }
  return AVFILE_END;
}

int CAvFileReader::ForwardKey(AVFILE_FRAME& frame) {
  if (m_infoOnly) return AVFILE_E_MODE;
  // The first key not yet passed; straight after SeekKey that is the sought key itself, as
  // m_position lies on it.
  const auto first = std::lower_bound(m_keys.begin(), m_keys.end(), m_position,
                                      [](const KeyEntry& entry, uint64_t offset) { return entry.offset < offset; });
  return ReturnKey(static_cast<size_t>(first - m_keys.begin()), frame, 1);
}

int CAvFileReader::BackwardKey(AVFILE_FRAME& frame) {
  if (m_infoOnly) return AVFILE_E_MODE;
  // Searches from m_anchor because m_position is already behind the frame returned. With keys at
  // 100, 500 and 900, an anchor of 500 leads to 100, and one of 700 to 500.
  const auto after = std::lower_bound(m_keys.begin(), m_keys.end(), m_anchor,
                                      [](const KeyEntry& entry, uint64_t offset) { return entry.offset < offset; });
  if (after == m_keys.begin()) return AVFILE_END;
  // Index arithmetic wraps below 0 to a value past the end, which ends the walk.
  return ReturnKey(static_cast<size_t>(after - m_keys.begin()) - 1, frame, -1);
}

int CAvFileReader::SeekKey(uint64_t pts) {
  if (m_infoOnly) return AVFILE_E_MODE;
  if (m_keysByPts.empty()) return AVFILE_E_NOTFOUND;
  const auto ptsOf = [this](uint32_t i) { return m_keys[i].pts; };
  // The latest key frame at or before pts; of several with that time stamp, the first in the file.
  auto it = std::upper_bound(m_keysByPts.begin(), m_keysByPts.end(), pts,
                             [&](uint64_t value, uint32_t i) { return value < ptsOf(i); });
  // For key times 0, 40, 40, 80 and pts 50, upper_bound stops at 80, found is 40, and lower_bound
  // goes back to the first 40. A pts before all keys leaves it at the earliest one.
  if (it != m_keysByPts.begin()) {
    const uint64_t found = ptsOf(*(it - 1));
    it = std::lower_bound(m_keysByPts.begin(), it, found, [&](uint32_t i, uint64_t value) { return ptsOf(i) < value; });
  }
  const KeyEntry& entry = m_keys[*it];
  // Nothing is read here. ReadFrame starts at this key frame, and BackwardKey looks before it.
  m_position = m_anchor = entry.offset;
  // Each channel waits for its next key frame, since reading now starts at an arbitrary point of
  // the other channels.
  m_needKey = 0xFF;
  return AVFILE_OK;
}

}  // namespace avfile
