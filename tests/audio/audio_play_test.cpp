/*
 * Drives an audio player with encoded voice frames and checks the PCM it hands to a captured wave
 * device, byte for byte and buffer for buffer. Frames come from the voice kit's encoder, and a
 * separate decoder run over the same frames gives the expected PCM. In nearly all tests the
 * player's own thread stays idle, so calls to Step decode and write at moments the test picks; one
 * test lets the real thread run. The capture device is shared state: it is reset around each test
 * and runs at manual pace, so buffers come back when the test finishes them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/audio_play.h"
#include "audio/cg726a_decoder.h"
#include "platform/clock.h"
#include "platform/wave.h"
#include "voice_test_signal.h"

namespace {

// A player whose thread body only waits, so that the test runs its passes itself.
class SteppedAudioPlay : public CAudioPlay {
 public:
  // Blocks until stopEvent is signalled and never calls Step, so no pass can slip in between a
  // test's input and its checks.
  int Run(int) override {
    WaitForSingleObject(stopEvent, INFINITE);
    return 0;
  }
  using CAudioPlay::Step;
};

using Bytes = std::vector<uint8_t>;

// count frames of `type` with 160 samples each, from the kit's encoder.
std::vector<Bytes> Frames(int16_t type, int count, unsigned seed = 7) {
  // One encoder state runs through the whole sequence, so each frame depends on those before it
  // and the frames decode correctly only in order, from the first.
  alignas(8) uint8_t state[HI_VOICE_STATE_BYTES] = {};
  HI_VOICE_EncReset(state, type);
  const std::vector<int16_t> signal = SpeechLikeSignal(160u * static_cast<unsigned>(count), 12000.0, seed);
  std::vector<Bytes> frames;
  for (int n = 0; n < count; ++n) {
    // Room for the largest frame: a 4-byte header plus a payload counted in 16-bit words by the
    // single byte frame[2]. At 32 kbit/s, 160 samples take 80 bytes, so frame[2] is 40 and the
    // frame shrinks to 4 + 2 * 40 = 84 bytes.
    Bytes frame(4 + 2 * 255);
    HI_VOICE_EncodeFrame(state, signal.data() + 160 * n, frame.data(), 160);
    frame.resize(4 + 2 * frame[2]);
    frames.push_back(frame);
  }
  return frames;
}

// The caller keeps first + count within frames.size(); nothing here checks it.
Bytes Concatenate(const std::vector<Bytes>& frames, size_t first, size_t count) {
  Bytes joined;
  for (size_t n = first; n < first + count; ++n) joined.insert(joined.end(), frames[n].begin(), frames[n].end());
  return joined;
}

// The PCM an independent decoder makes of the frames, one 320-byte chunk each.
std::vector<Bytes> Chunks(const std::vector<Bytes>& frames) {
  // The decoder adapts as it goes, so one instance serves all frames. The result matches the
  // player's output only if the player also got this stream from its first frame after opening.
  CG726ADecoder decoder;
  std::vector<Bytes> chunks;
  for (const Bytes& frame : frames) {
    Bytes pcm(HI_VOICE_MAX_SAMPLES * 2);
    int bytes = 0;
    decoder.Decode(frame.data(), static_cast<int>(frame.size()), reinterpret_cast<int16_t*>(pcm.data()), &bytes);
    pcm.resize(static_cast<size_t>(bytes));
    chunks.push_back(pcm);
  }
  return chunks;
}

Bytes Join(const std::vector<Bytes>& chunks, size_t first, size_t count) { return Concatenate(chunks, first, count); }

class AudioPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs without the
    // capture.
    ASSERT_TRUE(lumo::WaveCaptureEnabled()) << "run with LUMO_WAVE_CAPTURE set";
    lumo::WaveCaptureReset();
    lumo::WaveCaptureManualPace(true);
  }
  void TearDown() override { lumo::WaveCaptureReset(); }

  // Hands the device's oldest buffer back and waits until the player has it.
  static void DeviceFinishes(int count) { ASSERT_EQ(lumo::WaveCaptureFinish(count), count); }

  // Sizes in bytes of the writes so far, in order. A chunk is 160 samples of 2 bytes, 320 bytes,
  // so a full buffer of four chunks shows as 1280 and one of three as 960.
  static std::vector<size_t> WriteLengths() {
    std::vector<size_t> lengths;
    for (const Bytes& write : lumo::WaveCaptureWrites()) lengths.push_back(write.size());
    return lengths;
  }
};

TEST_F(AudioPlayTest, BuffersAreDecodedAsTheyComeAndMoreThanTheLeadStartsTheSound) {
  SteppedAudioPlay play;
  ASSERT_EQ(play.Open(), 0);
  ASSERT_TRUE(play.IsOpen());
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 11);
  bool started = false;
  // Ten chunks of 20 ms are the lead (200 ms) and no more: decoded, not yet played.
  for (int n = 0; n < 10; ++n) play.InputAudio(frames[n].data(), static_cast<int>(frames[n].size()));
  // Step takes the flag by reference and keeps its state there between passes, so one variable
  // must serve the whole playback. Repeated passes show that waiting at exactly the lead does not
  // start the sound.
  for (int pass = 0; pass < 3; ++pass) play.Step(started);
  EXPECT_EQ(play.InputQueueCount(), 0) << "received buffers are decoded at once";
  EXPECT_EQ(play.PcmQueueCount(), 10);
  EXPECT_EQ(play.PcmQueuedMs(), CAudioPlay::kLeadMs);
  EXPECT_FALSE(started);
  EXPECT_TRUE(lumo::WaveCaptureWrites().empty());

  // The eleventh chunk raises the queue from 200 to 220 ms, above the lead, and both device
  // buffers are filled in this one pass.
  play.InputAudio(frames[10].data(), 84);
  play.Step(started);
  EXPECT_TRUE(started);
  EXPECT_EQ(play.InputQueueCount(), 0);
  EXPECT_EQ(play.PcmQueueCount(), 3) << "eleven chunks, four in each buffer";
  const std::vector<Bytes> chunks = Chunks(frames);
  const std::vector<Bytes> writes = lumo::WaveCaptureWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], Join(chunks, 0, 4));
  EXPECT_EQ(writes[1], Join(chunks, 4, 4));
  play.Close();
}

TEST_F(AudioPlayTest, ReturnedBuffersCarryTheNextChunksAndWaitWhenNoneIsReady) {
  SteppedAudioPlay play;
  ASSERT_EQ(play.Open(), 0);
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 22);
  const std::vector<Bytes> chunks = Chunks(frames);
  bool started = false;
  for (int n = 0; n < 11; ++n) play.InputAudio(frames[n].data(), 84);
  play.Step(started);
  play.Step(started);  // no buffer back yet: nothing more is written
  EXPECT_EQ(WriteLengths(), (std::vector<size_t>{1280, 1280}));

  // The ASSERT inside DeviceFinishes returns from that helper alone; a failure is recorded, but
  // the test goes on.
  DeviceFinishes(1);
  play.Step(started);
  // Only three of the eleven chunks were left, so the returned buffer goes out part full: 3 * 320
  // = 960 bytes.
  EXPECT_EQ(WriteLengths(), (std::vector<size_t>{1280, 1280, 960}));
  EXPECT_EQ(lumo::WaveCaptureWrites()[2], Join(chunks, 8, 3));

  DeviceFinishes(1);
  play.Step(started);  // nothing decoded: the buffer stays back until a chunk is queued
  EXPECT_EQ(lumo::WaveCaptureWrites().size(), 3u);
  for (int n = 11; n < 22; ++n) play.InputAudio(frames[n].data(), 84);
  play.Step(started);
  EXPECT_EQ(WriteLengths(), (std::vector<size_t>{1280, 1280, 960, 1280}));
  EXPECT_EQ(lumo::WaveCaptureWrites()[3], Join(chunks, 11, 4));
  play.Close();
}

TEST_F(AudioPlayTest, BuffersThatAreNotWholeEqualFramesAreDropped) {
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 12);
  Bytes twoFrames = Concatenate(frames, 10, 2);  // 168 bytes, payloadWords 40: two frames
  Bytes notWhole = twoFrames;
  // Two frames are 2 * 84 = 168 bytes, so 170 leaves a remainder of 2.
  notWhole.resize(170);
  Bytes otherCodec(324, 0);  // a G.711 frame in a G.726 stream: refused by the chosen decoder
  otherCodec[1] = 0x01;
  otherCodec[2] = 160;
  struct DropCase {
    const Bytes* last;
    int chunksLeft;  // after the start took eight
  };
  // With the last buffer accepted, 10 + 2 = 12 chunks pass the lead and the start takes eight,
  // leaving 4. With it dropped, the ten chunks only equal the lead, nothing starts and all 10
  // stay.
  for (const DropCase& c : {DropCase{&twoFrames, 12 - 8}, DropCase{&notWhole, 10}, DropCase{&otherCodec, 10}}) {
    SteppedAudioPlay play;
    ASSERT_EQ(play.Open(), 0);
    bool started = false;
    for (int n = 0; n < 10; ++n) play.InputAudio(frames[n].data(), 84);
    play.InputAudio(c.last->data(), static_cast<int>(c.last->size()));
    play.Step(started);
    EXPECT_EQ(play.PcmQueueCount(), c.chunksLeft) << c.last->size() << " bytes";
    play.Close();
    // Wherever a test goes on after a reset, manual pace is turned on again before the next player
    // opens.
    lumo::WaveCaptureReset();
    lumo::WaveCaptureManualPace(true);
  }
}

TEST_F(AudioPlayTest, LongBuffersAreSplitAtFrameBoundaries) {
  SteppedAudioPlay play;
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 25);
  const Bytes longBuffer = Concatenate(frames, 0, 25);  // 2100 bytes: 19 + 6 frames
  // The player is still closed, so the pieces stay in the input queue and can be counted: 19 * 84
  // = 1596 and 6 * 84 = 504 bytes.
  play.InputAudio(longBuffer.data(), static_cast<int>(longBuffer.size()));
  EXPECT_EQ(play.InputQueueCount(), 2);
  Bytes ragged = longBuffer;
  // 23 frames make 1932 bytes, so 2000 ends inside a frame.
  ragged.resize(2000);
  play.InputAudio(ragged.data(), 2000);
  EXPECT_EQ(play.InputQueueCount(), 2) << "a long buffer of broken frames is dropped at once";

  ASSERT_EQ(play.Open(), 0);
  bool started = false;
  for (int n = 0; n < 9; ++n) play.InputAudio(frames[n].data(), 84);
  play.Step(started);
  EXPECT_EQ(play.PcmQueueCount(), 25 + 9 - 8) << "every frame of the long buffer decoded";
  const std::vector<Bytes> chunks = Chunks(frames);
  // Only the first write is compared. The nine frames sent again reach a decoder already adapted
  // by the long buffer, so their PCM need not equal these chunks.
  EXPECT_EQ(lumo::WaveCaptureWrites()[0], Join(chunks, 0, 4));
  play.Close();
}

TEST_F(AudioPlayTest, OverflowDropsTheOldest) {
  SteppedAudioPlay play;
  // Closed: received buffers pile up; the 1001st frees the oldest 991.
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 11);
  Bytes junk(84, 0);
  // The junk goes in first, so it is the oldest and is what the overflow removes.
  for (int n = 0; n < 991; ++n) play.InputAudio(junk.data(), 84);  // flags 0: would not decode
  for (int n = 0; n < 10; ++n) play.InputAudio(frames[n].data(), 84);
  EXPECT_EQ(play.InputQueueCount(), 10);
  ASSERT_EQ(play.Open(), 0);
  bool started = false;
  play.InputAudio(frames[10].data(), 84);
  play.Step(started);
  EXPECT_EQ(play.PcmQueueCount(), 3) << "the ten kept were the newest, all decodable";

  // The device keeps both buffers: chunks pile up; the 501st frees the oldest 491.
  const std::vector<Bytes> more = Frames(HI_VOICE_G726_32, 508, 11);
  // Three chunks are still queued, so 497 more bring the queue to exactly 500, which is kept
  // whole.
  for (int n = 0; n < 497; ++n) play.InputAudio(more[n].data(), 84);
  play.Step(started);
  EXPECT_EQ(play.PcmQueueCount(), 500);
  for (int n = 497; n < 508; ++n) play.InputAudio(more[n].data(), 84);
  play.Step(started);
  // The first of the eleven makes 501 and leaves 501 - 491 = 10; the other ten are then added.
  EXPECT_EQ(play.PcmQueueCount(), 10 + 10);
  play.Close();
}

TEST_F(AudioPlayTest, SilencedPlaysSilenceWhileChunksWait) {
  SteppedAudioPlay play;
  ASSERT_EQ(play.Open(), 0);
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 13);
  const std::vector<Bytes> chunks = Chunks(frames);
  play.silenced = 1;
  bool started = false;
  for (int n = 0; n < 11; ++n) play.InputAudio(frames[n].data(), 84);
  play.Step(started);
  const std::vector<Bytes> first = lumo::WaveCaptureWrites();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], Join(chunks, 0, 4)) << "the buffers that start playback are filled even when silenced";

  DeviceFinishes(1);
  play.Step(started);
  ASSERT_EQ(lumo::WaveCaptureWrites().size(), 3u);
  EXPECT_EQ(lumo::WaveCaptureWrites()[2], Bytes(1280, 0)) << "silence of the previous length";
  // Silence uses up no chunks: the three left after the start still wait and are written once
  // silenced is cleared.
  EXPECT_EQ(play.PcmQueueCount(), 3);

  play.silenced = 0;
  DeviceFinishes(1);
  play.Step(started);
  ASSERT_EQ(lumo::WaveCaptureWrites().size(), 4u);
  EXPECT_EQ(lumo::WaveCaptureWrites()[3], Join(chunks, 8, 3));
  play.Close();
}

TEST_F(AudioPlayTest, CloseWaitsTwentyTimesAHundredMillisecondsForAMissingNotification) {
  // Declared ahead of the players, so the clock outlives them and still serves while they are
  // destroyed.
  lumo::SimulatedClock clock;
  lumo::ScopedClock useClock(clock);
  {
    SteppedAudioPlay play;
    ASSERT_EQ(play.Open(), 0);
    play.Close();
    EXPECT_TRUE(clock.Sleeps().empty()) << "the device reported its close at once";
    EXPECT_FALSE(play.IsOpen());
  }
  // Leaves only the second player's sleeps to be counted.
  clock.ClearSleeps();
  lumo::WaveCaptureWithholdClose(true);
  SteppedAudioPlay play;
  ASSERT_EQ(play.Open(), 0);
  play.Close();
  EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(20, 100));
  EXPECT_FALSE(play.IsOpen());
  EXPECT_EQ(play.Open(), 0) << "a player left closing opens again";
  EXPECT_TRUE(play.IsOpen());
  // Must come before the last Close, so that the device reports this one.
  lumo::WaveCaptureWithholdClose(false);
  play.Close();
}

TEST_F(AudioPlayTest, AReopenedPlayerUsesOnlyItsNewDevicesBuffers) {
  SteppedAudioPlay play;
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 11);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(play.Open(), 0);
    bool started = false;
    for (int n = 0; n < 11; ++n) play.InputAudio(frames[n].data(), 84);
    // The extra passes would write the last three chunks if a buffer handed back by the previous
    // device were taken for a returned one.
    play.Step(started);
    play.Step(started);
    play.Step(started);
    // In the second round, 3 also means that the first round's leftover chunks are gone; with them
    // the count would be 3 + 11 - 8 = 6.
    EXPECT_EQ(play.PcmQueueCount(), 3) << "round " << round;
    play.Close();  // the reset hands both buffers back
  }
  EXPECT_EQ(WriteLengths(), (std::vector<size_t>{1280, 1280, 1280, 1280}));
}

// The real thread, end to end.
TEST_F(AudioPlayTest, ThePlayerThreadFeedsTheDevice) {
  CAudioPlay play;
  ASSERT_EQ(play.Open(), 0);
  const std::vector<Bytes> frames = Frames(HI_VOICE_G726_32, 11);
  const std::vector<Bytes> chunks = Chunks(frames);
  // Playback cannot start before all eleven frames are decoded, so the split into 4, 4 and 3
  // chunks does not depend on how the thread is scheduled.
  for (const Bytes& frame : frames) play.InputAudio(frame.data(), 84);
  const auto waitForWrites = [](size_t count) {
    // On a timeout the lambda returns the count reached, so the caller's comparison fails instead
    // of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lumo::WaveCaptureWrites().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return lumo::WaveCaptureWrites().size();
  };
  ASSERT_EQ(waitForWrites(2), 2u);
  // Both buffers come back, but the three remaining chunks fit in one, so exactly one more write
  // follows.
  DeviceFinishes(2);
  ASSERT_EQ(waitForWrites(3), 3u);
  EXPECT_EQ(WriteLengths(), (std::vector<size_t>{1280, 1280, 960}));
  EXPECT_EQ(lumo::WaveCaptureWrites()[2], Join(chunks, 8, 3));
  play.Close();
  EXPECT_FALSE(play.IsOpen());

  // A new open chooses the codec again: now 64-byte (24 kbit/s) frames.
  lumo::WaveCaptureReset();
  lumo::WaveCaptureManualPace(true);
  ASSERT_EQ(play.Open(), 0);
  const std::vector<Bytes> other = Frames(HI_VOICE_G726_24, 11);
  // 160 samples at 3 bits are 60 bytes, plus the 4-byte header; each frame still decodes to a
  // 320-byte chunk.
  for (const Bytes& frame : other) play.InputAudio(frame.data(), 64);
  ASSERT_EQ(waitForWrites(2), 2u);
  EXPECT_EQ(lumo::WaveCaptureWrites()[0], Join(Chunks(other), 0, 4));
  play.Close();
}

}  // namespace

// G.711 streams of 160 and of 320 samples a frame (164 and 324 bytes) are decoded.
TEST_F(AudioPlayTest, G711FramesOfBothSizesPlay) {
  // G.711 takes one byte a sample, so frame[2] is 80 or 160. Eleven frames last 220 or 440 ms,
  // both above the lead, so one pass starts playback.
  for (int16_t samples : {160, 320}) {
    alignas(8) uint8_t state[HI_VOICE_STATE_BYTES] = {};
    HI_VOICE_EncReset(state, HI_VOICE_G711U);
    const std::vector<int16_t> signal = SpeechLikeSignal(11u * static_cast<unsigned>(samples), 12000.0, 3);
    SteppedAudioPlay play;
    ASSERT_EQ(play.Open(), 0);
    for (int n = 0; n < 11; ++n) {
      Bytes frame(4 + 2 * 255);
      HI_VOICE_EncodeFrame(state, signal.data() + samples * n, frame.data(), samples);
      frame.resize(4 + 2 * static_cast<size_t>(frame[2]));
      ASSERT_EQ(frame.size(), 4u + samples);
      play.InputAudio(frame.data(), static_cast<int>(frame.size()));
    }
    bool started = false;
    play.Step(started);
    EXPECT_TRUE(started) << samples << " samples: eleven frames decoded";
    EXPECT_FALSE(lumo::WaveCaptureWrites().empty());
    play.Close();
    lumo::WaveCaptureReset();
    lumo::WaveCaptureManualPace(true);
  }
}
