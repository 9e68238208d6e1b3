// CH265 when the decoder library refuses to create a decoder. This program defines
// IHW265D_Create itself, so the engine's objects linked into it bind to this one
// instead of libhw265's: a library that always fails with the result below.

#include <gtest/gtest.h>

#include "decoders/h265.h"

namespace {
int createCalls = 0;
}  // namespace

int IHW265D_Create(IHW265D_HANDLE* handle, const IHW265D_INIT_PARAM* /*params*/) {
  ++createCalls;
  *handle = nullptr;
  return IHW265D_ERR_DECODER;
}

TEST(H265CreateFailure, SaysSoOnStandardErrorAndDecodesNothing) {
  CH265 decoder;
  testing::internal::CaptureStderr();
  const int created = decoder.Create();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to create decoder.\n");
  EXPECT_EQ(created, 0);
  EXPECT_EQ(createCalls, 1);
  EXPECT_EQ(decoder.Handle(), nullptr);
  const uint8_t unit[] = {0, 0, 0, 1, 0x40, 0x01, 0x0c};
  EXPECT_EQ(decoder.Decode(unit, sizeof unit), 0);
}
