// The byte reader and writer: numbers of both byte orders at every width, reads and
// writes at and past the end of their buffers, and failures that stay failed.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace {

using lumo::BeReader;
using lumo::BeWriter;
using lumo::LeReader;
using lumo::LeWriter;

// The last byte has its top bit set, so a sign or shift mistake in the highest byte shows at width
// 8.
const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

// Each row reads the first width bytes and writes the value back, holding reader and writer to the
// same bytes. For width 2, the bytes 01 02 read as 0x0201 little and 0x0102 big, and both writers
// must produce 01 02 again.
TEST(ByteIo, NumbersOfEachWidthInBothOrders) {
  const struct {
    int width;
    uint64_t little;
    uint64_t big;
  } cases[] = {
      {0, 0, 0},
      {1, 0x01, 0x01},
      {2, 0x0201, 0x0102},
      {3, 0x030201, 0x010203},
      {4, 0x04030201, 0x01020304},
      {8, 0x8807060504030201, 0x0102030405060788},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    LeReader le(kBytes);
    BeReader be(kBytes);
    EXPECT_EQ(le.Uint(c.width), c.little);
    EXPECT_EQ(be.Uint(c.width), c.big);
    EXPECT_EQ(le.Position(), static_cast<size_t>(c.width));
    EXPECT_TRUE(le.Ok() && be.Ok());

    LeWriter leOut;
    BeWriter beOut;
    leOut.Uint(c.little, c.width);
    beOut.Uint(c.big, c.width);
    const std::vector<uint8_t> expected(kBytes.begin(), kBytes.begin() + c.width);
    EXPECT_EQ(leOut.Result(), expected);
    EXPECT_EQ(beOut.Result(), expected);
  }
}

// Both sequences use up the ten bytes exactly, as 2+4+1+2+1 and as 4+2+4, so Done must hold after
// each. Little-endian FE FF is 0xFFFE, which is -2 as a signed 16-bit number, while FF FF FF 7F
// has a clear top bit and stays positive.
TEST(ByteIo, TypedReadsTakeTheirWidthAndSignedOnesKeepTheSign) {
  const std::vector<uint8_t> bytes = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x12, 0x34, 0x56, 0x78};
  LeReader le(bytes);
  EXPECT_EQ(le.I16(), -2);
  EXPECT_EQ(le.I32(), 0x7FFFFFFF);
  EXPECT_EQ(le.U8(), 0x12);
  EXPECT_EQ(le.U16(), 0x5634);
  EXPECT_EQ(le.U8(), 0x78);
  EXPECT_TRUE(le.Done());

  BeReader be(bytes);
  EXPECT_EQ(be.U32(), 0xFEFFFFFFu);
  EXPECT_EQ(be.U16(), 0xFF7F);
  EXPECT_EQ(be.U32(), 0x12345678u);
  EXPECT_TRUE(be.Done());
}

// A read fits while first + width is at most 8: 4+4 just fits, 5+4 does not, and an empty read at
// the very end succeeds.
TEST(ByteIo, AReadPastTheEndFailsReadsNothingAndStaysFailed) {
  const struct {
    size_t first;   // bytes read before
    int width;      // then this read
    bool fits;
  } cases[] = {
      {0, 8, true}, {4, 4, true}, {7, 1, true}, {8, 0, true},
      {0, 9, false}, {5, 4, false}, {8, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.width);
    LeReader in(kBytes);
    ASSERT_TRUE(in.Skip(c.first));
    const uint64_t value = in.Uint(c.width);
    EXPECT_EQ(in.Ok(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(value, 0u);
      EXPECT_EQ(in.Remaining(), 0u);
      // Once failed, even a read that would fit at the start fails.
      EXPECT_TRUE(in.Seek(0) == false && in.U8() == 0 && in.Bytes(1) == nullptr && !in.Ok());
    }
  }
}

TEST(ByteIo, BytesSkipAndSeekAreBounded) {
  LeReader in(kBytes);
  const uint8_t* run = in.Bytes(3);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run[2], 0x03);
  EXPECT_EQ(in.Rest().size(), 5u);
  EXPECT_TRUE(in.Seek(8));  // the end itself
  EXPECT_TRUE(in.Done());
  // Seeking is absolute and may go back: from 8 to 6, leaving 07 88 to read.
  EXPECT_TRUE(in.Seek(6));
  EXPECT_EQ(in.U16(), 0x8807);
  EXPECT_FALSE(in.Seek(9));
  EXPECT_FALSE(in.Ok());

  LeReader skip(kBytes);
  EXPECT_FALSE(skip.Skip(9));
  EXPECT_FALSE(skip.Ok());
}

// A failed read at an offset marks the whole reader as failed. The SIZE_MAX row catches a bounds
// check that wraps: SIZE_MAX + 2 is 1 in size_t, which would pass if the sum were compared with
// the length.
TEST(ByteIo, ReadsAtFixedOffsetsAreBoundedAndDoNotMove) {
  const struct {
    size_t at;
    int width;
    bool fits;
    uint64_t little;
  } cases[] = {
      {0, 4, true, 0x04030201}, {4, 4, true, 0x88070605}, {6, 2, true, 0x8807}, {8, 0, true, 0},
      {5, 4, false, 0}, {8, 1, false, 0}, {SIZE_MAX, 2, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    LeReader in(kBytes);
    // Moves to position 1, so that a UintAt that changed the position is noticed below.
    in.U8();
    EXPECT_EQ(in.UintAt(c.at, c.width), c.little);
    EXPECT_EQ(in.Ok(), c.fits);
    if (c.fits) {
      EXPECT_EQ(in.Position(), 1u);
    }
  }
}

TEST(ByteIo, AFixedBufferTakesWhatFitsAndNoMore) {
  uint8_t buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  BeWriter out(buffer, sizeof buffer);
  out.U32(0x01020304);
  out.U16(0x0506);
  EXPECT_TRUE(out.Ok());
  EXPECT_EQ(out.Size(), 6u);
  out.U8(0x07);  // one past the end
  EXPECT_FALSE(out.Ok());
  const uint8_t expected[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(std::equal(buffer, buffer + 6, expected));

  uint8_t small[3] = {0xAA, 0xAA, 0xAA};
  LeWriter partial(small, sizeof small);
  partial.U32(0x11223344);  // does not fit: nothing is written
  partial.U8(1);            // and nothing after it
  EXPECT_FALSE(partial.Ok());
  EXPECT_EQ(small[0], 0xAA);
  EXPECT_EQ(partial.Size(), 0u);
}

// A write at an offset only overwrites: it must neither extend the growing buffer, which stays at
// 8 bytes, nor count as appended in the fixed one, whose Size stays 0.
TEST(ByteIo, WritesAtOffsetsStayInsideTheBuffer) {
  const struct {
    size_t at;
    int width;
    bool fits;
  } cases[] = {{0, 4, true}, {4, 4, true}, {5, 4, false}, {8, 0, true}, {8, 1, false}, {SIZE_MAX, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // Appending: only over what has been written.
    LeWriter growing;
    growing.Zeros(8);
    EXPECT_EQ(growing.UintAt(c.at, 0xFFFFFFFF, c.width), c.fits);
    EXPECT_EQ(growing.Result().size(), 8u);
    // Fixed: anywhere inside the buffer, written or not.
    uint8_t buffer[8] = {};
    LeWriter fixed(buffer, sizeof buffer);
    EXPECT_EQ(fixed.UintAt(c.at, 0xFFFFFFFF, c.width), c.fits);
    EXPECT_EQ(fixed.Size(), 0u);
  }
}

TEST(ByteIo, AppendsAfterWhatTheCallersVectorHolds) {
  std::vector<uint8_t> message = {0x7E};
  LeWriter out(message);
  out.U16(0x0201);
  out.Bytes("ab", 2);
  // Offsets count from the start of the vector, including the 0x7E it already held, so offset 1 is
  // the U16 written above. 0x0403 turns its 01 02 into 03 04, and later appends still go to the
  // end.
  EXPECT_TRUE(out.U16At(1, 0x0403));  // a field filled in later
  out.I32(-1);
  EXPECT_EQ(message, (std::vector<uint8_t>{0x7E, 0x03, 0x04, 'a', 'b', 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(out.Size(), message.size());
}

// The bytes carry no types, so the reads must repeat the order and widths of the writes. The
// numbers have their top bits set to expose a lost sign or a narrowed width.
TEST(ByteIo, WhatIsWrittenReadsBack) {
  BeWriter out;
  out.U8(0xFF);
  out.U16(0xFFFE);
  out.U32(0x80000000u);
  out.U64(0xFFFFFFFFFFFFFFFFull);
  out.I16(-32768);
  out.I64(-2);
  out.Zeros(2);
  BeReader in(out.Result());
  EXPECT_EQ(in.U8(), 0xFF);
  EXPECT_EQ(in.U16(), 0xFFFE);
  EXPECT_EQ(in.U32(), 0x80000000u);
  EXPECT_EQ(in.U64(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(in.I16(), -32768);
  EXPECT_EQ(in.I64(), -2);
  EXPECT_EQ(in.U16(), 0);
  EXPECT_TRUE(in.Done());
}

}  // namespace
