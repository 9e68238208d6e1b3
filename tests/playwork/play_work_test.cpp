/*
 * Runs the decode engine and its play workers on coded test streams and judges them by what a host
 * can observe: pixels in memory windows, snapshots, time stamps, queue lengths and captured sound.
 * Most streams are the 25 ramp pictures, whose grey level tells which picture is shown. Frames are
 * fed from the test's thread while a worker thread decodes and paces them, so results are polled
 * with WaitUntil. Where timing matters a test installs its own clock before it opens a channel: a
 * simulated one records the sleeps, and a scripted one can also stop the worker inside a sleep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/decode_chan.h"
#include "engine/play_shared.h"
#include "engine_harness.h"
#include "jpeg_reader.h"
#include "lumo/hi_voice.h"
#include "platform/clock.h"
#include "platform/wave.h"

using namespace playwork_test;

namespace {

// In microseconds, as are all time stamps here, and well away from 0 so that code taking them for
// times since the start would stand out.
constexpr uint64_t BASE_PTS = 7'000'000'000;

// A simulated clock that lets a test act inside every sleep (before time moves on).
class ScriptedClock : public lumo::Clock {
 public:
  uint64_t NowMs() override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nowMs;
  }
  void SleepMs(uint32_t ms) override {
    // Called before the lock is taken, so the callback may block for long, as with Gate, while
    // other threads still read the time. Time moves on and the sleep is recorded only after it
    // returns.
    if (onSleep) onSleep(ms);
    std::lock_guard<std::mutex> guard(m_lock);
    m_nowMs += ms;
    m_sleeps.push_back(ms);
  }
  // The worker's pacing waits: a sleep to the deadline, without the worker's lock.
  void WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs) override {
    // NowMs takes and releases the clock's own lock, which is not recursive and must not be held
    // here. A deadline already reached returns without recording a sleep, so an empty list of
    // sleeps means that nothing was waited for.
    const uint64_t now = NowMs();
    if (deadlineMs <= now) return;
    // The worker's lock is given up for the whole sleep, as a real condition variable would do,
    // and is held again on return because the caller relies on that. Notifications are not looked
    // at, so a wait runs its full length once it has begun.
    lock.unlock();
    SleepMs(static_cast<uint32_t>(deadlineMs - now));
    lock.lock();
  }
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sleeps;
  }
  std::function<void(uint32_t)> onSleep;  // set before the clock is installed

 private:
  std::mutex m_lock;  // guards both fields; any thread
  uint64_t m_nowMs = 5000;
  std::vector<uint32_t> m_sleeps;
};

// A gate the worker's pacing sleeps wait at until the test opens it.
class Gate {
 public:
  // Once opened the gate stays open, so later sleeps pass straight through. The predicate also
  // covers a gate opened before anyone waits.
  void Pass() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_open; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

int CentreRampPicture(const MemoryWindow& window) {
  const RECT client = window.ClientRect();
  return NearestRampPicture(GreyAt(window, client.right / 2, client.bottom / 2));
}

// The ramp picture in the middle of a JPEG snapshot, or -1 when there is none.
int SnapshotRampPicture(CLumo_Decode* engine, int index) {
  const std::string path = TempPath("ramp.jpg");
  // A failed snapshot returns before the file is read, so an older ramp.jpg cannot be mistaken for
  // a new one.
  if (engine->Snapshot(index, path.c_str()) != 0) return -1;
  const JpegImage image = ReadJpeg(path);
  if (!image.Valid()) return -1;
  const uint8_t* pixel = image.Pixel(image.width / 2, image.height / 2);
  return NearestRampPicture((pixel[0] + pixel[1] + pixel[2]) / 3);
}

// The window shows the picture squeezed into its client area less 2 pixels a side; the
// snapshot keeps the picture's own size. The percentage of 15 x 15 places
// where both show about the same colour.
int AgreeingPercent(const MemoryWindow& window, const JpegImage& image) {
  const RECT client = window.ClientRect();
  const int shownWidth = client.right - 4, shownHeight = client.bottom - 4;
  int close = 0, points = 0;
  for (int gy = 1; gy < 16; ++gy)
    for (int gx = 1; gx < 16; ++gx) {
      // Places lie at 1/16 to 15/16 of the picture, which keeps them off its border. For a 704
      // wide picture in a 352 wide window, place 8 is column 352 in the JPEG and 2 + 352 x 348 /
      // 704 = 176 in the window.
      const int jx = gx * image.width / 16, jy = gy * image.height / 16;
      const uint8_t* jpeg = image.Pixel(jx, jy);
      const uint32_t shown = window.Pixel(2 + jx * shownWidth / image.width, 2 + jy * shownHeight / image.height);
      const int red = static_cast<int>(shown >> 16 & 0xFF), green = static_cast<int>(shown >> 8 & 0xFF),
                blue = static_cast<int>(shown & 0xFF);
      ++points;
      // The tolerance absorbs the loss from scaling and JPEG coding. Places next to a colour
      // border can still land on different sides of it, which is why callers ask for a percentage
      // and not for every place.
      if (std::abs(jpeg[0] - red) <= 40 && std::abs(jpeg[1] - green) <= 40 && std::abs(jpeg[2] - blue) <= 40) ++close;
    }
  return close * 100 / points;
}

// Voice frames of a 500 Hz tone: 160 samples of G.726 at 32 kbit/s each, 84 bytes.
std::vector<std::vector<uint8_t>> ToneFrames(int count) {
  uint8_t state[128] = {};
  HI_VOICE_EncReset(state, HI_VOICE_G726_32);
  std::vector<std::vector<uint8_t>> frames;
  int16_t pcm[160];
  // The sample number runs on across frames, so the sine has no jump where two frames meet. At
  // 8000 samples a second a frame lasts 20 ms and holds ten periods of the tone.
  for (int frame = 0; frame < count; ++frame) {
    for (int n = 0; n < 160; ++n)
      pcm[n] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500 * (frame * 160 + n) / 8000.0));
    // Sized for the largest value the length byte can have, 4 + 2 x 255 = 514 bytes, and cut
    // afterwards to what the encoder wrote. A length byte of 40 leaves 4 + 80 = 84 bytes.
    std::vector<uint8_t> bytes(4 + 2 * 255);
    HI_VOICE_EncodeFrame(state, pcm, bytes.data(), 160);
    bytes.resize(4 + 2 * static_cast<size_t>(bytes[2]));
    frames.push_back(bytes);
  }
  return frames;
}

// Wave buffers the capture sink received that hold sound, not silence.
size_t SoundfulWrites() {
  size_t count = 0;
  for (const std::vector<uint8_t>& write : lumo::WaveCaptureWrites())
    if (std::any_of(write.begin(), write.end(), [](uint8_t byte) { return byte != 0; })) ++count;
  return count;
}

class PlayWork : public EngineHarness {};

}  // namespace

// Four channels, the odd ones H.265, are each fed by a thread of their own. Every channel has its
// own range of time stamps, so a frame that ended up in the wrong channel would show in
// CurrentPts.
TEST_F(PlayWork, LiveChannelsFedFromSeveralThreadsShowTheirLastPicture) {
  const std::vector<AccessUnit> h264 = RampStream(false), h265 = RampStream(true);
  ASSERT_EQ(h264.size(), 25u);
  ASSERT_EQ(h265.size(), 25u);
  constexpr int CHANNELS = 4;
  std::vector<MemoryWindow*> windows;
  std::vector<int> indexes;
  for (int channel = 0; channel < CHANNELS; ++channel) {
    windows.push_back(&NewWindow());
    indexes.push_back(OpenLive(*windows.back(), channel % 2 == 1));
  }
  std::vector<std::thread> feeders;
  for (int channel = 0; channel < CHANNELS; ++channel)
    feeders.emplace_back([&, channel] {
      // Chosen per thread from streams that are only read, so the feeders share them without a
      // lock.
      const std::vector<AccessUnit>& units = channel % 2 ? h265 : h264;
      for (size_t n = 0; n < units.size(); ++n)
        EXPECT_EQ(Feed(engine, indexes[channel], units[n], BASE_PTS * channel + n * FRAME_US), 0);
    });
  for (std::thread& feeder : feeders) feeder.join();

  for (int channel = 0; channel < CHANNELS; ++channel) {
    // Picture 24 is the last of 25. Channel 0 starts at time stamp 0 and so ends at 24 x 40000 =
    // 960000.
    const uint64_t lastPts = BASE_PTS * channel + 24 * FRAME_US;
    // Both conditions are needed: the time stamp shows that the worker has reached the last
    // picture, the pixel that this picture is really in the window.
    EXPECT_TRUE(WaitUntil([&] {
      return Work(indexes[channel]).CurrentPts() == lastPts && CentreRampPicture(*windows[channel]) == 24;
    })) << "channel "
        << channel << " shows picture " << CentreRampPicture(*windows[channel]);
    EXPECT_EQ(Work(indexes[channel]).QueuedFrames(), 0u);
  }
}

// A live worker whose thread takes nothing off its queue, so that the queue can be
// filled at will.
class IdleLiveWork : public PlayWorker {
 public:
  // Runs on the engine's shared state but is no channel of the engine, so the engine neither feeds
  // nor closes it; the test calls Input on it directly.
  IdleLiveWork(MemoryWindow& window, PlayShared& shared) : PlayWorker(nullptr, shared) {
    SetMode(CHANNEL_MODE_LIVE);
    Start(&window, 0);
  }
  // The thread has to be stopped here, while the override of Run and the object behind it still
  // exist. In the base class's destructor this part of the object would already be gone.
  ~IdleLiveWork() override { Stop(); }
  // Waits for the stop event and returns, so a frame put on the queue stays there and queue
  // lengths can be checked exactly.
  int Run(int) override {
    WaitForSingleObject(stopEvent, INFINITE);
    return 0;
  }
};

TEST_F(PlayWork, LiveKeyFrameEmptiesItsOwnQueueOfMoreThan1000) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  const AccessUnit& key = units[0];
  auto input = [&](PlayWorker& work) {
    return work.Input(FRAME_CODE_VIDEO_KEY, key.bytes.data(), static_cast<int>(key.bytes.size()), 0);
  };
  struct Case {
    size_t queuedBefore;
    // The limit is passed only above 1000. With 1000 queued the next key frame is simply added,
    // making 1001; with 1001 queued the old frames go and the key frame alone remains, making 1.
    size_t queuedAfter;
  } cases[] = {{1000, 1001}, {1001, 1}};
  for (const Case& c : cases) {
    // Fresh workers for each case, so that both queues start empty. The second one is a bystander
    // whose five frames must survive.
    IdleLiveWork a(NewWindow(), engine->Shared()), b(NewWindow(), engine->Shared());
    for (int n = 0; n < 5; ++n) ASSERT_EQ(input(b), 0);
    // Key frames too: none of them finds more than 1000 queued.
    for (size_t n = 0; n < c.queuedBefore; ++n) ASSERT_EQ(input(a), 0);
    ASSERT_EQ(a.QueuedFrames(), c.queuedBefore);
    ASSERT_EQ(input(a), 0);
    EXPECT_EQ(a.QueuedFrames(), c.queuedAfter) << c.queuedBefore << " queued";
    EXPECT_EQ(b.QueuedFrames(), 5u) << "another live channel's frames stay";
  }
}

// Paused, a live channel goes on decoding and discards the pictures: it resumes with
// the present, not with what was queued meanwhile.
TEST_F(PlayWork, APausedLiveChannelResumesWithThePresent) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  MemoryWindow& window = NewWindow();
  const int live = OpenLive(window, false);
  for (int n = 0; n <= 4; ++n) ASSERT_EQ(Feed(engine, live, units[n], n * FRAME_US), 0);
  ASSERT_TRUE(WaitUntil([&] { return CentreRampPicture(window) == 4; }));
  // The pause begins once picture 4 is on screen, so it is known which picture has to stay.
  engine->Control(live, CONTROL_PAUSE, 1);
  for (int n = 5; n <= 20; ++n) ASSERT_EQ(Feed(engine, live, units[n], n * FRAME_US), 0);
  // An empty queue shows that the worker went on taking frames during the pause; the snapshot must
  // not be compared before that.
  ASSERT_TRUE(WaitUntil([&] { return Work(live).QueuedFrames() == 0; }));
  EXPECT_EQ(SnapshotRampPicture(engine, live), 4) << "the pictures decoded meanwhile were discarded";
  engine->Control(live, CONTROL_PAUSE, 0);
  // One further unit is enough, since it follows directly on those decoded during the pause. Had
  // they been skipped, the decoder would lack the pictures it builds on.
  ASSERT_EQ(Feed(engine, live, units[21], 21 * FRAME_US), 0);
  EXPECT_TRUE(WaitUntil([&] { return CentreRampPicture(window) == 21; }));
}

TEST_F(PlayWork, RemoteHandOverWaitsWhileMoreThan60OfItsOwnFramesQueue) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  UseClock<lumo::SimulatedClock>();  // the queued frames are shown without real waits
  MemoryWindow& remoteWindow = NewWindow();
  IdleLiveWork live(NewWindow(), engine->Shared());
  // A hundred frames on another worker with the same shared state. If the limit counted frames
  // across channels, the remote channel's very first frame would be refused.
  for (int n = 0; n < 100; ++n)
    ASSERT_EQ(live.Input(FRAME_CODE_VIDEO, units[1].bytes.data(), static_cast<int>(units[1].bytes.size()), 0), 0);
  const int remote = OpenRemote(remoteWindow, false);
  EXPECT_EQ(Feed(engine, remote, units[0], BASE_PTS), 0) << "other channels' queues do not hold it up";
  // Paused, this channel leaves its frames on the queue, unlike a live one, so the loop below can
  // fill it.
  engine->Control(remote, CONTROL_PAUSE, 1);
  uint64_t pts = BASE_PTS;
  // Ends with one frame more than the limit, 61 in the queue. Time stamps rise by one frame
  // interval each, so the frames can later be shown in normal order.
  while (Work(remote).QueuedFrames() <= PlayWorker::QUEUE_BUSY_LIMIT)
    ASSERT_EQ(Feed(engine, remote, units[1], pts += FRAME_US), 0);
  // 99 means that the frame was not taken and should be offered again. The retry further down
  // therefore passes the same unit with the same time stamp.
  EXPECT_EQ(Feed(engine, remote, units[2], pts + FRAME_US), 99) << "61 of its own make it wait";
  engine->Control(remote, CONTROL_PAUSE, 0);
  ASSERT_TRUE(WaitUntil([&] { return Work(remote).QueuedFrames() == 0; })) << "its worker catches up";
  EXPECT_EQ(Feed(engine, remote, units[2], pts + FRAME_US), 0) << "the retry is accepted";
  EXPECT_EQ(live.QueuedFrames(), 100u);
}

// On the simulated clock the worker's waits are exact: each picture is waited for until
// it is due, and not a moment longer.
TEST_F(PlayWork, RemotePlaybackIsPacedByItsTimeStamps) {
  lumo::SimulatedClock& clock = UseClock<lumo::SimulatedClock>();
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  MemoryWindow& window = NewWindow();
  const int index = OpenRemote(window, false);
  // All 25 frames fit below the limit for queued frames, so no retry is needed. Time on this clock
  // advances through the worker's own sleeps, which makes the expected list independent of how
  // fast the test runs.
  for (size_t n = 0; n < units.size(); ++n) ASSERT_EQ(Feed(engine, index, units[n], BASE_PTS + n * FRAME_US), 0);
  EXPECT_TRUE(WaitUntil([&] { return CentreRampPicture(window) == 24; }));
  EXPECT_EQ(Work(index).CurrentPts(), BASE_PTS + 24 * FRAME_US);
  // The first picture sets the pacing clock; each later one is due 40 ms after the one before.
  EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(units.size() - 1, 40));
}

// A first frame sets the clock; a second one, handed over lateByMs later, waits as given.
TEST_F(PlayWork, ADueOrLateFrameIsNotDelayed) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  struct Case {
    const char* what;
    int speed;
    uint64_t laterMs;   // the second frame's time stamp after the first
    uint64_t lateByMs;  // time gone by before the second frame is handed over
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {"a frame 40 ms after the clock waits 40 ms", 0, 40, 0, {40}},
      {"a frame handed over as it is due is shown at once", 0, 40, 40, {}},
      {"a late frame is shown at once", 0, 40, 300, {}},
      {"a gap of 5 s is passed in one frame interval", 0, 5000, 0, {40}},
      {"x4: 400 ms of stream are due after 100 ms", 2, 400, 0, {100}},
      {"x4: 400 ms of stream, 60 ms gone", 2, 400, 60, {40}},
      {"x4: due at once", 2, 400, 100, {}},
      {"x1/2: 40 ms of stream are due after 80 ms", -1, 40, 0, {80}},
      {"x1/2: a late frame is shown at once", -1, 40, 100, {}},
      {"x1/32: a gap of 10 s takes one frame interval at that speed", -5, 10000, 0, {1280}},
      {"x2: a jump of 10 s takes one frame interval at that speed", 1, 10000, 0, {20}},
  };
  for (const Case& c : cases) {
    // A new clock and a new channel for each case: the list of sleeps starts empty and no pacing
    // origin is carried over from the case before.
    lumo::SimulatedClock& clock = UseClock<lumo::SimulatedClock>();
    const int index = OpenRemote(NewWindow(), false);
    engine->Control(index, CONTROL_SPEED, c.speed);
    ASSERT_EQ(Feed(engine, index, units[0], BASE_PTS), 0);
    // The first frame must have been shown before time is moved. Otherwise it would set the pacing
    // origin at the later time and the second frame would not count as late.
    ASSERT_TRUE(WaitUntil([&] { return Work(index).CurrentPts() == BASE_PTS; }));
    // Moves time without recording a sleep. At x4, 400 ms of stream are due after 100 ms; with 60
    // ms gone the worker sleeps the remaining 40.
    clock.Advance(c.lateByMs);
    ASSERT_EQ(Feed(engine, index, units[1], BASE_PTS + c.laterMs * 1000), 0);
    ASSERT_TRUE(WaitUntil([&] { return Work(index).CurrentPts() == BASE_PTS + c.laterMs * 1000; }));
    EXPECT_EQ(clock.Sleeps(), c.sleeps) << c.what;
    engine->CloseChannel(index);
  }
}

// The worker is held inside its pacing wait for a slow frame; meanwhile every host call
// on that channel and others returns: no lock is held across the wait.
TEST_F(PlayWork, HostCallsDoNotWaitForAPacingWait) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  // Shared ownership, because the clock's callback keeps a reference and may still run on the
  // worker's thread when the test body is left.
  auto gate = std::make_shared<Gate>();
  struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    // A failed ASSERT leaves the test early. Without this the worker would stay blocked at the
    // gate, and stopping it at the end would never finish.
    ~OpenAtEnd() { gate->Open(); }
  } openAtEnd{gate};
  auto waiting = std::make_shared<std::atomic<bool>>(false);
  ScriptedClock& clock = UseClock<ScriptedClock>();
  clock.onSleep = [gate, waiting](uint32_t) {
    *waiting = true;
    gate->Pass();
  };
  const int index = OpenRemote(NewWindow(), false);
  engine->Control(index, CONTROL_SPEED, -5);
  ASSERT_EQ(Feed(engine, index, units[0], BASE_PTS), 0);
  ASSERT_EQ(Feed(engine, index, units[1], BASE_PTS + 10'000'000), 0);  // a gap, at x1/32
  // From here on the worker is known to be inside the sleep, so the calls below really meet a
  // waiting worker and not one that has yet to get there.
  ASSERT_TRUE(WaitUntil([&] { return waiting->load(); }));

  // The calls run on another thread so that one that blocks shows up as a timeout after 10 s and
  // does not hang the test.
  auto calls = std::async(std::launch::async, [&] {
    FileInfo info{};
    EXPECT_EQ(engine->GetPlayTime(index), 0);
    EXPECT_EQ(engine->GetFileInfo(index, &info), 0);
    EXPECT_EQ(Feed(engine, index, units[2], BASE_PTS + 10'040'000), 0);
    EXPECT_EQ(engine->Snapshot(index, TempPath("waiting.jpg").c_str()), 0);
    const int other = engine->OpenChannel(&NewWindow(), 0);
    EXPECT_EQ(engine->CloseChannel(other), 0);
    EXPECT_EQ(engine->Control(index, CONTROL_PAUSE, 1), 0);
    EXPECT_EQ(engine->Control(index, CONTROL_PAUSE, 0), 0);
    EXPECT_EQ(engine->Control(index, CONTROL_SPEED, 0), 0);
  });
  EXPECT_EQ(calls.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Opened before waiting for the calls: if one of them did block on the worker, it can now finish
  // and the thread can be joined.
  gate->Open();
  calls.wait();
}

TEST_F(PlayWork, PlayTimeCountsFromTheChannelsFirstFrame) {
  UseClock<lumo::SimulatedClock>();
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  const int index = OpenRemote(NewWindow(), false);
  EXPECT_EQ(engine->Control(index, CONTROL_PICTURE_TIME, 0), -1) << "no picture yet";
  // Five frames half a second apart, so the last lies 2 s after the first. GetPlayTime answers in
  // whole seconds, CONTROL_PICTURE_TIME in milliseconds.
  for (int n = 0; n < 5; ++n) ASSERT_EQ(Feed(engine, index, units[n], BASE_PTS + n * 500'000), 0);
  ASSERT_TRUE(WaitUntil([&] { return Work(index).CurrentPts() == BASE_PTS + 2'000'000; }));
  EXPECT_EQ(engine->GetPlayTime(index), 2);
  ASSERT_TRUE(WaitUntil([&] { return engine->Control(index, CONTROL_PICTURE_TIME, 0) == 2000; }))
      << "the picture's time, to the millisecond";
  const int other = OpenRemote(NewWindow(), false);
  // The other channel starts at a far later time stamp. A count kept in common would be thrown off
  // by thousands of seconds in one channel or the other.
  ASSERT_EQ(Feed(engine, other, units[0], 2 * BASE_PTS), 0);
  ASSERT_EQ(Feed(engine, index, units[5], BASE_PTS + 3'000'000), 0);
  ASSERT_TRUE(WaitUntil([&] { return Work(index).CurrentPts() == BASE_PTS + 3'000'000; }));
  EXPECT_EQ(engine->GetPlayTime(index), 3) << "a new channel leaves the others' count alone";
  ASSERT_TRUE(WaitUntil([&] { return Work(other).CurrentPts() == 2 * BASE_PTS; }));
  EXPECT_EQ(engine->GetPlayTime(other), 0);
  EXPECT_TRUE(WaitUntil([&] { return engine->Control(other, CONTROL_PICTURE_TIME, 0) == 0; }));
}

// The parameter selects the codec: false for H.264, true for H.265.
class BackwardPlay : public PlayWork, public ::testing::WithParamInterface<bool> {};

TEST_P(BackwardPlay, ShowsAGroupLastPictureFirst) {
  const bool h265 = GetParam();
  const std::vector<AccessUnit> units = RampStream(h265);
  ASSERT_EQ(units.size(), 25u);
  MemoryWindow& window = NewWindow();
  // The picture on screen at each pacing sleep of the display step: the one shown before.
  struct Seen {
    std::mutex lock;
    std::vector<int> pictures;
  };
  auto seen = std::make_shared<Seen>();
  ScriptedClock& clock = UseClock<ScriptedClock>();
  // Runs on the worker's thread before it shows the next picture, so the window still holds the
  // previous one. The list has a lock because the test's thread reads it as well.
  clock.onSleep = [seen, &window](uint32_t) {
    std::lock_guard<std::mutex> guard(seen->lock);
    seen->pictures.push_back(CentreRampPicture(window));
  };

  const int index = engine->OpenChannel(&window, 0);
  engine->ChannelAt(index)->Restart(CHANNEL_MODE_FILE, h265);
  engine->Control(index, CONTROL_BACKWARD, 1);
  // Unit 5 is not a key frame and nothing came before it, so there is no group it could belong to.
  EXPECT_EQ(Feed(engine, index, units[5], BASE_PTS + 5 * FRAME_US), 0);
  ASSERT_TRUE(WaitUntil([&] { return Work(index).QueuedFrames() == 0; }));
  EXPECT_EQ(Work(index).GroupPictures(), 0u) << "a frame before any key frame is dropped";
  for (size_t n = 0; n < units.size(); ++n) ASSERT_EQ(Feed(engine, index, units[n], BASE_PTS + n * FRAME_US), 0);
  EXPECT_TRUE(WaitUntil([&] { return Work(index).GroupPictures() == 25u; }));
  EXPECT_EQ(Work(index).DisplayPictures(), 0u) << "the group waits until it is complete";

  // Frames alone do not say that the group is over, since the next key frame could still be to
  // come. This call completes it and hands its 25 pictures to the display step.
  Work(index).MarkGroupEnd();
  // The display step draws a picture before it makes it the current one: wait for both.
  EXPECT_TRUE(WaitUntil([&] {
    return Work(index).DisplayPictures() == 0 && Work(index).CurrentPts() == BASE_PTS &&
           CentreRampPicture(window) == 0 && SnapshotRampPicture(engine, index) == 0;
  })) << "the key frame is shown last";
  std::vector<int> expected;
  // The first picture shown, 24, sets the pacing clock and needs no sleep. Each of the 24 sleeps
  // that follow sees the picture before it, 24 down to 1; picture 0 comes after the last sleep and
  // is therefore not in the list.
  for (int picture = 24; picture >= 1; --picture) expected.push_back(picture);
  {
    std::lock_guard<std::mutex> guard(seen->lock);
    EXPECT_EQ(seen->pictures, expected);
  }
  EXPECT_EQ(SnapshotRampPicture(engine, index), 0) << "the shown picture is the current one";
}

INSTANTIATE_TEST_SUITE_P(Codecs, BackwardPlay, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "H265" : "H264"; });

// The worker stops decoding ahead while more than 60 pictures wait to be shown, so its
// queue fills and the hand-over is refused until it shows them.
TEST_F(PlayWork, BackwardPlayRefusesFramesWhileMoreThan60PicturesWait) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  auto gate = std::make_shared<Gate>();
  // Whatever happens below, the worker is let go before the engine stops it.
  struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->Open(); }
  } openAtEnd{gate};
  ScriptedClock& clock = UseClock<ScriptedClock>();
  // The first pacing wait stops the worker for good until the gate opens, so nothing more leaves
  // the queue in the meantime.
  clock.onSleep = [gate](uint32_t) { gate->Pass(); };
  const int index = engine->OpenChannel(&NewWindow(), 0);
  engine->ChannelAt(index)->Restart(CHANNEL_MODE_FILE, 0);
  engine->Control(index, CONTROL_BACKWARD, 1);
  // Groups go to display at each key frame; the worker stops at its first pacing wait.
  int result = 0;
  uint64_t pts = BASE_PTS;
  // Time stamps fall by one frame interval per unit. The 8 groups offer up to 200 frames, well
  // above the 61 that have to queue before a refusal, and the loops end at the first result other
  // than 0.
  for (int group = 0; group < 8 && result == 0; ++group)
    for (size_t n = 0; n < units.size() && result == 0; ++n) result = Feed(engine, index, units[n], pts -= FRAME_US);
  EXPECT_EQ(result, 99);
  // A refusal is given with more than 60 frames on the queue, not earlier.
  EXPECT_GT(Work(index).QueuedFrames(), PlayWorker::QUEUE_BUSY_LIMIT);
  gate->Open();
  EXPECT_TRUE(WaitUntil([&] { return Work(index).QueuedFrames() <= PlayWorker::QUEUE_BUSY_LIMIT; }));
  // The refused time stamp is used again, because pts was already lowered for the frame that was
  // not taken.
  EXPECT_EQ(Feed(engine, index, units[1], pts), 0) << "taken again once the worker goes on";
}

TEST_F(PlayWork, PauseAndHoldKeepTheShownPicture) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  enum class Freeze { Pause, Hold };
  // Both ways of freezing must look the same from outside. Pause acts on one channel, hold on the
  // whole engine, so each round has its own clock, window and channel.
  for (Freeze freeze : {Freeze::Pause, Freeze::Hold}) {
    SCOPED_TRACE(freeze == Freeze::Pause ? "pause" : "hold");
    UseClock<lumo::SimulatedClock>();
    MemoryWindow& window = NewWindow();
    const int index = OpenRemote(window, false);
    auto feed = [&](int first, int last) {
      for (int n = first; n <= last; ++n) ASSERT_EQ(Feed(engine, index, units[n], BASE_PTS + n * FRAME_US), 0);
    };
    auto setFrozen = [&](int on) {
      if (freeze == Freeze::Pause)
        engine->Control(index, CONTROL_PAUSE, on);
      else
        engine->SetHold(on);
    };
    feed(0, 4);
    ASSERT_TRUE(WaitUntil([&] { return CentreRampPicture(window) == 4; }));
    setFrozen(1);
    feed(5, 9);
    // Nothing visible is supposed to change, so there is no condition to wait for. The real pause
    // gives the worker time to decode frames 5 to 9 and to show one of them if it wrongly did.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(SnapshotRampPicture(engine, index), 4) << "pictures decoded meanwhile were discarded";
    EXPECT_EQ(engine->Control(index, CONTROL_PICTURE_TIME, 0), static_cast<int>(4 * FRAME_US / 1000))
        << "the time is the kept picture's";
    EXPECT_EQ(CentreRampPicture(window), 4) << "the last picture stays on screen";
    setFrozen(0);
    // Picture 10 can be decoded properly only if 5 to 9 went through the decoder during the
    // freeze.
    feed(10, 10);
    EXPECT_TRUE(WaitUntil([&] { return CentreRampPicture(window) == 10; })) << "decoding went on meanwhile";
    EXPECT_EQ(SnapshotRampPicture(engine, index), 10);
    engine->CloseChannel(index);
  }
}

// SetHold belongs to the engine it is called on: another engine of the process, on
// its own clock, plays on meanwhile.
TEST_F(PlayWork, HoldOfOneEngineLeavesAnotherPlaying) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  UseClock<lumo::SimulatedClock>();
  // Belongs to this test and is used by the second engine's worker, so it has to outlive that
  // engine, which is released at the end of the test.
  lumo::SimulatedClock otherClock;
  // The fixture knows nothing of this engine: the test sets it up, closes its channels and
  // releases it.
  CDecode* other = static_cast<CDecode*>(CreateDecode());
  other->Init(0);
  other->UseClock(otherClock);
  MemoryWindow& heldWindow = NewWindow();
  MemoryWindow& playingWindow = NewWindow();
  const int held = OpenRemote(heldWindow, false);
  const int playing = other->OpenChannel(&playingWindow, 0);
  uint8_t header[40] = {};
  ASSERT_EQ(other->InputData(playing, STREAM_HEADER_PLAYBACK_H264, header, sizeof header, 0, 0), 0);
  auto feed = [&](int first, int last) {
    for (int n = first; n <= last; ++n) {
      ASSERT_EQ(Feed(engine, held, units[n], BASE_PTS + n * FRAME_US), 0);
      ASSERT_EQ(Feed(other, playing, units[n], BASE_PTS + n * FRAME_US), 0);
    }
  };
  feed(0, 4);
  ASSERT_TRUE(WaitUntil([&] { return CentreRampPicture(heldWindow) == 4 && CentreRampPicture(playingWindow) == 4; }));
  engine->SetHold(1);
  // The hold flag lies in the state shared by one engine's workers, so setting it on the first
  // engine must leave the second one's at 0.
  EXPECT_EQ(other->Shared().hold, 0);
  feed(5, 9);
  EXPECT_TRUE(WaitUntil([&] { return CentreRampPicture(playingWindow) == 9; })) << "the other engine plays on";
  // The held engine goes on emptying its queue. Checking its window after that shows that the
  // pictures were taken and not displayed, rather than still waiting.
  EXPECT_TRUE(WaitUntil([&] { return Work(held).QueuedFrames() == 0; }));
  EXPECT_EQ(CentreRampPicture(heldWindow), 4) << "the held engine keeps its picture";
  other->CloseAll();
  other->Release();
}

// A jump of a unit's playback: the player empties the channel (CONTROL_POSITION) and
// the new stream comes with a header of its own. The picture on screen stays until the
// new stream's first replaces it (never black between), and a paused channel shows it.
TEST_F(PlayWork, ARemoteJumpShowsTheNewStreamsFirstPictureWithNoBlackBetween) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    MemoryWindow& window = NewWindow();
    const int index = OpenRemote(window, false);
    for (int n = 0; n <= 12; ++n) ASSERT_EQ(FeedWhenRoom(engine, index, units[n], BASE_PTS + n * FRAME_US), 0);
    ASSERT_TRUE(WaitUntil([&] { return CentreRampPicture(window) == 12; }));
    if (paused) engine->Control(index, CONTROL_PAUSE, 1);
    // The same order as in a real jump: first the old frames are thrown away, then the header
    // starts the new stream.
    engine->Control(index, CONTROL_POSITION, 0);
    uint8_t header[8] = {};
    ASSERT_EQ(engine->InputData(index, STREAM_HEADER_PLAYBACK_H264, header, sizeof header, 0, 0), 0);
    // A black or cleared window would be a short-lived state, so the test gives the worker time to
    // draw before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CentreRampPicture(window), 12) << "the old picture stays until the new one comes";
    // The unit plays from 20 s on: its stream starts again at a key frame.
    const uint64_t later = BASE_PTS + 20'000'000;
    for (int n = 0; n <= 3; ++n) ASSERT_EQ(FeedWhenRoom(engine, index, units[n], later + n * FRAME_US), 0);
    // Paused, the channel shows the new stream's first picture and stops there, so 0 is expected;
    // playing, it runs on to the last one fed, 3.
    EXPECT_TRUE(WaitUntil([&] { return CentreRampPicture(window) == (paused ? 0 : 3); }))
        << "shows " << CentreRampPicture(window);
    EXPECT_EQ(Work(index).CurrentPts(), later + (paused ? 0 : 3 * FRAME_US));
    // The new time stamps lie 20 s after the old origin, so anything but 0 would mean that the
    // origin was not set anew.
    EXPECT_EQ(engine->GetPlayTime(index), 0) << "time counts from the new stream's first frame";
    engine->CloseChannel(index);
  }
}

TEST_F(PlayWork, SnapshotSizesAndPixels) {
  struct Case {
    int width;
    int height;
    bool h265;
    int result;
    int jpegWidth;
    int jpegHeight;
  } cases[] = {
      // A snapshot keeps the decoded picture's size and shape.
      {704, 576, false, 0, 704, 576},
      {704, 576, true, 0, 704, 576},
      {352, 288, false, 0, 352, 288},
      {1920, 1080, false, 0, 1920, 1080},
      // The decoders refuse pictures above 1920 x 1080 (the frame format's limit), so a
      // 1920 x 1200 stream leaves no picture to save.
      {1920, 1200, false, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.h265 ? " H.265" : " H.264"));
    StreamRecipe recipe;
    // A duration of 0.04 s at 25 pictures a second gives a single picture, so unit 0 is all there
    // is to decode.
    recipe.source = "smptehdbars=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25:d=0.04";
    recipe.codec = c.h265 ? Codec::H265 : Codec::H264;
    const std::vector<AccessUnit> units = MakeStream(recipe);
    ASSERT_FALSE(units.empty());
    // Filled with a known colour, so the test can tell a window that has been drawn from one that
    // has not.
    MemoryWindow& window = NewWindow(352, 288, 0x00FF00FF);
    const int index = OpenRemote(window, c.h265);
    const std::string path = TempPath("snapshot.jpg");
    EXPECT_EQ(engine->Snapshot(index, path.c_str()), -1) << "no picture yet";
    ASSERT_EQ(Feed(engine, index, units[0], BASE_PTS), 0);
    if (c.result != 0) {
      // Taken off the queue and decoded: a refused picture is never shown, nor its time.
      ASSERT_TRUE(WaitUntil([&] { return Work(index).QueuedFrames() == 0; }));
      EXPECT_EQ(engine->Snapshot(index, path.c_str()), c.result);
      EXPECT_EQ(Work(index).CurrentPts(), 0u);
      continue;
    }
    // The snapshot itself is the condition polled: once it returns 0 a picture has been decoded
    // and the file is in place.
    ASSERT_TRUE(WaitUntil([&] { return engine->Snapshot(index, path.c_str()) == 0; }));
    EXPECT_EQ(engine->Snapshot(index, "/nonexistent-folder/x.jpg"), -1) << "the file cannot be written";
    const JpegImage image = ReadJpeg(path);
    ASSERT_EQ(image.width, c.jpegWidth);
    ASSERT_EQ(image.height, c.jpegHeight);

    // The snapshot may succeed before the window has been painted, so the comparison waits until
    // the centre pixel of the 352 x 288 window has lost its fill colour.
    ASSERT_TRUE(WaitUntil([&] { return window.PutCount() > 0 && window.Pixel(176, 144) != 0x00FF00FFu; }));
    // 85 percent of the 225 places means that at least 192 must agree.
    EXPECT_GE(AgreeingPercent(window, image), 85);
    engine->CloseChannel(index);
  }
}

// A stream that changes its resolution mid-stream is drawn whole at each size: the
// renderer is set up again for the new size.
TEST_F(PlayWork, AResolutionChangeMidStreamIsDrawnAtTheNewSize) {
  MemoryWindow& window = NewWindow(352, 288, 0x00FF00FF);
  const int index = OpenRemote(window, false);
  uint64_t pts = BASE_PTS;
  for (const char* size : {"352x288", "704x576"}) {
    SCOPED_TRACE(size);
    StreamRecipe recipe;
    recipe.source = std::string("smptehdbars=size=") + size + ":rate=25:d=0.04";
    const std::vector<AccessUnit> units = MakeStream(recipe);
    ASSERT_FALSE(units.empty());
    // Counted before the frame is handed over, so that a later, higher count stands for a drawing
    // of the new picture. In the second round the window still shows the first size.
    const auto puts = window.PutCount();
    // The same channel gets the larger picture without a new header, so the change has to be
    // noticed from the decoded picture.
    ASSERT_EQ(Feed(engine, index, units[0], pts += FRAME_US), 0);
    ASSERT_TRUE(WaitUntil([&] { return Work(index).CurrentPts() == pts && window.PutCount() > puts; }));
    const std::string path = TempPath("resized.jpg");
    ASSERT_EQ(engine->Snapshot(index, path.c_str()), 0);
    const JpegImage image = ReadJpeg(path);
    // atoi stops at the x, so the text 704x576 yields the width 704.
    ASSERT_EQ(image.width, std::atoi(size));
    EXPECT_GE(AgreeingPercent(window, image), 85);
  }
}

TEST_F(PlayWork, InputVideoDecodesAtOnceWithoutPacing) {
  lumo::SimulatedClock& clock = UseClock<lumo::SimulatedClock>();
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  const int index = OpenRemote(NewWindow(), false);
  for (int n = 0; n <= 3; ++n)
    ASSERT_EQ(engine->InputVideo(index, 0, units[n].bytes.data(), static_cast<int>(units[n].bytes.size()), 0, 0), 0);
  EXPECT_TRUE(clock.Sleeps().empty());
  // Taken without waiting: the pictures are decoded by the time InputVideo returns, and the last
  // of the four is the current one.
  EXPECT_EQ(SnapshotRampPicture(engine, index), 3);
  // Work that is not done is not reported as done.
  const int unstarted = engine->OpenChannel(&NewWindow(), 0);
  EXPECT_EQ(engine->InputVideo(unstarted, 0, units[0].bytes.data(), static_cast<int>(units[0].bytes.size()), 0, 0), -1);
  EXPECT_EQ(engine->Snapshot(unstarted, TempPath("none.jpg").c_str()), -1) << "a channel never started decodes nothing";
  const int live = OpenLive(NewWindow(), false);
  EXPECT_EQ(engine->InputVideo(live, 0, units[0].bytes.data(), static_cast<int>(units[0].bytes.size()), 0, 0), -1)
      << "a live channel's decoder belongs to its queue";
}

TEST_F(PlayWork, IndexedFramesGoOnTheQueueOrTheSecondList) {
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  MemoryWindow& liveWindow = NewWindow();
  const int live = OpenLive(liveWindow, false), remote = OpenRemote(NewWindow(), false);
  // These frames carry an index in place of a time stamp, and the live channel has to decode and
  // show them all the same.
  for (size_t n = 0; n < units.size(); ++n)
    ASSERT_EQ(
        engine->InputIndexedFrame(live, units[n].key ? FRAME_CODE_VIDEO_KEY : FRAME_CODE_VIDEO, units[n].bytes.data(),
                                  static_cast<int>(units[n].bytes.size()), static_cast<int>(n)),
        0);
  EXPECT_TRUE(WaitUntil([&] { return CentreRampPicture(liveWindow) == 24; })) << "the live worker decoded them";

  const uint8_t voice[84] = {0, 1, 40, 0};
  // Five frames more than the list holds, so the five oldest have to go while every call still
  // reports success.
  for (size_t n = 0; n < PlayWorker::SECOND_LIST_LIMIT + 5; ++n)
    ASSERT_EQ(engine->InputIndexedFrame(remote, FRAME_CODE_AUDIO2, voice, sizeof voice, static_cast<int>(n)), 0);
  EXPECT_EQ(Work(remote).SecondListFrames(), PlayWorker::SECOND_LIST_LIMIT) << "the newest are kept";
  EXPECT_EQ(engine->InputIndexedFrame(remote, FRAME_CODE_VIDEO_KEY, units[0].bytes.data(),
                                      static_cast<int>(units[0].bytes.size()), 1),
            -1)
      << "only a live channel takes frames without time stamps";
  EXPECT_EQ(Work(remote).QueuedFrames(), 0u);
  uint8_t header[8] = {};
  engine->InputData(remote, STREAM_HEADER_PLAYBACK_H264, header, sizeof header, 0, 0);
  EXPECT_EQ(Work(remote).SecondListFrames(), 0u) << "the channel reset empties it";
}

TEST_F(PlayWork, DebugLines) {
  struct Lines {
    std::mutex lock;
    std::vector<std::string> texts;
  };
  // Shared with the sink, which is called from worker threads; the lock guards the texts against
  // the counting on this thread.
  auto lines = std::make_shared<Lines>();
  SetDebugSink([lines](const char* text) {
    std::lock_guard<std::mutex> guard(lines->lock);
    lines->texts.emplace_back(text);
  });
  auto count = [lines](const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lines->lock);
    return std::count_if(lines->texts.begin(), lines->texts.end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  };
  UseClock<lumo::SimulatedClock>();
  const std::vector<AccessUnit> units = RampStream(false);
  ASSERT_EQ(units.size(), 25u);
  MemoryWindow& window = NewWindow();
  // The lines are written by counters in the engine's shared state. Starting both at 0 makes the
  // numbers of lines below exact.
  engine->Shared().frameDebug.counter = 0;
  engine->Shared().backplayDebug.counter = 0;

  // Forward play writes a line every (speed + 1) x 100 frames.
  const int index = OpenRemote(window, false);
  // At speed 0 a line is due every 100 frames, so 200 frames make two. The ramp stream is
  // repeated, with its key frame coming round every 25 frames.
  for (int n = 0; n < 200; ++n) ASSERT_EQ(FeedWhenRoom(engine, index, units[n % 25], BASE_PTS + n * FRAME_US), 0);
  EXPECT_TRUE(WaitUntil([&] { return count("play frame  time ") == 2; }));
  // x1/2 writes as often as normal play.
  engine->Control(index, CONTROL_SPEED, -1);
  for (int n = 200; n < 300; ++n) ASSERT_EQ(FeedWhenRoom(engine, index, units[n % 25], BASE_PTS + n * FRAME_US), 0);
  EXPECT_TRUE(WaitUntil([&] { return count("play frame  time ") == 3; }));
  engine->CloseChannel(index);
  EXPECT_EQ(count("playwork ended ----------------\r\n"), 1);

  // Backward play by key frames (speed 5 and above) writes its own kind of line.
  const int file = engine->OpenChannel(&window, 0);
  engine->ChannelAt(file)->Restart(CHANNEL_MODE_FILE, 0);
  engine->Control(file, CONTROL_BACKWARD, 5);
  engine->Shared().frameDebug.counter = 0;
  // Speed 5 writes every (5 + 1) x 100 = 600 frames, so exactly one line is due. Each frame is a
  // key frame one second earlier than the one before.
  for (int n = 0; n < 600; ++n) ASSERT_EQ(FeedWhenRoom(engine, file, units[0], BASE_PTS - n * 1'000'000), 0);
  EXPECT_TRUE(WaitUntil([&] { return count("backplay1   frame  time ") == 1; }));
  // The backward display step writes one every D x 200 pictures shown.
  engine->Control(file, CONTROL_BACKWARD, 1);
  // Key frames left over from the faster speed must be gone before the groups start, or they would
  // mix with them.
  ASSERT_TRUE(WaitUntil([&] { return Work(file).QueuedFrames() == 0; }));
  for (int group = 0; group < 8; ++group) {
    // Within a group the time stamps rise in decoding order, while each group starts a second
    // before the previous one. Eight groups of 25 make 200 pictures, which at divisor 1 is one
    // line.
    for (int n = 0; n < 25; ++n)
      ASSERT_EQ(FeedWhenRoom(engine, file, units[n], BASE_PTS - group * 1'000'000 + n * FRAME_US), 0);
    Work(file).MarkGroupEnd();
    ASSERT_TRUE(WaitUntil([&] { return Work(file).DisplayPictures() == 0; }));
  }
  EXPECT_TRUE(WaitUntil([&] { return count("backplay   frame  time ") == 1; }));
  // The sink is taken away before the texts are read for the last check.
  SetDebugSink({});
  std::lock_guard<std::mutex> guard(lines->lock);
  for (const std::string& line : lines->texts) {
    if (line.find("frame  time") != std::string::npos) {
      EXPECT_NE(line.find(" -----\r\n"), std::string::npos) << line;
    }
  }
}

TEST_F(PlayWork, SoundIsPlayedWhileOpenAndAcrossAStreamRestart) {
  setenv("LUMO_WAVE_CAPTURE", TempPath("sound.wav").c_str(), 1);
  // Drops what earlier tests left in the capture, so that the counts below belong to this test.
  lumo::WaveCaptureReset();
  const std::vector<std::vector<uint8_t>> tone = ToneFrames(60);
  ASSERT_EQ(tone[0].size(), 84u);
  const int index = OpenLive(NewWindow(), false);
  // The range leaves out last, so feed(0, 20) and feed(20, 60) together hand over each of the 60
  // frames once. The time stamps are 20 ms apart, the length of a frame.
  auto feed = [&](size_t first, size_t last) {
    for (size_t n = first; n < last; ++n)
      ASSERT_EQ(engine->InputData(index, static_cast<int>(FRAME_CODE_AUDIO), tone[n].data(),
                                  static_cast<int>(tone[n].size()), static_cast<uint32_t>(n * 20000), 0),
                0);
  };
  feed(0, 20);
  EXPECT_FALSE(Work(index).SoundOpen()) << "audio before the sound is switched on is dropped";
  engine->Control(index, CONTROL_SOUND, 1);
  ASSERT_TRUE(Work(index).SoundOpen());
  feed(20, 60);
  // Sound passes through the worker before it reaches the device, so this is polled. Two buffers
  // that are not silent show that more than a single write came through.
  EXPECT_TRUE(WaitUntil([] { return SoundfulWrites() >= 2; })) << "the tone reached the device";
  // A reconnect's new stream header restarts the channel: its sound plays on by itself.
  uint8_t header[40] = {};
  ASSERT_EQ(engine->InputData(index, STREAM_HEADER_LIVE, header, sizeof header, 0, 0), 0);
  ASSERT_TRUE(Work(index).SoundOpen());
  // Taken before the second feed, so that sound from before the reconnect does not count as sound
  // after it.
  const size_t beforeReconnect = SoundfulWrites();
  feed(0, 40);
  EXPECT_TRUE(WaitUntil([&] { return SoundfulWrites() >= beforeReconnect + 2; })) << "sound after the reconnect";
  engine->Control(index, CONTROL_SOUND, 0);
  EXPECT_FALSE(Work(index).SoundOpen());
  // The same restart as above, now with the sound off: a restart must carry over the state it
  // finds, in both directions.
  ASSERT_EQ(engine->InputData(index, STREAM_HEADER_LIVE, header, sizeof header, 0, 0), 0);
  EXPECT_FALSE(Work(index).SoundOpen()) << "a restart switches no sound on";
  // Counts all buffers, silent ones too, because a closed output should not receive even silence.
  const size_t written = lumo::WaveCaptureWrites().size();
  feed(0, 40);
  EXPECT_EQ(lumo::WaveCaptureWrites().size(), written) << "nothing is played once the sound is off";
  unsetenv("LUMO_WAVE_CAPTURE");
}
