// Files cut short, damaged in the middle, or not container files at all: every intact
// frame comes back, and what is not ours is refused with a code.

#include <gtest/gtest.h>

#include <random>

#include "avfile/avfile.h"
#include "avfile_fixtures.h"

using namespace avtest;

namespace {

// Writes one healthy container file per test, spoils a copy of its bytes in memory, saves the copy
// and reads it back through the public calls. The fixture keeps the frames it wrote and the offset
// where each record ends, so a test can aim its damage at a chosen field and work out which frames
// must survive. Damage to frames must cost those frames alone, while a file header, index or
// closing record whose checksums hold but whose fields make no sense must fail the open. Several
// tests run on a closed file and on one cut at the last frame's end, which has no index to rely
// on.
constexpr size_t HEADER = 64;
constexpr size_t RECORD = 32;
// The closing record with its own 32-byte header, the last 80 bytes of a closed file. Its fields
// therefore start RECORD bytes after its start.
constexpr size_t END_RECORD = 80;

class DamageTest : public ::testing::Test {
 protected:
  // Runs before each test, so no test sees another's damage. The file is closed before its bytes
  // are read, so intact ends with the index and the closing record. A failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    frames = SyntheticFrames(0x0B, 40);  // channels 0, 1 and 3 with sound
    ASSERT_EQ(WriteFrames(folder.Path("intact.264"), frames, 0x0B, 0), AVFILE_OK);
    intact = ReadBytes(folder.Path("intact.264"));
    ends = RecordEnds(frames);
  }
  // Writes bytes as a file and reads it back.
  std::vector<Frame> Reopen(const std::vector<uint8_t>& bytes, int* result, AVFILE_FILEINFO* info) {
    // The same file name is overwritten on each call, which works because ReadAll closes its
    // handle before it returns.
    const std::string path = folder.Path("damaged.264");
    WriteBytes(path, bytes);
    return ReadAll(path, result, info);
  }
  // Builds the expected result: the written frames in order, less those at the given indexes.
  std::vector<Frame> Without(std::initializer_list<size_t> lost) const {
    std::vector<Frame> kept;
    for (size_t i = 0; i < frames.size(); ++i)
      if (std::find(lost.begin(), lost.end(), i) == lost.end()) kept.push_back(frames[i]);
    return kept;
  }
  // Records lie back to back, so a frame starts where the one before it ends, and frame 0 starts
  // right after the file header.
  size_t StartOf(size_t frame) const { return frame ? ends[frame - 1] : HEADER; }

  TempFolder folder;
  std::vector<Frame> frames;
  std::vector<uint8_t> intact;
  std::vector<uint64_t> ends;
};

}  // namespace

// Compares each shortened file with the prefix of frames whose records fit whole. The index or the
// closing record is incomplete at every cut, so the reader has to rebuild, yet a missing tail must
// not be reported as damage.
TEST_F(DamageTest, AFileCutAnywhereOpensAndGivesEveryCompleteFrame) {
  std::vector<size_t> cuts = {HEADER, HEADER + 1, HEADER + RECORD, intact.size() - 1, intact.size() - END_RECORD,
                              intact.size() - END_RECORD - 1, ends.back(), ends.back() + 1};
  // Around every seventh record end: one byte short of it, exactly on it, and five bytes into the
  // next record's header.
  for (size_t i = 0; i < ends.size(); i += 7) cuts.insert(cuts.end(), {ends[i] - 1, ends[i], ends[i] + 5});
  for (size_t cut = HEADER; cut < intact.size(); cut += intact.size() / 97) cuts.push_back(cut);
  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(intact.size()));
    int result = -100;
    AVFILE_FILEINFO info{};
    const std::vector<Frame> read = Reopen(std::vector<uint8_t>(intact.begin(), intact.begin() + cut), &result, &info);
    ASSERT_EQ(result, AVFILE_OK);
    // Counts the record ends at or before the cut. The first frame has 6000 bytes and ends at 64 +
    // 32 + 6000 = 6096, so a cut at 6095 gives 0 complete frames, and cuts at 6096 and 6101 give
    // 1.
    const size_t complete = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    EXPECT_EQ(read, std::vector<Frame>(frames.begin(), frames.begin() + complete));
    EXPECT_EQ(info.frameCount, complete);
    EXPECT_TRUE(info.flags & AVFILE_INFO_REBUILT);
    EXPECT_FALSE(info.flags & AVFILE_INFO_DAMAGED);
    // A cut on a boundary leaves no partial record behind, so the file is unclosed but not torn.
    const bool onBoundary = cut == HEADER || std::binary_search(ends.begin(), ends.end(), cut);
    // Past the last frame the cut falls into the index or the closing record, and the torn flag is
    // left unchecked there.
    if (cut <= ends.back()) {
      EXPECT_EQ(!!(info.flags & AVFILE_INFO_TORN), !onBoundary);
    }
  }
}

TEST_F(DamageTest, TheIntactFileAndOneCutInsideItsHeaderAreTheTwoEnds) {
  int result = -100;
  AVFILE_FILEINFO info{};
  EXPECT_EQ(Reopen(intact, &result, &info), frames);
  EXPECT_EQ(info.flags, AVFILE_INFO_INDEXED);
  // With fewer than 64 bytes there is no whole file header, so the open itself fails instead of
  // giving an empty recording.
  for (const size_t cut : {size_t{0}, size_t{1}, HEADER - 1}) {
    Reopen(std::vector<uint8_t>(intact.begin(), intact.begin() + cut), &result, &info);
    EXPECT_EQ(result, AVFILE_E_FORMAT) << "cut at " << cut;
  }
}

// Each case spoils one stretch of the file, which must count as a single damaged region even where
// it covers two frames.
TEST_F(DamageTest, ADamagedFrameInTheMiddleIsSkippedToTheNextGoodOne) {
  const size_t k = 57;  // a picture in the middle
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::vector<Frame> expected;
  };
  const size_t at = StartOf(k);
  // The lambdas hold at, k and ends by reference and run later on a fresh copy of the file. The
  // length case flips a bit in the second byte of the length field, which moves the claimed size
  // by 256. The stretch case leaves the header of frame k whole but wipes that of frame k + 1, so
  // both are lost.
  const std::vector<Case> cases = {
      {"a payload byte", [&](auto& b) { b[at + RECORD + 10] ^= 0x40; }, Without({k})},
      {"the marker", [&](auto& b) { b[at] = 'X'; }, Without({k})},
      {"the length", [&](auto& b) { b[at + 9] ^= 0x01; }, Without({k})},
      {"an absurd length with its header checksum made to fit",
       [&](auto& b) {
         Put32(b, at + 8, 0x7FFFFFF0);
         // With the checksums made to fit, the length itself is the only thing left to give the
         // record away.
         SealRecord(b, at);
       },
       Without({k})},
      {"a stretch over two frames", [&](auto& b) { std::fill(b.begin() + at + 40, b.begin() + ends[k] + 40, 0xEE); },
       Without({k, k + 1})},
      {"a false marker in the garbage", [&](auto& b) {
         std::fill(b.begin() + at, b.begin() + ends[k], 0);
         // The marker sits 7 bytes into the zeroed record with only zeros after it, so a search
         // that finds it must reject it and go on to the next real record.
         std::copy_n("AVFR", 4, b.begin() + at + 7);
       },
       Without({k})},
  };
  for (const bool closed : {true, false}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.name) + (closed ? ", closed file" : ", unclosed file"));
      std::vector<uint8_t> bytes = intact;
      // Drops the index and the closing record, so the reader has to find the frames by scanning.
      if (!closed) bytes.resize(ends.back());
      test.damage(bytes);
      int result = -100;
      AVFILE_FILEINFO info{};
      EXPECT_EQ(Reopen(bytes, &result, &info), test.expected);
      ASSERT_EQ(result, AVFILE_OK);
      EXPECT_TRUE(info.flags & AVFILE_INFO_DAMAGED);
      EXPECT_EQ(info.damagedRegions, 1u);
      if (!closed) {
        EXPECT_EQ(info.frameCount, test.expected.size()) << "the scan counts intact frames only";
      }
    }
  }
}

// The reader checks the frames of each stretch it reads together; damage in any of
// them, in a later stretch too, still costs exactly the damaged frames.
TEST_F(DamageTest, DamagedFramesAcrossALongFileCostOnlyThemselves) {
  const std::vector<Frame> many = SyntheticFrames(0xFF, 300);  // about 3 MB: a dozen stretches
  const std::vector<uint64_t> manyEnds = RecordEnds(many);
  ASSERT_EQ(WriteFrames(folder.Path("long.264"), many, 0xFF, 0), AVFILE_OK);
  const std::vector<uint8_t> longIntact = ReadBytes(folder.Path("long.264"));
  const auto without = [&](std::initializer_list<size_t> lost) {
    std::vector<Frame> kept;
    for (size_t i = 0; i < many.size(); ++i)
      if (std::find(lost.begin(), lost.end(), i) == lost.end()) kept.push_back(many[i]);
    return kept;
  };
  struct Case {
    const char* name;
    std::vector<size_t> damaged;  // frames whose last payload byte is changed
    std::vector<Frame> expected;
  };
  const size_t n = many.size();
  // Here n is 300 pictures x 8 channels x 2 = 4800. The damaged frames of a case are never
  // neighbours, for example 2400 and 2403, so each forms a region of its own and the region count
  // equals the number of damaged frames.
  const std::vector<Case> cases = {
      {"one frame far into the file", {n * 3 / 4}, without({n * 3 / 4})},
      {"two frames of one stretch", {n / 2, n / 2 + 3}, without({n / 2, n / 2 + 3})},
      {"frames in three stretches", {n / 5, n / 2, n - 2}, without({n / 5, n / 2, n - 2})},
  };
  for (const bool closed : {true, false}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.name) + (closed ? ", closed file" : ", unclosed file"));
      std::vector<uint8_t> bytes = longIntact;
      if (!closed) bytes.resize(manyEnds.back());
      // A record's end offset is one past its payload, so this changes the last payload byte and
      // leaves the header whole.
      for (const size_t frame : test.damaged) bytes[manyEnds[frame] - 1] ^= 0x01;
      int result = -100;
      AVFILE_FILEINFO info{};
      EXPECT_EQ(Reopen(bytes, &result, &info), test.expected);
      EXPECT_EQ(result, AVFILE_OK);
      EXPECT_EQ(info.damagedRegions, test.damaged.size());
    }
  }
}

// A seek away from frames checked together, into a stretch whose check fails, and a
// seek back: the frames met after it are read and checked afresh.
TEST_F(DamageTest, ASeekBackAfterADamagedStretchReadsTheFramesAfresh) {
  const std::vector<Frame> many = SyntheticFrames(0x01, 250);  // about 370 KB: past the first stretch
  const std::vector<uint64_t> manyEnds = RecordEnds(many);
  std::vector<size_t> keys;
  for (size_t i = 0; i < many.size(); ++i)
    if (many[i].type == AVFILE_FRAME_VIDEO_KEY) keys.push_back(i);
  // Each picture is followed by a voice frame and every 25th picture is a key frame, so these are
  // frames 100 and 400.
  const size_t early = keys[2], late = keys[8];  // in the first stretch read, and past it
  // These two checks hold the test to its purpose: if the frame sizes change, it fails here
  // instead of quietly seeking within one stretch.
  ASSERT_LT(manyEnds[early], 200000u);
  ASSERT_GT(manyEnds[late - 1], 300000u);
  ASSERT_EQ(WriteFrames(folder.Path("long.264"), many, 0x01, 0), AVFILE_OK);
  std::vector<uint8_t> bytes = ReadBytes(folder.Path("long.264"));
  bytes[manyEnds[late + 1] - 1] ^= 0x01;  // the frame after the late key frame
  WriteBytes(folder.Path("long.264"), bytes);

  int handle = 0;
  ASSERT_EQ(AVFILE_FEOpenFile(folder.Path("long.264").c_str(), 0, nullptr, 0, 0, &handle), AVFILE_OK);
  AVFILE_FRAME frame{};
  // Reads up to, but not including, the early key frame, so that frame is next when the seek away
  // happens.
  for (size_t i = 0; i < early; ++i) ASSERT_EQ(AVFILE_FEReadFrame(handle, &frame, nullptr), AVFILE_OK);
  // An ASSERT that fails in this lambda only leaves the lambda. The time is passed to the seek as
  // its low and high 32 bits.
  const auto seekAndRead = [&](size_t key) {
    const uint64_t pts = many[key].pts;
    ASSERT_EQ(AVFILE_FESeekIFrame(handle, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32)), AVFILE_OK);
    ASSERT_EQ(AVFILE_FEReadFrame(handle, &frame, nullptr), AVFILE_OK);
    EXPECT_EQ(frame.pts, pts);
    EXPECT_EQ(frame.type, AVFILE_FRAME_VIDEO_KEY);
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), many[key].bytes);
  };
  seekAndRead(late);
  seekAndRead(early);
  // Reading on after the seek back must give the frame after the early key frame, not one left
  // from the late stretch.
  ASSERT_EQ(AVFILE_FEReadFrame(handle, &frame, nullptr), AVFILE_OK);
  EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), many[early + 1].bytes);
  AVFILE_FECloseFile(handle);
}

TEST_F(DamageTest, ADamagedKeyFrameIsPassedOverByTheKeyFrameCalls) {
  std::vector<size_t> keys;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].type == AVFILE_FRAME_VIDEO_KEY) keys.push_back(i);
  ASSERT_GE(keys.size(), 4u);
  std::vector<uint8_t> bytes = intact;
  // Changes a payload byte, so the record header and the index still describe this key frame and
  // only its payload checksum can reveal the damage.
  bytes[StartOf(keys[1]) + RECORD + 3] ^= 1;
  const std::string path = folder.Path("badkey.264");
  WriteBytes(path, bytes);
  int handle = 0;
  ASSERT_EQ(AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle), AVFILE_OK);
  AVFILE_FRAME frame{};
  std::vector<uint64_t> forward;
  while (AVFILE_FEForwardIFrame(handle, &frame, nullptr) == AVFILE_OK) forward.push_back(frame.pts + frame.channel);
  // Key frames of one picture share a time, so the channel is added to tell them apart. Forward
  // this gives 5000000, 5000003, 6000000, 6000001, 6000003, with 5000001 missing as the damaged
  // one.
  std::vector<uint64_t> expected;
  for (size_t i = 0; i < keys.size(); ++i)
    if (i != 1) expected.push_back(frames[keys[i]].pts + frames[keys[i]].channel);
  EXPECT_EQ(forward, expected);
  std::vector<uint64_t> backward;
  while (AVFILE_FEBackwardIFrame(handle, &frame, nullptr) == AVFILE_OK) backward.push_back(frame.pts + frame.channel);
  std::reverse(expected.begin(), expected.end());
  expected.erase(expected.begin());  // the walk starts before the last key frame returned
  EXPECT_EQ(backward, expected);
  EXPECT_EQ(AVFILE_FECloseFile(handle), AVFILE_OK);
}

// The index is not resealed, so its checksum fails and the reader falls back on the frames. An
// index whose checksum holds but whose entries are wrong is refused instead, as the next test
// shows.
TEST_F(DamageTest, ADamagedIndexIsRebuiltFromTheFrames) {
  std::vector<uint8_t> bytes = intact;
  bytes[ends.back() + RECORD + 5] ^= 0x10;  // inside the index entries
  int result = -100;
  AVFILE_FILEINFO info{};
  EXPECT_EQ(Reopen(bytes, &result, &info), frames);
  EXPECT_EQ(result, AVFILE_OK);
  EXPECT_TRUE(info.flags & AVFILE_INFO_REBUILT);
  EXPECT_EQ(info.frameCount, frames.size());
}

TEST_F(DamageTest, FilesThatAreNotOursOrContradictThemselvesAreRefused) {
  // The fixed seed gives the same noise on every run.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(1 << 20);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  const size_t endAt = intact.size() - END_RECORD;
  const size_t indexAt = ends.back();
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
  };
  // Each forged case changes one field and then reseals the header or record, so the refusal must
  // come from the field's value and not from a checksum. Index entries are 24 bytes long, with the
  // frame's offset first and the channel at byte 16. The out-of-order case sets the second entry's
  // offset to 64, where the first frame of the file starts.
  const std::vector<Case> cases = {
      {"empty", [] { return std::vector<uint8_t>(); }},
      {"ten random bytes", [&] { return std::vector<uint8_t>(noise.begin(), noise.begin() + 10); }},
      {"a mebibyte of random bytes", [&] { return noise; }},
      {"zeros", [] { return std::vector<uint8_t>(4096, 0); }},
      {"another magic", [&] { auto b = intact; b[3] = 'X'; SealFileHeader(b); return b; }},
      {"a header checksum that does not hold", [&] { auto b = intact; b[30] ^= 1; return b; }},
      {"version 2", [&] { auto b = intact; b[8] = 2; SealFileHeader(b); return b; }},
      {"a header size of 65535", [&] { auto b = intact; b[10] = b[11] = 0xFF; SealFileHeader(b); return b; }},
      {"a channel mask beyond eight channels", [&] { auto b = intact; b[17] = 1; SealFileHeader(b); return b; }},
      {"a closing record with a huge key count",
       [&] { auto b = intact; Put32(b, endAt + RECORD + 8, 0xFFFFFFF0); SealRecord(b, endAt); return b; }},
      {"a closing record with a huge frame count",
       [&] { auto b = intact; Put32(b, endAt + RECORD + 12, 0xFFFFFFF0); SealRecord(b, endAt); return b; }},
      {"a closing record whose index lies past the end",
       [&] { auto b = intact; Put64(b, endAt + RECORD, 1ull << 60); SealRecord(b, endAt); return b; }},
      {"an index entry on channel 9",
       [&] { auto b = intact; Put32(b, indexAt + RECORD + 16, 9); SealRecord(b, indexAt); return b; }},
      {"an index entry past the frames",
       [&] { auto b = intact; Put64(b, indexAt + RECORD, indexAt + 8); SealRecord(b, indexAt); return b; }},
      {"index entries out of order",
       [&] { auto b = intact; Put64(b, indexAt + RECORD + 24, 64); SealRecord(b, indexAt); return b; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int result = -100;
    EXPECT_TRUE(Reopen(test.bytes(), &result, nullptr).empty());
    // ReadAll also returns no frames for a file that opens empty, so the code is what proves the
    // refusal.
    EXPECT_EQ(result, AVFILE_E_FORMAT);
  }
}

TEST_F(DamageTest, AHeaderFollowedByGarbageOpensEmptyAsATornRecording) {
  std::vector<uint8_t> bytes(intact.begin(), intact.begin() + HEADER);
  // Only the bytes added after the header take the fill value, and no record marker occurs among
  // them.
  bytes.resize(HEADER + 5000, 0xA5);
  int result = -100;
  AVFILE_FILEINFO info{};
  EXPECT_TRUE(Reopen(bytes, &result, &info).empty());
  EXPECT_EQ(result, AVFILE_OK);
  EXPECT_EQ(info.frameCount, 0u);
  EXPECT_EQ(info.channelMask, 0x0B) << "the declared channels";
  EXPECT_TRUE(info.flags & AVFILE_INFO_TORN);
}
