// libhw265 through its C interface: creation parameters, the caller's heap and log
// functions, the input and output records and the end of a stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw265/hw265.h"
#include "test_decoder.h"
#include "test_streams.h"

namespace {

// Drives the library through its C functions and checks result codes, the output record and the
// calls it makes back to its owner. A test takes these default parameters, changes the fields it
// is about, creates a decoder into the fixture's handle and feeds it units; each call leaves its
// record in the fixture for the checks that follow. The defaults leave the channel, the reserved
// field and the three caller functions at zero, so tests that watch the heap or the log must set
// them. The tracking functions write to the fixture through one global pointer, which is set only
// while a test runs.
IHW265D_INIT_PARAM DefaultParams() {
  IHW265D_INIT_PARAM params{};
  params.maxWidth = 1920;
  params.maxHeight = 1080;
  params.maxPendingPictures = 4;
  params.threadCount = 1;
  params.outputFormat = IHW265D_FORMAT_I420;
  return params;
}

// What the library did with the caller's functions.
struct CallerSide {
  std::vector<uint32_t> channels;  // channelId of every allocate, release and log call
  std::vector<void*> allocated;
  std::vector<void*> released;
  std::vector<std::string> errors;
};
// The callbacks receive a channel number but no context pointer, so they find the running test's
// record here. They must not be called while this is null.
CallerSide* theCaller = nullptr;

void* TrackedAllocate(uint32_t channelId, uint32_t size) {
  theCaller->channels.push_back(channelId);
  void* memory = std::malloc(size);
  theCaller->allocated.push_back(memory);
  return memory;
}
void TrackedRelease(uint32_t channelId, void* memory) {
  theCaller->channels.push_back(channelId);
  theCaller->released.push_back(memory);
  std::free(memory);
}
void TrackedLog(uint32_t channelId, uint32_t level, const char* message) {
  theCaller->channels.push_back(channelId);
  // Lower levels leave only their channel behind; the text is kept for errors alone.
  if (level == IHW265D_LOG_ERROR) theCaller->errors.push_back(message);
}

// Owns one decoder and the last output record. The handle stays null until a test creates a
// decoder, and whatever it holds at the end is deleted in TearDown, so a test that deletes the
// decoder itself must null the handle.
class Hw265Test : public testing::Test {
 protected:
  void SetUp() override { theCaller = &caller; }
  void TearDown() override {
    // Deleting comes first: the release function still writes through theCaller. A null handle is
    // accepted, so tests that never created a decoder need no special case.
    IHW265D_Delete(handle);
    theCaller = nullptr;
  }
  // Returns the library's own result code. The input record starts zeroed, so only the stream,
  // length and flags differ from zero.
  int Decode(const AccessUnit& unit, uint32_t flags = 0) {
    IHW265D_INARGS in{};
    in.stream = unit.data();
    in.length = static_cast<uint32_t>(unit.size());
    in.flags = flags;
    return IHW265D_DecodeAU(handle, &in, &out);
  }
  // An empty unit is valid only together with this flag; without it the library reports an
  // argument error.
  int EndOfStream() { return Decode(AccessUnit(), IHW265D_FLAG_END_OF_STREAM); }

  CallerSide caller;
  IHW265D_HANDLE handle = nullptr;
  IHW265D_OUTARGS out{};
};

TEST_F(Hw265Test, CreationParametersOutOfRangeAreRefused) {
  struct Case {
    const char* name;
    // Each function spoils one field of otherwise valid parameters, so a refusal can only come
    // from that field. The values sit just outside the range, such as 17 pending pictures or a
    // width of 8193. The last two show that allocate and release must be given together or not at
    // all.
    void (*change)(IHW265D_INIT_PARAM&);
  } cases[] = {
      {"width 0", [](IHW265D_INIT_PARAM& p) { p.maxWidth = 0; }},
      {"width 8193", [](IHW265D_INIT_PARAM& p) { p.maxWidth = 8193; }},
      {"height 0", [](IHW265D_INIT_PARAM& p) { p.maxHeight = 0; }},
      {"pending 0", [](IHW265D_INIT_PARAM& p) { p.maxPendingPictures = 0; }},
      {"pending 17", [](IHW265D_INIT_PARAM& p) { p.maxPendingPictures = 17; }},
      {"threads 0", [](IHW265D_INIT_PARAM& p) { p.threadCount = 0; }},
      {"threads 17", [](IHW265D_INIT_PARAM& p) { p.threadCount = 17; }},
      {"format 0", [](IHW265D_INIT_PARAM& p) { p.outputFormat = 0; }},
      {"format 2", [](IHW265D_INIT_PARAM& p) { p.outputFormat = 2; }},
      {"reserved", [](IHW265D_INIT_PARAM& p) { p.reserved = 1; }},
      {"allocate alone", [](IHW265D_INIT_PARAM& p) { p.allocate = TrackedAllocate; }},
      {"release alone", [](IHW265D_INIT_PARAM& p) { p.release = TrackedRelease; }},
  };
  for (const Case& c : cases) {
    IHW265D_INIT_PARAM params = DefaultParams();
    c.change(params);
    // Starts as a non-null dummy so that the null check below proves Create wrote to it.
    IHW265D_HANDLE refused = reinterpret_cast<IHW265D_HANDLE>(1);
    EXPECT_EQ(IHW265D_Create(&refused, &params), IHW265D_ERR_ARGUMENT) << c.name;
    EXPECT_EQ(refused, nullptr) << c.name;
  }
  IHW265D_INIT_PARAM params = DefaultParams();
  EXPECT_EQ(IHW265D_Create(nullptr, &params), IHW265D_ERR_ARGUMENT);
  EXPECT_EQ(IHW265D_Create(&handle, nullptr), IHW265D_ERR_ARGUMENT);
  // The "allocate alone" case passed a working allocator, so an empty list means the refusal came
  // before any memory was requested.
  EXPECT_EQ(caller.allocated.size(), 0u);
}

TEST_F(Hw265Test, TheDecoderLivesOnTheCallersHeap) {
  IHW265D_INIT_PARAM params = DefaultParams();
  params.channelId = 7;
  params.allocate = TrackedAllocate;
  params.release = TrackedRelease;
  params.log = TrackedLog;
  ASSERT_EQ(IHW265D_Create(&handle, &params), IHW265D_OK);
  ASSERT_EQ(caller.allocated.size(), 1u);
  // The handle is the address of the single block obtained from the caller, not a separate token.
  EXPECT_EQ(handle, caller.allocated[0]);
  EXPECT_EQ(IHW265D_Delete(handle), IHW265D_OK);
  // Without this TearDown would delete the same decoder a second time.
  handle = nullptr;
  ASSERT_EQ(caller.released.size(), 1u);
  EXPECT_EQ(caller.released[0], caller.allocated[0]);
  // Covers allocate, release and any log call: all must carry the channel given at creation.
  for (uint32_t channel : caller.channels) EXPECT_EQ(channel, 7u);
  EXPECT_EQ(IHW265D_Delete(nullptr), IHW265D_OK);
}

TEST_F(Hw265Test, BadDecodeArgumentsAreRefused) {
  const TestStream& stream = GetTestStream({StreamCodec::H265, 704, 576, 30});
  IHW265D_INIT_PARAM params = DefaultParams();
  ASSERT_EQ(IHW265D_Create(&handle, &params), IHW265D_OK);
  // Filled by hand because the fixture's Decode always passes valid record pointers.
  IHW265D_INARGS in{};
  in.stream = stream.units[0].data();
  in.length = static_cast<uint32_t>(stream.units[0].size());
  EXPECT_EQ(IHW265D_DecodeAU(nullptr, &in, &out), IHW265D_ERR_ARGUMENT);
  EXPECT_EQ(IHW265D_DecodeAU(handle, nullptr, &out), IHW265D_ERR_ARGUMENT);
  EXPECT_EQ(IHW265D_DecodeAU(handle, &in, nullptr), IHW265D_ERR_ARGUMENT);
  EXPECT_EQ(Decode(AccessUnit()), IHW265D_ERR_ARGUMENT) << "an empty unit without the end-of-stream flag";
  EXPECT_EQ(Decode(stream.units[0], 2), IHW265D_ERR_ARGUMENT) << "an unknown flag";
  EXPECT_EQ(Decode(stream.units[0]), IHW265D_OK) << "the decoder is untouched";
}

// The fields of the output record, with one and with four decoding threads giving
// ffmpeg's pictures.
TEST_F(Hw265Test, OutputRecordDescribesEachPicture) {
  const TestStream& stream = GetTestStream({StreamCodec::H265, 704, 576, 30});
  for (uint32_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // Does nothing in the first round, where the handle is null; in the second it frees the
    // one-thread decoder before Create overwrites the handle. TearDown frees the last one.
    IHW265D_Delete(handle);
    IHW265D_INIT_PARAM params = DefaultParams();
    params.channelId = 3;
    params.threadCount = threads;
    ASSERT_EQ(IHW265D_Create(&handle, &params), IHW265D_OK);
    for (size_t i = 0; i < stream.units.size(); ++i) {
      ASSERT_EQ(Decode(stream.units[i]), IHW265D_OK) << "unit " << i;
      EXPECT_EQ(out.channelId, 3u);
      EXPECT_EQ(out.bytesConsumed, stream.units[i].size());
      // A running count that starts at 1, so unit 0 reports 1 and unit 29 reports 30. The
      // end-of-stream call after unit 3 must not restart it: unit 4 still reports 5.
      EXPECT_EQ(out.pictureCount, i + 1);
      EXPECT_EQ(out.outputFormat, static_cast<uint32_t>(IHW265D_FORMAT_I420));
      // Key frames sit at multiples of the interval; with an interval of 12 they would be units 0,
      // 12 and 24.
      const bool key = i % static_cast<size_t>(stream.recipe.keyInterval) == 0;
      EXPECT_EQ(out.keyFrame, key ? 1u : 0u) << "unit " << i;
      EXPECT_EQ(out.frameType, key ? uint32_t{IHW265D_FRAME_I} : uint32_t{IHW265D_FRAME_P}) << "unit " << i;
      EXPECT_EQ(out.errorFlags, 0u);
      ASSERT_EQ(out.width, 704u);
      ASSERT_EQ(out.height, 576u);
      PictureView view;
      view.width = 704;
      view.height = 576;
      view.plane[0] = out.y;
      view.plane[1] = out.u;
      view.plane[2] = out.v;
      view.stride[0] = static_cast<int>(out.lumaStride);
      // The record has one stride for both chroma planes.
      view.stride[1] = view.stride[2] = static_cast<int>(out.chromaStride);
      ASSERT_TRUE(SameBytes(PackPicture(view), stream.ReferencePicture(i), stream.PictureSize())) << "picture " << i;
      // Nothing is held back without reordering: the stream goes on untouched.
      if (i == 3) {
        ASSERT_EQ(EndOfStream(), IHW265D_END_OF_STREAM);
      }
    }
    EXPECT_EQ(EndOfStream(), IHW265D_END_OF_STREAM);
  }
}

// Reordering: units first give no picture, the end of the stream gives the held-back
// ones, and then the decoder takes a new stream.
TEST_F(Hw265Test, EndOfStreamHandsOutTheHeldBackPictures) {
  // 24 pictures, a key frame every 12 and 3 B-frames, which make decoding order differ from
  // display order.
  const TestStream& stream = GetTestStream({StreamCodec::H265, 704, 576, 24, 12, 3});
  IHW265D_INIT_PARAM params = DefaultParams();
  ASSERT_EQ(IHW265D_Create(&handle, &params), IHW265D_OK);
  // The second pass uses the same decoder without creating it again, so draining must leave it
  // ready for a new stream.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    uint32_t pictures = 0;
    // Even the key frame is withheld at first, as the decoder allows for pictures that come later
    // in the stream but earlier on display.
    EXPECT_EQ(Decode(stream.units[0]), IHW265D_NEED_MORE_BITS);
    EXPECT_EQ(out.bytesConsumed, stream.units[0].size()) << "the unit is taken though no picture came out";
    // Adds 1 for a unit that gave a picture and 0 for any other result; a lost picture shows up in
    // the total below.
    for (size_t i = 1; i < stream.units.size(); ++i) pictures += Decode(stream.units[i]) == IHW265D_OK;
    int result = IHW265D_OK;
    while ((result = EndOfStream()) == IHW265D_OK) ++pictures;
    // The loop stops at any result other than a picture, so this tells a proper end from an error.
    EXPECT_EQ(result, IHW265D_END_OF_STREAM);
    EXPECT_EQ(pictures, 24u);
    // The final call clears the record, which is why the pictures are counted in a local variable.
    EXPECT_EQ(out.pictureCount, 0u) << "cleared with no picture";
  }
}

TEST_F(Hw265Test, PicturesBeyondTheMaximaAreRefusedAndLogged) {
  const TestStream& stream = GetTestStream({StreamCodec::H265, 704, 576, 30});
  IHW265D_INIT_PARAM params = DefaultParams();
  params.maxWidth = 704;
  // The width of 704 just fits, so the refusal comes from the height alone: 576 against 480.
  params.maxHeight = 480;
  params.log = TrackedLog;
  ASSERT_EQ(IHW265D_Create(&handle, &params), IHW265D_OK);
  EXPECT_EQ(Decode(stream.units[0]), IHW265D_ERR_PICTURE_SIZE);
  EXPECT_EQ(out.y, nullptr);
  ASSERT_EQ(caller.errors.size(), 1u);
  // The message must name the size of the refused picture, not the limits.
  EXPECT_NE(caller.errors[0].find("704 x 576"), std::string::npos) << caller.errors[0];
}

TEST_F(Hw265Test, PicturesOfOtherFormatsAreRefused) {
  StreamRecipe recipe{StreamCodec::H265, 352, 288, 3};
  // 352 x 288 is well within the maxima, which leaves the 4:2:2 chroma as the reason for the
  // refusal.
  recipe.pixelFormat = "yuv422p";
  const TestStream& stream = GetTestStream(recipe);
  IHW265D_INIT_PARAM params = DefaultParams();
  ASSERT_EQ(IHW265D_Create(&handle, &params), IHW265D_OK);
  EXPECT_EQ(Decode(stream.units[0]), IHW265D_ERR_PICTURE_FORMAT);
}

TEST_F(Hw265Test, ForeignDataIsRefusedAndTheDecoderGoesOn) {
  const TestStream& h264 = GetTestStream({StreamCodec::H264, 704, 576, 30});
  const TestStream& h265 = GetTestStream({StreamCodec::H265, 704, 576, 30});
  IHW265D_INIT_PARAM params = DefaultParams();
  ASSERT_EQ(IHW265D_Create(&handle, &params), IHW265D_OK);
  for (const AccessUnit& unit : h264.units) {
    const int result = Decode(unit);
    // Either the unit holds nothing the decoder can use or it is reported as a bad stream; a
    // picture or any other error fails the test.
    EXPECT_TRUE(result == IHW265D_NEED_MORE_BITS || result == IHW265D_ERR_STREAM) << result;
  }
  // No new decoder is created in between: the first H.265 key frame must decode at once after all
  // the foreign units.
  EXPECT_EQ(Decode(h265.units[0]), IHW265D_OK);
}

}  // namespace
